#pragma once
// qvpbuild's work: compile a setup script and write the setup executable.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "archive/pak.h"

namespace qvp::builder {

struct BuildOptions {
  std::filesystem::path Script;
  std::filesystem::path Output;  // empty: the script's "outfile", beside the script
  std::filesystem::path Stub;
  std::filesystem::path Languages;  // the folder of the .wri language files
  std::filesystem::path Layouts;    // the folder of the page layout sets
  std::filesystem::path Finaliser;
  std::uint32_t CodePage = 1252;
  bool Verbose = false;
  unsigned Threads = 0;  // 0: one per processor
  // Run on the finished setup before it takes its name; "{}" stands for the
  // file. Empty: the setup is not signed.
  std::string SignCommand;
  // Overrides the script's "compression" directive.
  std::optional<archive::Compression> Compression;
  // No file written is longer; what passes it goes to data files beside the setup.
  std::uint64_t DataFileSize = archive::kDefaultDataFileSize;
};

// A size as --data-file-size takes it: bytes, or a number with K, M or G
// (powers of 1000: media and hosts count so) or KiB, MiB or GiB; nothing
// when it is not one or is below the least a data file needs.
std::optional<std::uint64_t> ParseDataFileSize(const std::string& text);

enum BuildExit : int { kBuildDone = 0, kBuildScriptError = 1, kBuildUsageOrIoError = 2 };

// Errors and warnings go to err as "SCRIPT:LINE: error: ..."; progress to out with Verbose.
int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qvp::builder

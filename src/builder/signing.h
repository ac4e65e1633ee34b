#pragma once
// Signing a setup with the author's command, and the signed uninstaller a
// signed setup carries.
#include <filesystem>
#include <string>
#include <vector>

#include "archive/setup_info.h"
#include "builder/reporter.h"
#include "builder/setup_writer.h"

namespace qvp::builder {

// Runs the signing command with "{}" replaced by the file's quoted path;
// running that command is the job, the path is the only thing inserted.
// Raises Error when it fails or leaves no file.
void Sign(const std::string& command, const std::filesystem::path& file, Reporter& report);

// The entries with the uninstaller's program made from image (the stub as
// the setup has it) and signed now, right after the setup's own files, so
// that the uninstaller installations leave is signed too. Unsigned setups,
// and setups without an uninstaller, make theirs when they install.
std::vector<PlannedEntry> WithSignedUninstaller(const std::string& signCommand,
                                                const std::filesystem::path& target, const Buffer& image,
                                                const archive::TSetupInfo& info,
                                                const std::vector<PlannedEntry>& entries, unsigned threads,
                                                Reporter& report);

}  // namespace qvp::builder

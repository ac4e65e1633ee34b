#pragma once
// Writes a setup archive onto a copy of the stub. Entries are packed on
// several threads and written in table order, so the output is the same
// byte for byte whatever the number of threads.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "archive/pak.h"
#include "base/types.h"

namespace qvp::builder {

struct PlannedEntry {
  AnsiString Name;
  std::uint16_t Group = 0;
  Buffer Content;                // when Source is empty
  std::filesystem::path Source;  // a file on the build machine
};

struct ArchiveSettings {
  archive::Compression Method = archive::Compression::Lzma;
  // The entries of a group share blocks (group 0's are packed one by one, so
  // that start-up reads each without the others).
  bool Solid = true;
  // LZMA's dictionary: the installer's window for unpacking.
  std::uint32_t Dictionary = archive::kDefaultDictionary;
  // The most content one block holds; 0: the method's default (for LZMA, at least the dictionary).
  std::uint32_t BlockSize = 0;

  std::uint32_t EffectiveBlockSize() const {
    if (BlockSize != 0) return BlockSize;
    return Method == archive::Compression::Lzma ? std::max(archive::kDefaultBlockSize, Dictionary)
                                                : archive::kDefaultZlibBlockSize;
  }
};

// Whether the archive needs the block form: LZMA, solid blocks, or an entry
// that older setups would have stored raw. A setup without any keeps the
// entry-by-entry form byte for byte.
bool NeedsBlocks(const ArchiveSettings& settings, const std::vector<PlannedEntry>& entries);

// Appends the entries, the table and the header to the file. Raises IoError
// (or FormatError) when a source cannot be read or the archive cannot be written.
void AppendSetupArchive(const std::filesystem::path& file, const std::vector<PlannedEntry>& entries,
                        unsigned threads, const ArchiveSettings& settings = {});

}  // namespace qvp::builder

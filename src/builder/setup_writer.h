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
  // No file written is longer: what passes it goes to data files beside the setup.
  std::uint64_t DataFileSize = archive::kDefaultDataFileSize;

  // A block always fits in an empty data file.
  std::uint32_t EffectiveBlockSize() const {
    std::uint64_t size = BlockSize;
    if (size == 0)
      size = Method == archive::Compression::Lzma ? std::max(archive::kDefaultBlockSize, Dictionary)
                                                  : archive::kDefaultZlibBlockSize;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(size, DataFileSize - archive::kDataFileHeaderSize));
  }
};
// The least --data-file-size: room for a data file's header and some blocks.
constexpr std::uint64_t kMinDataFileSize = 1'000'000;
// Room kept in the setup's file for a signature the signing command appends.
constexpr std::uint64_t kSignatureRoom = 64 * 1024;
// The setup's own file stays below 4 GiB whatever the data files' size: a
// program's signature is found through a 32-bit file offset.
constexpr std::uint64_t kMaxSetupFileSize = 4'000'000'000;

// Whether the archive needs the block form: LZMA, solid blocks, or an entry
// that older setups would have stored raw. A setup without any keeps the
// entry-by-entry form byte for byte.
bool NeedsBlocks(const ArchiveSettings& settings, const std::vector<PlannedEntry>& entries);

// Appends the entries, the table and the header to the file, and writes the
// data files it needs (see DataFilePath, with ".partial" after the name, for
// the caller to rename); returns how many. Raises IoError (or FormatError)
// when a source cannot be read or the archive cannot be written, and Error
// when what the setup needs to start would not fit in the size limit.
// The data files are named after target (the file's own name when empty).
unsigned AppendSetupArchive(const std::filesystem::path& file, const std::vector<PlannedEntry>& entries,
                            unsigned threads, const ArchiveSettings& settings = {},
                            const std::filesystem::path& target = {});
// Data file number of the setup at file, ".partial" after its name while it is written.
std::filesystem::path DataFilePath(const std::filesystem::path& setup, unsigned number, bool partial);
// Gives the count data files written for the setup at target their names,
// and removes those an earlier build left after them (which would be shipped
// with this one by mistake): only files with a data file's header go. Raises
// IoError when one cannot be renamed.
void NameDataFiles(const std::filesystem::path& target, unsigned count);

}  // namespace qvp::builder

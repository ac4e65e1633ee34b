#pragma once
// Writes a setup archive in blocks (version 4): blocks appended one after
// another, each entry placed in them, then the table. Blocks that would take
// the setup past a size limit go to data files beside it (version 8). Only
// builders write these forms; the setup reads them through TPak.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "archive/pak.h"
#include "base/types.h"
#include "platform/file.h"

namespace qvp::archive {

class BlockArchiveWriter {
 public:
  // Appends to the file (createNew false: what is there is the archive's
  // start), or creates it. Raises IoError when the file cannot be opened.
  BlockArchiveWriter(const AnsiString& fileName, bool createNew);

  // The same limits as TPak::AddEntry; FormatError past them.
  int AddEntry(const AnsiString& name, std::uint16_t group);
  // From now on, a block that would take the setup's file past limit bytes
  // (with reserved bytes still to come after its blocks: the table, a
  // signature) goes to a data file, and so does every block after it; a data
  // file is never longer than limit either. dataFilePath(n) is where data
  // file n is written.
  void SplitAt(std::uint64_t limit, std::uint64_t reserved, std::function<AnsiString(unsigned)> dataFilePath);
  // The most the table region and the header can take with blockCount blocks.
  std::uint64_t TableBound(std::size_t blockCount) const;
  // Appends the block's stored bytes, in the setup's file when inSetup (what
  // the setup needs to start); nothing when the write fails.
  std::optional<std::uint32_t> WriteBlock(const PackedBlock& block, bool inSetup = false);
  unsigned DataFileCount() const { return static_cast<unsigned>(dataFiles_.size()); }
  // Where the entry's content lies and its CRC; an empty entry lies nowhere.
  void PlaceEntry(int index, std::uint32_t block, std::uint32_t blockOffset, std::uint64_t size,
                  std::uint32_t contentCrc);
  // Packs the table when that makes it smaller; none set: stored as it is.
  void SetTablePacker(std::function<std::optional<Buffer>(const Buffer&)> packer) {
    tablePacker_ = std::move(packer);
  }
  // Appends the table and the header; false when the write fell short.
  bool WriteDirectory();
  void Close();

 private:
  // The data file a block of size bytes goes to, opened when it is the next one; nullptr when none can be.
  platform::File* DataFileFor(std::uint64_t size);

  std::optional<platform::File> file_;
  std::uint64_t limit_ = UINT64_MAX;
  std::uint64_t reserved_ = 0;
  std::function<AnsiString(unsigned)> dataFilePath_;
  std::vector<platform::File> dataFiles_;
  TPakHeader header_;
  std::vector<TPakFile> entries_;
  std::vector<TPakBlock> blocks_;
  std::function<std::optional<Buffer>(const Buffer&)> tablePacker_;
};

}  // namespace qvp::archive

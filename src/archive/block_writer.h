#pragma once
// Writes a setup archive in blocks (version 4): blocks appended one after
// another, each entry placed in them, then the table. Only builders write
// this form; the setup reads it through TPak.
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
  // Appends the block's stored bytes; nothing when the write fails.
  std::optional<std::uint32_t> WriteBlock(const PackedBlock& block);
  // Where the entry's content lies and its CRC; an empty entry lies nowhere.
  void PlaceEntry(int index, std::uint32_t block, std::uint32_t blockOffset, std::uint32_t size,
                  std::uint32_t contentCrc);
  // Packs the table when that makes it smaller; none set: stored as it is.
  void SetTablePacker(std::function<std::optional<Buffer>(const Buffer&)> packer) {
    tablePacker_ = std::move(packer);
  }
  // Appends the table and the header; false when the write fell short.
  bool WriteDirectory();
  void Close() { file_.reset(); }

 private:
  std::optional<platform::File> file_;
  TPakHeader header_;
  std::vector<TPakFile> entries_;
  std::vector<TPakBlock> blocks_;
  std::function<std::optional<Buffer>(const Buffer&)> tablePacker_;
};

}  // namespace qvp::archive

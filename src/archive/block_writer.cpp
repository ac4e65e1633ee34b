#include "archive/block_writer.h"

#include <climits>

#include "archive/crc32.h"
#include "archive/pak_format.h"
#include "base/endian.h"
#include "base/errors.h"

namespace qvp::archive {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

BlockArchiveWriter::BlockArchiveWriter(const AnsiString& fileName, bool createNew) {
  file_ = File::Open(fileName, FileAccess::ReadWrite, FileShare::Exclusive,
                     createNew ? FileCreation::CreateAlways : FileCreation::OpenExisting);
  if (!file_) throw IoError("Cannot open the file to write an archive", fileName);
  const std::int64_t length = file_->SeekEnd();
  if (length < 0 || length > INT32_MAX) throw IoError("Cannot append an archive to the file", fileName);
  header_.ArchiveStart = static_cast<std::uint32_t>(length);
}

int BlockArchiveWriter::AddEntry(const AnsiString& name, std::uint16_t group) {
  entries_.push_back(NewPakEntry(name, group, entries_.size()));
  return static_cast<int>(entries_.size() - 1);
}

std::optional<std::uint32_t> BlockArchiveWriter::WriteBlock(const PackedBlock& block) {
  const std::int64_t end = file_ ? file_->SeekEnd() : -1;
  if (end < 0 || block.Stored.empty() || blocks_.size() >= kNoBlock - 1) return std::nullopt;
  if (file_->Write(block.Stored.data(), block.Stored.size()) != block.Stored.size()) return std::nullopt;
  TPakBlock record;
  record.Method = block.Method;
  record.Offset = static_cast<std::uint64_t>(end);
  record.StoredSize = static_cast<std::uint32_t>(block.Stored.size());
  record.OrigSize = block.OrigSize;
  record.CRC = block.CRC;
  blocks_.push_back(record);
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

void BlockArchiveWriter::PlaceEntry(int index, std::uint32_t block, std::uint32_t blockOffset,
                                    std::uint32_t size, std::uint32_t contentCrc) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  entry.Block = size == 0 ? kNoBlock : block;
  entry.BlockOffset = size == 0 ? 0 : blockOffset;
  entry.OrigSize = size;
  entry.CRC = size == 0 ? 0 : contentCrc;
  entry.CompSize = 0;
  entry.Offset = 0;
}

bool BlockArchiveWriter::WriteDirectory() {
  if (!file_) return false;
  Buffer table;
  ByteWriter writer(table);
  writer.U32(static_cast<std::uint32_t>(blocks_.size()));
  Buffer check;
  ByteWriter checkWriter(check);
  for (const TPakBlock& block : blocks_) {
    const std::size_t start = table.size();
    AppendBlockRecord(writer, block);
    std::uint32_t crc = 0;
    CalcCRC32(table.data() + start, table.size() - start, crc);
    checkWriter.U32(crc);
  }
  for (const TPakFile& entry : entries_) {
    const std::size_t start = table.size();
    AppendBlockEntryRecord(writer, entry);
    std::uint32_t crc = 0;
    CalcCRC32(table.data() + start, table.size() - start, crc);
    checkWriter.U32(crc);
  }
  const std::uint32_t checkCrc =
      UpdateCRC32(UpdateCRC32(kCrcRegisterPreset, table.data(), 4), check.data(), check.size()) ^ 0xFFFFFFFFu;
  checkWriter.U32(checkCrc);
  writer.Bytes(check.data(), check.size());

  // The region: the table's form, the table (packed when a packer is set and that is smaller), the header's
  // CRC and the CRC of that.
  Buffer region;
  ByteWriter regionWriter(region);
  std::optional<Buffer> packed = tablePacker_ ? tablePacker_(table) : std::nullopt;
  // Appended with insert: GCC 12 at -O2 takes the size of a byte-wise copy here for any size at all.
  const bool usePacked = packed && packed->size() + 4 < table.size();
  regionWriter.U8(usePacked ? kTableLzma : kTableRaw);
  if (usePacked) regionWriter.U32(static_cast<std::uint32_t>(table.size()));
  const Buffer& stored = usePacked ? *packed : table;
  region.insert(region.end(), stored.begin(), stored.end());
  const std::uint64_t length = region.size() + 8;
  if (length > INT32_MAX) return false;
  SetPakId(header_);
  header_.Version = kPakVersionBlocks;
  header_.FileCount = static_cast<std::uint16_t>(entries_.size());
  header_.TableOffset = static_cast<std::int32_t>(length);
  Buffer header;
  ByteWriter headerWriter(header);
  AppendPakHeader(headerWriter, header_);
  std::uint32_t headerCrc = 0, tailCrc = 0;
  CalcCRC32(header.data(), header.size(), headerCrc);
  regionWriter.U32(headerCrc);
  CalcCRC32(region.data() + region.size() - 4, 4, tailCrc);
  regionWriter.U32(tailCrc);
  regionWriter.Bytes(header.data(), header.size());
  return file_->SeekEnd() >= 0 && file_->Write(region.data(), region.size()) == region.size();
}

}  // namespace qvp::archive

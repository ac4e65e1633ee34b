#include "gamearchive/side_file.h"

#include <algorithm>
#include <cstring>

#include "archive/crc32.h"
#include "base/errors.h"

namespace qvp::gamearchive {
namespace {

constexpr char kSideMagic[4] = {'Q', 'V', 'P', 'R'};

}  // namespace

TSideFile DecodeSideFile(ByteReader& reader) {
  if (std::memcmp(reader.Bytes(4, "the magic"), kSideMagic, 4) != 0)
    throw FormatError("A restore file does not start with its magic");
  TSideFile side;
  std::memcpy(side.Nonce.data(), reader.Bytes(kSideNonceSize, "the nonce"), kSideNonceSize);
  const std::uint64_t tableStart = reader.U64("the table start");
  if (tableStart > static_cast<std::uint64_t>(INT64_MAX))
    throw FormatError("A restore file's table start is out of range");
  side.TableStart = static_cast<std::int64_t>(tableStart);
  side.BodyCheck = reader.U32("the body check");
  side.TailLength = reader.U32("the tail length");
  side.TailCheck = reader.U32("the tail check");
  if (side.TailLength != reader.Remaining())
    throw FormatError("A restore file's tail is not as long as it says");
  const std::size_t tailAt = reader.Offset();
  if (archive::Crc32Of(reader.Bytes(side.TailLength, "the tail"), side.TailLength) != side.TailCheck)
    throw FormatError("A restore file's tail fails its check");
  reader.Seek(tailAt);
  return side;
}

void EncodeSideFile(ByteWriter& writer, const TSideFile& side) {
  writer.Bytes(kSideMagic, 4);
  writer.Bytes(side.Nonce.data(), side.Nonce.size());
  writer.U64(static_cast<std::uint64_t>(side.TableStart));
  writer.U32(side.BodyCheck);
  writer.U32(side.TailLength);
  writer.U32(side.TailCheck);
}

TSideFile SideFileFor(const Buffer& tail) {
  if (tail.size() > UINT32_MAX) throw FormatError("A restore file's tail cannot be longer than 4 GiB");
  TSideFile side;
  side.TailLength = static_cast<std::uint32_t>(tail.size());
  side.TailCheck = archive::Crc32Of(tail.data(), tail.size());
  return side;
}

}  // namespace qvp::gamearchive

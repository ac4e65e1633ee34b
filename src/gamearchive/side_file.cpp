#include "gamearchive/side_file.h"

#include <algorithm>
#include <cstring>

#include "archive/crc32.h"
#include "base/errors.h"

namespace qvp::gamearchive {
namespace {

constexpr char kSideMagic[4] = {'Q', 'V', 'P', 'R'};

std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0;
  archive::CalcCRC32(data, size, crc);
  return crc;
}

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
  const std::uint32_t length = reader.U32("the tail length");
  const std::uint32_t check = reader.U32("the tail check");
  if (length != reader.Remaining()) throw FormatError("A restore file's tail is not as long as it says");
  const std::uint8_t* tail = reader.Bytes(length, "the tail");
  if (Crc(tail, length) != check) throw FormatError("A restore file's tail fails its check");
  side.Tail.assign(tail, tail + length);
  return side;
}

void EncodeSideFile(ByteWriter& writer, const TSideFile& side) {
  if (side.Tail.size() > UINT32_MAX) throw FormatError("A restore file's tail cannot be longer than 4 GiB");
  writer.Bytes(kSideMagic, 4);
  writer.Bytes(side.Nonce.data(), side.Nonce.size());
  writer.U64(static_cast<std::uint64_t>(side.TableStart));
  writer.U32(side.BodyCheck);
  writer.U32(static_cast<std::uint32_t>(side.Tail.size()));
  writer.U32(Crc(side.Tail.data(), side.Tail.size()));
  writer.Bytes(side.Tail.data(), side.Tail.size());
}

}  // namespace qvp::gamearchive

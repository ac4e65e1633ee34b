#pragma once
// The side file an update leaves beside a game archive while the archive's
// table is cut away: the old tail (table, footer, trailer) and where it goes,
// so that the next opening can put the archive back if the update died. It
// is obeyed only when the registry seal vouches for its bytes
// (restore_seal.h); this is its stored form.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/types.h"
#include "gamearchive/format.h"

namespace qvp::gamearchive {

constexpr std::size_t kSideNonceSize = 16;
// Magic, nonce, table start, body check, tail length and tail check.
constexpr std::size_t kSideHeaderSize = 4 + kSideNonceSize + 8 + 4 + 4 + 4;
// The tail a side file keeps is a table, footer and trailer: never more than the largest table.
constexpr std::uint64_t kMaxSideFileSize =
    kSideHeaderSize + std::uint64_t{kMaxTableEntries} * kRecordSize + 4096;

// The record that starts a side file; the old tail follows it to the end.
struct TSideFile {
  // Random bytes: nobody can foretell the file, so no seal left by chance fits a planted one.
  std::array<std::uint8_t, kSideNonceSize> Nonce{};
  std::int64_t TableStart = 0;  // where the old tail goes back
  // The CRC-32 of up to 64 KiB of the body just before TableStart, so that
  // the tail is never played back onto another file of the archive's name.
  std::uint32_t BodyCheck = 0;
  std::uint32_t TailLength = 0;
  std::uint32_t TailCheck = 0;  // the tail's CRC-32

  bool operator==(const TSideFile&) const = default;
};

// FormatError for anything but the record and its tail: another magic, a
// tail of another length than the rest of the reader's bytes or with another
// check, a table start beyond 2^63. The tail (up to 150 MB) is checked where
// it lies, not copied: the reader is left at its start.
TSideFile DecodeSideFile(ByteReader& reader);
// The record alone; its tail goes after it.
void EncodeSideFile(ByteWriter& writer, const TSideFile& side);
// The record for that tail: its length and check filled in.
TSideFile SideFileFor(const Buffer& tail);

}  // namespace qvp::gamearchive

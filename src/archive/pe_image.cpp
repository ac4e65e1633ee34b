#include "archive/pe_image.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/errors.h"

namespace qvp::archive {
namespace {

constexpr std::size_t kNewHeaderPointerAt = 0x3C;  // e_lfanew in the DOS header
constexpr std::size_t kCoffOptionalSizeAt = 20;    // from the "PE\0\0" mark: 4 + 16
constexpr std::size_t kOptionalHeaderAt = 24;      // from the mark: 4 + the 20-byte COFF header
constexpr std::size_t kChecksumAt = 64;            // in the optional header, both kinds
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kSecurityDirectory = 4;
// The headers lie in the first page or so; a little more leaves room for odd linkers.
constexpr std::size_t kHeadBytes = 64 * 1024;
// Signers align the certificate table to 8 bytes with zeros.
constexpr std::size_t kMaxPadding = 7;
constexpr std::size_t kPakHeaderBytes = 16;

}  // namespace

std::optional<SecurityDirectory> FindSecurityDirectory(const std::uint8_t* head, std::size_t size) {
  try {
    const ByteReader image(head, size, "The program's headers");
    if (size < 2 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
    const std::size_t pe = image.U32At(kNewHeaderPointerAt, "the new header's position");
    if (image.U32At(pe, "the PE mark") != 0x00004550u) return std::nullopt;  // "PE\0\0"
    const std::size_t optionalSize = image.U16At(pe + kCoffOptionalSizeAt, "the optional header's size");
    const std::size_t optional = pe + kOptionalHeaderAt;
    const std::uint16_t magic = image.U16At(optional, "the optional header's magic");
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) return std::nullopt;
    const std::size_t countAt = optional + (magic == kMagicPe32 ? 92 : 108);
    const std::size_t directoriesAt = countAt + 4;
    if (image.U32At(countAt, "the directory count") <= kSecurityDirectory) return std::nullopt;
    SecurityDirectory directory;
    directory.EntryAt = directoriesAt + 8 * kSecurityDirectory;
    directory.ChecksumAt = optional + kChecksumAt;
    if (directory.EntryAt + 8 > optional + optionalSize) return std::nullopt;
    directory.Offset = image.U32At(directory.EntryAt, "the certificate table's position");
    directory.Size = image.U32At(directory.EntryAt + 4, "the certificate table's size");
    if (directory.Offset == 0 || directory.Size == 0) return std::nullopt;
    return directory;
  } catch (const FormatError&) {
    return std::nullopt;  // headers cut short: not a program we can read, so not signed either
  }
}

std::int64_t ArchiveEnd(platform::File& file, std::int64_t length) {
  if (length <= 0 || !file.Seek(0)) return length;
  Buffer head(static_cast<std::size_t>(std::min<std::int64_t>(length, kHeadBytes)));
  if (file.Read(head.data(), head.size()) != head.size()) return length;
  const auto directory = FindSecurityDirectory(head.data(), head.size());
  // Only a certificate table that closes the file moves the archive's end.
  if (!directory || static_cast<std::int64_t>(directory->Offset) + directory->Size != length) return length;
  const std::int64_t tableAt = directory->Offset;
  const std::int64_t from =
      std::max<std::int64_t>(0, tableAt - static_cast<std::int64_t>(kPakHeaderBytes + kMaxPadding));
  Buffer before(static_cast<std::size_t>(tableAt - from));
  if (!file.Seek(from) || file.Read(before.data(), before.size()) != before.size()) return length;
  for (std::size_t pad = 0; pad <= kMaxPadding && pad + kPakHeaderBytes <= before.size(); ++pad) {
    const std::size_t end = before.size() - pad;
    if (pad > 0 && before[end] != 0) break;  // padding is zeros only
    if (std::memcmp(before.data() + end - kPakHeaderBytes, "QVPF", 4) == 0)
      return tableAt - static_cast<std::int64_t>(pad);
  }
  return length;
}

bool ClearSignature(Buffer& image) {
  const auto directory = FindSecurityDirectory(image.data(), image.size());
  if (!directory) return false;
  StoreLE32(image.data() + directory->EntryAt, 0);
  StoreLE32(image.data() + directory->EntryAt + 4, 0);
  if (directory->ChecksumAt + 4 <= image.size()) StoreLE32(image.data() + directory->ChecksumAt, 0);
  return true;
}

}  // namespace qvp::archive

/*
 * Finds the end of an archive appended to a Windows program that may carry a signature, and can
 * remove the traces of that signature from the headers. ReadPeLayout walks from the DOS header to
 * the PE mark, the optional header and the section table; FindSecurityDirectory picks the
 * certificate entry out of that layout. ArchiveEnd and ClearSignature both build on it, one
 * reading a file and the other changing a buffer in place.
 */
#include "archive/pe_image.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/errors.h"

namespace qvp::archive {
namespace {

constexpr std::size_t kNewHeaderPointerAt = 0x3C;  // e_lfanew in the DOS header
constexpr std::size_t kCoffSectionCountAt = 6;     // from the "PE\0\0" mark: 4 + 2
constexpr std::size_t kCoffOptionalSizeAt = 20;    // from the mark: 4 + 16
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kOptionalHeaderAt = 24;  // from the mark: 4 + the 20-byte COFF header
constexpr std::size_t kChecksumAt = 64;        // in the optional header, both kinds
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
// The headers lie in the first page or so; a little more leaves room for odd linkers.
constexpr std::size_t kHeadBytes = 64 * 1024;
// Signers align the certificate table to 8 bytes with zeros.
constexpr std::size_t kMaxPadding = 7;
constexpr std::size_t kPakHeaderBytes = 16;

}  // namespace

// Takes the first section whose stored bytes hold the whole range; memory beyond RawSize has no
// place in the file and is not found. With VirtualAddress 0x1000 and RawOffset 0x400, rva 0x1010
// lies at 0x410.
std::optional<std::size_t> PeLayout::FileOffset(std::uint32_t rva, std::uint32_t size) const {
  for (const PeSection& section : Sections) {
    if (rva < section.VirtualAddress) continue;
    // 64 bits keep into + size from wrapping round and passing the test below.
    const std::uint64_t into = rva - section.VirtualAddress;
    if (into + size > section.RawSize) continue;
    return static_cast<std::size_t>(section.RawOffset + into);
  }
  return std::nullopt;
}

std::optional<PeLayout> ReadPeLayout(const std::uint8_t* head, std::size_t size) {
  try {
    const ByteReader image(head, size, "The program's headers");
    if (size < 2 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
    const std::size_t pe = image.U32At(kNewHeaderPointerAt, "the new header's position");
    if (image.U32At(pe, "the PE mark") != 0x00004550u) return std::nullopt;  // "PE\0\0"
    const std::size_t sectionCount = image.U16At(pe + kCoffSectionCountAt, "the section count");
    const std::size_t optionalSize = image.U16At(pe + kCoffOptionalSizeAt, "the optional header's size");
    const std::size_t optional = pe + kOptionalHeaderAt;
    const std::uint16_t magic = image.U16At(optional, "the optional header's magic");
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) return std::nullopt;
    PeLayout layout;
    // PE32+ has four stack and heap sizes of 8 bytes instead of 4, which moves the directory count
    // 16 bytes further.
    const std::size_t countAt = optional + (magic == kMagicPe32 ? 92 : 108);
    layout.ChecksumAt = optional + kChecksumAt;
    layout.DirectoriesAt = countAt + 4;
    layout.DirectoryCount = image.U32At(countAt, "the directory count");
    // Only the directories that the optional header really holds count, and
    // all of it lies in the bytes given.
    if (layout.DirectoriesAt > optional + optionalSize || optional + optionalSize > size) return std::nullopt;
    // The test above keeps this subtraction from going below zero. A PE32 optional header of 224
    // bytes leaves 224 - 96 = 128 bytes, so at most 16 entries count, whatever the field claims.
    layout.DirectoryCount = static_cast<std::uint32_t>(
        std::min<std::size_t>(layout.DirectoryCount, (optional + optionalSize - layout.DirectoriesAt) / 8));
    // The section table follows the optional header at its declared size, not at the end of the
    // directories that were counted.
    const std::size_t sections = optional + optionalSize;
    for (std::size_t k = 0; k < sectionCount; ++k) {
      const std::size_t at = sections + k * kSectionHeaderSize;
      PeSection section;
      section.VirtualSize = image.U32At(at + 8, "a section's size");
      section.VirtualAddress = image.U32At(at + 12, "a section's address");
      section.RawSize = image.U32At(at + 16, "a section's size in the file");
      section.RawOffset = image.U32At(at + 20, "a section's position in the file");
      layout.Sections.push_back(section);
    }
    return layout;
  } catch (const FormatError&) {
    return std::nullopt;  // headers cut short: not a program we can read
  }
}

std::optional<SecurityDirectory> FindSecurityDirectory(const std::uint8_t* head, std::size_t size) {
  const auto layout = ReadPeLayout(head, size);
  if (!layout || layout->DirectoryCount <= kSecurityDirectory) return std::nullopt;
  SecurityDirectory directory;
  directory.EntryAt = layout->DirectoriesAt + 8 * kSecurityDirectory;
  directory.ChecksumAt = layout->ChecksumAt;
  // These loads have no bounds check of their own: ReadPeLayout has made sure that every counted
  // entry lies within size. Unlike other directories, this one holds a file position, not a
  // virtual address.
  directory.Offset = LoadLE32(head + directory.EntryAt);
  directory.Size = LoadLE32(head + directory.EntryAt + 4);
  if (directory.Offset == 0 || directory.Size == 0) return std::nullopt;
  return directory;
}

// A failed seek or short read falls back to length, as an unsigned file does. The file's position
// is moved and not restored.
std::int64_t ArchiveEnd(platform::File& file, std::int64_t length) {
  if (length <= 0 || !file.Seek(0)) return length;
  Buffer head(static_cast<std::size_t>(std::min<std::int64_t>(length, kHeadBytes)));
  if (file.Read(head.data(), head.size()) != head.size()) return length;
  const auto directory = FindSecurityDirectory(head.data(), head.size());
  // Only a certificate table that closes the file moves the archive's end.
  if (!directory || static_cast<std::int64_t>(directory->Offset) + directory->Size != length) return length;
  const std::int64_t tableAt = directory->Offset;
  // At most 23 bytes in front of the table matter: the 16-byte header and up to 7 of padding.
  const std::int64_t from =
      std::max<std::int64_t>(0, tableAt - static_cast<std::int64_t>(kPakHeaderBytes + kMaxPadding));
  Buffer before(static_cast<std::size_t>(tableAt - from));
  if (!file.Seek(from) || file.Read(before.data(), before.size()) != before.size()) return length;
  // Tries the header's end ever further from the table, one padding byte at a time. With the table
  // at 1008 and five zeros before it, pad 5 finds the mark at 987 and returns 1003.
  for (std::size_t pad = 0; pad <= kMaxPadding && pad + kPakHeaderBytes <= before.size(); ++pad) {
    const std::size_t end = before.size() - pad;
    if (pad > 0 && before[end] != 0) break;  // padding is zeros only
    if (std::memcmp(before.data() + end - kPakHeaderBytes, "QVPF", 4) == 0)
      return tableAt - static_cast<std::int64_t>(pad);
  }
  return length;
}

// Changes only the header fields; certificate bytes in the buffer stay. An image that names no
// certificate table gives false as well and is left untouched.
bool ClearSignature(Buffer& image) {
  const auto directory = FindSecurityDirectory(image.data(), image.size());
  if (!directory) return false;
  StoreLE32(image.data() + directory->EntryAt, 0);
  StoreLE32(image.data() + directory->EntryAt + 4, 0);
  if (directory->ChecksumAt + 4 <= image.size()) StoreLE32(image.data() + directory->ChecksumAt, 0);
  return true;
}

}  // namespace qvp::archive

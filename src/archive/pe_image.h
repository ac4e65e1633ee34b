#pragma once
// The few fields of a Windows program's headers that an appended archive
// cares about: a signature (Authenticode) appends its certificate table after
// everything else, named by the security directory, so the archive then ends
// in front of it rather than at the end of the file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/file.h"

namespace qvp::archive {

// Where the parts of a PE image's headers lie, from its first bytes.
struct PeSection {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t VirtualSize = 0;
  std::uint32_t RawOffset = 0;
  std::uint32_t RawSize = 0;
};

struct PeLayout {
  std::size_t ChecksumAt = 0;     // the image checksum's position in the headers
  std::size_t DirectoriesAt = 0;  // the first data directory entry (8 bytes each)
  std::uint32_t DirectoryCount = 0;
  std::vector<PeSection> Sections;

  // The file position of size bytes at the relative virtual address rva, when
  // they lie whole in one section's bytes in the file.
  std::optional<std::size_t> FileOffset(std::uint32_t rva, std::uint32_t size) const;
};

constexpr std::uint32_t kSecurityDirectory = 4;
constexpr std::uint32_t kResourceDirectory = 2;

// Nothing when the bytes are not a PE image's headers (or are cut short).
std::optional<PeLayout> ReadPeLayout(const std::uint8_t* head, std::size_t size);

struct SecurityDirectory {
  std::uint32_t Offset = 0;  // file position of the certificate table
  std::uint32_t Size = 0;
  std::size_t EntryAt = 0;     // where the directory entry lies in the headers
  std::size_t ChecksumAt = 0;  // where the image checksum lies
};

// The security directory of the image whose first size bytes are given;
// nothing when they are not a PE image's headers or name no certificate table.
std::optional<SecurityDirectory> FindSecurityDirectory(const std::uint8_t* head, std::size_t size);

// Where an appended archive ends: in front of the certificate table (and the
// zero bytes a signer pads with to align it) when the image is signed and the
// archive header stands there; otherwise at length, the end of the file.
std::int64_t ArchiveEnd(platform::File& file, std::int64_t length);

// Clears the security directory and the checksum of the image's headers, so
// that a copy of a signed program without its certificate table is a clean,
// unsigned program. False when the buffer holds no PE image.
bool ClearSignature(Buffer& image);

}  // namespace qvp::archive

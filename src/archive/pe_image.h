#pragma once
// The few fields of a Windows program's headers that an appended archive
// cares about: a signature (Authenticode) appends its certificate table after
// everything else, named by the security directory, so the archive then ends
// in front of it rather than at the end of the file.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/types.h"
#include "platform/file.h"

namespace qvp::archive {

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

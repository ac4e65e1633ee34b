#pragma once
// A new, empty VFS archive. The installer only updates archives; this is
// for the product's own tools, the tests and the benchmark.
#include <cstdint>

#include "base/types.h"

namespace qvp::vfs {

struct NewArchive {
  std::uint32_t BlockSize = 4096;
  std::int32_t BlockCount = 1024;
  std::uint32_t RootCount = 64;
  AnsiString InfoText;  // at most 256 characters
};

// Writes the header (signature "QVFS", the header words 0, no digest), a free
// block table and empty root slots; the data blocks come as they are written.
// False when the file cannot be written.
bool CreateVfsArchive(const AnsiString& path, const NewArchive& layout);

}  // namespace qvp::vfs

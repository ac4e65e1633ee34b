#pragma once
// The tests' own reader of VFS archives, written from the format alone and
// sharing no code with src/vfs, so that a fault in the archive code cannot
// hide itself in the check.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/types.h"

namespace qvp::test {

struct VfsRecord {
  std::string Name;
  std::string Path;  // folder names joined by backslashes
  std::uint32_t Flags = 0;
  std::uint32_t FileDate = 0;
  std::int32_t FirstBlock = 0;
  std::int32_t StoredSize = 0;
  std::int32_t UnpackedSize = 0;
  std::int32_t RootSlot = -1;        // -1 below the root
  std::vector<std::int32_t> Blocks;  // 1-based, in chain order
};

struct VfsImage {
  Buffer Bytes;
  std::uint32_t BlockSize = 0;
  std::int32_t BlockCount = 0;
  std::uint32_t RootCount = 0;
  std::int32_t UsedBlocks = 0;
  std::array<std::uint8_t, 16> Digest{};
  std::size_t TableStart = 0, RootStart = 0, DataStart = 0;
  std::vector<std::int32_t> NextBlock;  // per block, 1-based numbering inside
  std::vector<VfsRecord> Records;       // breadth first

  const VfsRecord* Find(const std::string& path) const;  // any letter case
  Buffer Stored(const VfsRecord& record) const;
  // The file's bytes: the pieces inflated when it is compressed.
  Buffer Content(const VfsRecord& record) const;
  // How many bytes each compressed piece inflates to.
  std::vector<std::size_t> PieceSizes(const VfsRecord& record) const;
  // Blocks in use that no record's chain reaches, or that two chains share; empty when every one has one
  // owner.
  std::vector<std::int32_t> BadBlocks() const;
  std::int32_t InUseCount() const;
};

// Throws std::runtime_error when the archive does not read.
VfsImage ReadVfs(const AnsiString& path);

struct HtRecord {
  std::uint32_t Hash = 0, Flags = 0;
  std::int32_t StoredSize = 0, UnpackedSize = 0, FirstBlock = 0;
  std::uint8_t Unique = 0;
};
std::vector<HtRecord> ReadHashIndex(const AnsiString& path);
std::uint32_t VfsPathHash(const std::string& path);
// MD5 of the bytes from offset 44 on.
std::array<std::uint8_t, 16> DigestFrom44(const Buffer& bytes);

}  // namespace qvp::test

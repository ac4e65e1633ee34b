// Fuzz target: any bytes as a VFS archive, and as its hash index. An archive
// either is refused or opens whole; one that opens takes a new file and
// reopens with every block still in one chain at most.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/endian.h"
#include "base/errors.h"
#include "platform/file.h"
#include "platform/system.h"
#include "vfs/create.h"
#include "vfs/format.h"
#include "vfs/hash_file.h"
#include "vfs/listing.h"
#include "vfs/vfs_file.h"

namespace {

// Blocks up to 16 MiB are real, but one a run takes is zero-filled, written
// and hashed whole: a few hundred runs a second. Inputs that declare one
// larger than this are left to the index part; the reader's refusal of sizes
// past 16 MiB is still reached.
constexpr std::uint32_t kFuzzBlockSizeCap = 64 * 1024;

bool BlockSizeTooSlow(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return false;
  const std::uint32_t blockSize = qvp::LoadLE32(data + 4);
  return blockSize > kFuzzBlockSizeCap && blockSize <= qvp::vfs::kMaxBlockSize;
}

void CheckNoSharedBlocks(const qvp::vfs::TVFSFile& archive) {
  for (const std::string& problem : qvp::vfs::BlockProblems(archive))
    if (problem.find("chains") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  static const AnsiString path = platform::TempFolder() + "qvp-fuzz.vfs";
  static const AnsiString other = platform::TempFolder() + "qvp-fuzz-index.vfs";
  platform::RemoveFile(vfs::HashIndexPath(path));
  if (!platform::WriteWholeFile(path, data, size)) return 0;

  vfs::TVFSFile archive;
  try {
    if (!BlockSizeTooSlow(data, size)) archive.Open(path, true);
  } catch (const vfs::VfsError&) {
    archive.Close();
  }
  if (archive.IsOpen()) {
    CheckNoSharedBlocks(archive);
    const vfs::TVFSTree& tree = archive.Tree();
    for (std::size_t i = 0; i < tree.Entries().size(); ++i) {
      if (!tree.Live(static_cast<std::int32_t>(i))) continue;
      try {
        archive.ReadContent(*tree.Entries()[i].Entry);
      } catch (const vfs::VfsError&) {
        // a file's blocks are not read on opening: they may lie past the end
      }
    }
    try {
      const std::string text(300, 'x');
      archive.Tree().StoreFile("fuzz\\new.txt", reinterpret_cast<const std::uint8_t*>(text.data()),
                               text.size());
    } catch (const vfs::VfsError&) {
      // full, or no root slot: refused before anything was written
    }
    archive.Save(false);
    archive.Close();
    archive.Open(path, true);  // what was written reads back
    CheckNoSharedBlocks(archive);
    archive.Close();
  }

  // The same bytes as the index beside a good archive.
  if (!vfs::CreateVfsArchive(other, {}) || !platform::WriteWholeFile(vfs::HashIndexPath(other), data, size))
    return 0;
  try {
    archive.Open(other, false);
    archive.Save(false);
    archive.Close();
  } catch (const vfs::VfsError&) {
  }
  return 0;
}

/*
 * Reads a VFS image back into records, so that tests can check its structure and contents. ReadVfs
 * works out where the tables lie, follows the block chains and descends into folders; Find, Stored
 * and Content then work on the finished image. Sizes and chains that do not fit raise
 * std::runtime_error. The hash index, path hash and digest helpers stand apart from the image
 * object.
 */
#include "support/vfs_reader.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "base/endian.h"
#include "platform/md5.h"
#include "support/scratch.h"

namespace qvp::test {
namespace {

std::uint32_t U32(const Buffer& b, std::size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("VFS image ends at " + std::to_string(at));
  return LoadLE32(b.data() + at);
}
std::int32_t I32(const Buffer& b, std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); }

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// A record takes 88 bytes: the name field at 0, then five 4-byte numbers from 68 to 87. A name
// that fills all 65 bytes needs no NUL, as the search stops at the field's end.
VfsRecord RecordAt(const Buffer& b, std::size_t at) {
  if (at + 88 > b.size()) throw std::runtime_error("record cut short");
  VfsRecord r;
  const char* name = reinterpret_cast<const char*>(b.data() + at);
  r.Name.assign(name, std::find(name, name + 65, '\0'));
  r.Flags = U32(b, at + 68);
  r.FileDate = U32(b, at + 72);
  r.FirstBlock = I32(b, at + 76);
  r.StoredSize = I32(b, at + 80);
  r.UnpackedSize = I32(b, at + 84);
  return r;
}

}  // namespace

VfsImage ReadVfs(const AnsiString& path) {
  VfsImage v;
  v.Bytes = ReadWholeFile(path);
  const Buffer& b = v.Bytes;
  v.BlockSize = U32(b, 4);
  v.BlockCount = I32(b, 8);
  v.RootCount = U32(b, 12);
  std::copy(b.begin() + 28, b.begin() + 44, v.Digest.begin());
  const auto infoSize = static_cast<std::size_t>(I32(b, 44));
  v.UsedBlocks = I32(b, 48 + infoSize);
  // The parts follow one another, so an error in one size shifts all later ones. With 10 bytes of
  // info, 3 blocks and 2 root slots, the table starts at 62, the root at 62 + 24 = 86 and the data
  // at 86 + 176 = 262.
  v.TableStart = 52 + infoSize;
  v.RootStart = v.TableStart + 8 * static_cast<std::size_t>(v.BlockCount);
  v.DataStart = v.RootStart + 88 * static_cast<std::size_t>(v.RootCount);
  // The second number of an 8-byte table entry is the next block: -1 ends a chain, 0 marks a free
  // block.
  for (std::int32_t i = 0; i < v.BlockCount; ++i) v.NextBlock.push_back(I32(b, v.TableStart + 8 * i + 4));
  for (std::uint32_t s = 0; s < v.RootCount; ++s) {
    VfsRecord r = RecordAt(b, v.RootStart + 88 * s);
    // A slot without a name is unused; the others remember their slot number, as their place in
    // Records may differ from it.
    if (r.Name.empty()) continue;
    r.RootSlot = static_cast<std::int32_t>(s);
    r.Path = r.Name;
    v.Records.push_back(r);
  }
  // Goes by index because folders append their children to Records during the loop; later turns
  // then handle those children in the same way.
  for (std::size_t i = 0; i < v.Records.size(); ++i) {
    VfsRecord& r = v.Records[i];
    for (std::int32_t block = r.FirstBlock;;) {
      // The count stops a chain that runs in a circle: with 3 blocks in the table, it throws once
      // a record has collected 4.
      if (block < 1 || block > v.BlockCount || r.Blocks.size() > v.NextBlock.size())
        throw std::runtime_error("bad chain for " + r.Path);
      r.Blocks.push_back(block);
      const std::int32_t next = v.NextBlock[static_cast<std::size_t>(block - 1)];
      if (next == -1) break;
      block = next;
    }
    if (!(r.Flags & 2) || r.StoredSize == 0) continue;
    // The list and the parent's path are copies, because push_back below may move Records and
    // leave r dangling.
    const Buffer list = v.Stored(r);
    const std::string parent = r.Path;
    for (std::size_t at = 0; at + 88 <= list.size(); at += 88) {
      VfsRecord child = RecordAt(list, at);
      child.Path = parent + "\\" + child.Name;
      v.Records.push_back(child);
    }
  }
  return v;
}

// Gives the first match, ignoring the case of ASCII letters, or null. The pointer leads into
// Records and lives no longer than they do.
const VfsRecord* VfsImage::Find(const std::string& path) const {
  for (const VfsRecord& r : Records)
    if (Lower(r.Path) == Lower(path)) return &r;
  return nullptr;
}

Buffer VfsImage::Stored(const VfsRecord& record) const {
  Buffer out;
  for (const std::int32_t block : record.Blocks) {
    // Blocks count from 1, so block 1 lies right at DataStart. With blocks of 4096 bytes, a stored
    // size of 5000 takes 4096 from the first and 904 from the second.
    const std::size_t at = DataStart + static_cast<std::size_t>(block - 1) * BlockSize;
    const std::size_t n =
        std::min<std::size_t>(BlockSize, static_cast<std::size_t>(record.StoredSize) - out.size());
    if (at + n > Bytes.size()) throw std::runtime_error("block outside the file");
    out.insert(out.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at),
               Bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (out.size() == static_cast<std::size_t>(record.StoredSize)) break;
  }
  return out;
}

// Stored data is a row of pieces, each a 4-byte length and a zlib stream: lengths 100 and 60 put
// the pieces at 0 and 104, and the end at 168. Flag 8 is not checked here, so the record must be
// one stored in pieces.
std::vector<std::size_t> VfsImage::PieceSizes(const VfsRecord& record) const {
  std::vector<std::size_t> sizes;
  const Buffer stored = Stored(record);
  for (std::size_t at = 0; at < stored.size();) {
    const std::uint32_t length = U32(stored, at);
    Buffer piece(50000);
    uLongf size = static_cast<uLongf>(piece.size());
    if (uncompress(piece.data(), &size, stored.data() + at + 4, length) != Z_OK)
      throw std::runtime_error("a piece does not inflate");
    sizes.push_back(size);
    at += 4 + length;
  }
  return sizes;
}

Buffer VfsImage::Content(const VfsRecord& record) const {
  const Buffer stored = Stored(record);
  // Without flag 8 the stored bytes are the content itself.
  if (!(record.Flags & 8)) return stored;
  Buffer out;
  for (std::size_t at = 0; at < stored.size();) {
    const std::uint32_t length = U32(stored, at);
    Buffer piece(50000);
    // uncompress takes the room available and returns the size produced, so this is set anew for
    // each piece. One that inflates to more than 50000 bytes fails.
    uLongf size = static_cast<uLongf>(piece.size());
    if (uncompress(piece.data(), &size, stored.data() + at + 4, length) != Z_OK)
      throw std::runtime_error("a piece does not inflate");
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(size));
    at += 4 + length;
  }
  return out;
}

// A block in use must belong to exactly one record and a free one to none. Blocks that are lost,
// shared, or free yet still in a chain are all listed.
std::vector<std::int32_t> VfsImage::BadBlocks() const {
  std::map<std::int32_t, int> owners;
  for (const VfsRecord& r : Records)
    for (const std::int32_t b : r.Blocks) ++owners[b];
  std::vector<std::int32_t> bad;
  for (std::int32_t b = 1; b <= BlockCount; ++b) {
    const bool inUse = NextBlock[static_cast<std::size_t>(b - 1)] != 0;
    const int n = owners.count(b) ? owners.at(b) : 0;
    if ((inUse && n != 1) || (!inUse && n != 0)) bad.push_back(b);
  }
  return bad;
}

// Counts from the table itself, independently of the UsedBlocks number read from the image.
std::int32_t VfsImage::InUseCount() const {
  return static_cast<std::int32_t>(
      std::count_if(NextBlock.begin(), NextBlock.end(), [](std::int32_t n) { return n != 0; }));
}

std::vector<HtRecord> ReadHashIndex(const AnsiString& path) {
  const Buffer b = ReadWholeFile(path);
  std::vector<HtRecord> records;
  const std::uint32_t count = U32(b, 0);
  // Five 4-byte numbers and one byte make 21. The exact match also guarantees that the unchecked
  // read of the last byte stays inside the buffer.
  if (4 + static_cast<std::size_t>(count) * 21 != b.size()) throw std::runtime_error("index size is off");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 21 * static_cast<std::size_t>(i);
    records.push_back(
        {U32(b, at), U32(b, at + 4), I32(b, at + 8), I32(b, at + 12), I32(b, at + 16), b[at + 20]});
  }
  return records;
}

// Only the last backslash turns into a slash, so a\b\c is hashed as a\b/c. The sum wraps at 32
// bits, and letter case counts: AB gives 65 * 65599 + 66 = 4264001.
std::uint32_t VfsPathHash(const std::string& path) {
  std::string text = path;
  const std::size_t slash = text.rfind('\\');
  if (slash != std::string::npos) text[slash] = '/';
  std::uint32_t h = 0;
  for (const unsigned char c : text) h = h * 65599u + c;
  return h;
}

// Starts behind the digest stored at 28 to 43, so that the digest does not cover itself. Input of
// 44 bytes or fewer gives the MD5 of no data.
std::array<std::uint8_t, 16> DigestFrom44(const Buffer& bytes) {
  platform::Md5 md5;
  std::array<std::uint8_t, 16> digest{};
  if (bytes.size() > 44) md5.Update(bytes.data() + 44, bytes.size() - 44);
  md5.Final(digest);
  return digest;
}

}  // namespace qvp::test

/*
 * Turns the archive's fixed-layout records into structs and back, and derives the hash and index
 * path used to look files up. The header is decoded in two steps on one reader, DecodeHeaderStart
 * and then DecodeHeaderRest, because the second relies on the InfoSize the first has checked.
 * Field order here is the stored format, so a decoder and its encoder must change together.
 */
#include "vfs/format.h"

#include <string>

namespace qvp::vfs {

void DecodeHeaderStart(ByteReader& reader, TVFSHeader& h) {
  const std::uint8_t* signature = reader.Bytes(4, "the signature");
  std::copy(signature, signature + 4, h.Signature.begin());
  h.BlockSize = reader.U32("the block size");
  h.BlockCount = reader.I32("the block count");
  h.RootCount = reader.U32("the root slot count");
  h.HeaderWord1 = reader.U32("the header");
  h.HeaderWord2 = reader.U32("the header");
  h.HeaderWord3 = reader.U32("the header");
  const std::uint8_t* digest = reader.Bytes(h.Digest.size(), "the digest");
  std::copy(digest, digest + h.Digest.size(), h.Digest.begin());
  h.InfoSize = reader.I32("the information size");
  // The size checks run only once the 48 bytes are consumed, so on failure h already holds the
  // refused values.
  if (h.BlockSize == 0 || h.BlockSize > kMaxBlockSize)
    throw VfsError("its block size " + std::to_string(h.BlockSize) + " is not usable");
  if (h.BlockCount < 1) throw VfsError("it has no blocks (block count " + std::to_string(h.BlockCount) + ")");
  if (h.RootCount < 1) throw VfsError("it has no root directory slots");
  // The signed comparison also refuses negative sizes, which keeps the subtraction in
  // DecodeHeaderRest from wrapping.
  if (h.InfoSize < static_cast<std::int32_t>(kInfoTextSize))
    throw VfsError("its information block of " + std::to_string(h.InfoSize) + " bytes is too short");
}

void DecodeHeaderRest(ByteReader& reader, TVFSHeader& h) {
  h.InfoText = reader.Text(kInfoTextSize, "the information text");
  // An InfoSize of 300 leaves 44 bytes after the 256 of text; the usual 256 leaves none.
  const auto extra = static_cast<std::size_t>(h.InfoSize) - kInfoTextSize;
  const std::uint8_t* bytes = reader.Bytes(extra, "the information block");
  h.InfoExtra.assign(bytes, bytes + extra);
  h.UsedBlocks = reader.I32("the used block count");
}

void EncodeFixedHeader(ByteWriter& w, const TVFSHeader& h) {
  w.Bytes(h.Signature.data(), h.Signature.size());
  w.U32(h.BlockSize);
  w.I32(h.BlockCount);
  w.U32(h.RootCount);
  w.U32(h.HeaderWord1);
  w.U32(h.HeaderWord2);
  w.U32(h.HeaderWord3);
  w.Bytes(h.Digest.data(), h.Digest.size());
}

void EncodeInfo(ByteWriter& w, const TVFSHeader& h) {
  w.I32(h.InfoSize);
  AnsiString text = h.InfoText.substr(0, kInfoTextSize);
  text.resize(kInfoTextSize, '\0');
  w.Bytes(text.data(), text.size());
  if (h.InfoSize > static_cast<std::int32_t>(kInfoTextSize)) {
    Buffer extra = h.InfoExtra;
    // InfoSize has already been written, so the extra bytes are cut or zero-filled to match it;
    // otherwise UsedBlocks would not end at TableOffset().
    extra.resize(static_cast<std::size_t>(h.InfoSize) - kInfoTextSize, 0);
    w.Bytes(extra.data(), extra.size());
  }
  w.I32(h.UsedBlocks);
}

TBlockEntry DecodeBlockEntry(ByteReader& reader) {
  TBlockEntry e;
  e.InUse = reader.U32("a block table entry");
  e.NextBlock = reader.I32("a block table entry");
  return e;
}

void EncodeBlockEntry(ByteWriter& w, const TBlockEntry& e) {
  w.U32(e.InUse);
  w.I32(e.NextBlock);
}

TVFSEntry DecodeRecord(ByteReader& reader) {
  TVFSEntry e;
  const AnsiString name = reader.Text(kNameSize, "a directory record's name");
  e.Name = name.substr(0, name.find('\0'));  // all 65 used: no terminating zero
  // Padding after the name: 65 + 3 bytes and five 32-bit fields make the 88 of kRecordSize.
  reader.Skip(3, "a directory record");
  e.Flags = reader.U32("a directory record");
  e.FileDate = reader.U32("a directory record");
  e.FirstBlock = reader.I32("a directory record");
  e.StoredSize = reader.I32("a directory record");
  e.UnpackedSize = reader.I32("a directory record");
  return e;
}

void EncodeRecord(ByteWriter& w, const TVFSEntry& e) {
  AnsiString name = e.Name.substr(0, kNameSize);
  // Zeroes fill both the unused part of the name and the 3 padding bytes that DecodeRecord skips.
  name.resize(kNameSize + 3, '\0');
  w.Bytes(name.data(), name.size());
  w.U32(e.Flags);
  w.U32(e.FileDate);
  w.I32(e.FirstBlock);
  w.I32(e.StoredSize);
  w.I32(e.UnpackedSize);
}

THashRecord DecodeHashRecord(ByteReader& reader) {
  THashRecord r;
  r.Hash = reader.U32("an index record");
  r.Flags = reader.U32("an index record");
  r.StoredSize = reader.I32("an index record");
  r.UnpackedSize = reader.I32("an index record");
  // Here FirstBlock follows the two sizes, whereas in a directory record it precedes them.
  r.FirstBlock = reader.I32("an index record");
  r.Unique = reader.U8("an index record");
  return r;
}

void EncodeHashRecord(ByteWriter& w, const THashRecord& r) {
  w.U32(r.Hash);
  w.U32(r.Flags);
  w.I32(r.StoredSize);
  w.I32(r.UnpackedSize);
  w.I32(r.FirstBlock);
  w.U8(r.Unique);
}

std::uint32_t HashText(const AnsiString& text) {
  std::uint32_t h = 0;
  // The cast keeps bytes above 127 from being sign-extended where char is signed. "ab" gives 97 *
  // 65599 + 98 = 6363201; longer texts wrap modulo 2^32.
  for (const char c : text) h = h * 65599u + static_cast<std::uint8_t>(c);
  return h;
}

AnsiString HashedPath(const AnsiString& fullPath) {
  AnsiString text = fullPath;
  // "a\b\c.txt" becomes "a\b/c.txt"; a name without a backslash is hashed as it is.
  const std::size_t slash = text.rfind('\\');
  if (slash != AnsiString::npos) text[slash] = '/';
  return text;
}

AnsiString HashIndexPath(const AnsiString& archivePath) {
  const std::size_t nameStart = archivePath.find_last_of("\\/:");
  const std::size_t dot = archivePath.rfind('.');
  // A dot counts only after the last separator: "C:\v1.2\data" becomes "C:\v1.2\data.ht", not
  // "C:\v1.ht".
  const bool hasExtension = dot != AnsiString::npos && (nameStart == AnsiString::npos || dot > nameStart);
  return (hasExtension ? archivePath.substr(0, dot) : archivePath) + ".ht";
}

}  // namespace qvp::vfs

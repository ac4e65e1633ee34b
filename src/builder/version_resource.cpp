/*
 * Builds a version block from texts and writes it over the one a program image already holds,
 * moving nothing else in the image. EncodeVersionInfo works from the leaves up, because a parent
 * node copies its finished children and only then knows its own length. FindResourceData walks the
 * image's resource tree to a resource's bytes and its size field. WriteVersionResource checks a
 * block against the room found there before it changes a byte. The search answers a missing or
 * malformed tree with an empty result, while the writer throws.
 */
#include "builder/version_resource.h"

#include <algorithm>

#include "archive/pe_image.h"
#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/errors.h"

namespace qvp::builder {
namespace {

constexpr std::uint32_t kVersionType = 16;  // RT_VERSION
// Set in a tree entry's offset when it leads to another directory, clear when it leads to a data
// entry. The other 31 bits count from the start of the resource section.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr int kTreeLevels = 3;  // type, name, language

// Pads by the buffer's own size, so a node built alone stays aligned once its parent copies it to
// a four-byte boundary.
void Align4(Buffer& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void PutText(Buffer& out, const WideString& text) {
  ByteWriter writer(out);
  for (char16_t c : text) writer.U16(static_cast<std::uint16_t>(c));
  writer.U16(0);
}

// One node of the version block: its length, its value's length, whether the
// value is text, its key, then its value and its children, each on a
// four-byte boundary.
Buffer Node(const WideString& key, const Buffer& value, std::uint16_t valueLength, bool text,
            const std::vector<Buffer>& children) {
  Buffer out(6, 0);
  StoreLE16(out.data() + 2, valueLength);
  StoreLE16(out.data() + 4, text ? 1 : 0);
  PutText(out, key);
  Align4(out);
  out.insert(out.end(), value.begin(), value.end());
  // The padding goes before each child, never after it, so a node's length leaves out the gap that
  // follows the node.
  for (const Buffer& child : children) {
    Align4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  StoreLE16(out.data(), static_cast<std::uint16_t>(out.size()));
  return out;
}

// The value's length counts UTF-16 units with the ending zero, not bytes: "1.2" gives 4, though it
// takes 8 bytes.
Buffer TextNode(const WideString& key, const WideString& value) {
  Buffer text;
  PutText(text, value);
  return Node(key, text, static_cast<std::uint16_t>(value.size() + 1), true, {});
}

Buffer FixedFileInfo(std::uint64_t version) {
  Buffer out;
  ByteWriter writer(out);
  writer.U32(0xFEEF04BDu);                   // signature
  writer.U32(0x00010000u);                   // structure version 1.0
  for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
    writer.U32(static_cast<std::uint32_t>(version >> 32));
    writer.U32(static_cast<std::uint32_t>(version));
  }
  writer.U32(0x3F);        // flags mask
  writer.U32(0);           // flags
  writer.U32(0x00040004);  // VOS_NT_WINDOWS32
  writer.U32(1);           // VFT_APP
  writer.U32(0);           // subtype
  writer.U32(0);           // date
  writer.U32(0);
  return out;
}

}  // namespace

// Missing parts still shift in a zero, so the first number always ends in the top 16 bits: "1.2.3"
// gives 0x0001000200030000. Once a part is not followed by a dot, the rest are zero: "1.2b.9"
// reads as 1.2.0.0.
std::uint64_t NumericVersion(const WideString& version) {
  std::uint64_t result = 0;
  std::size_t at = 0;
  bool more = true;
  for (int part = 0; part < 4; ++part) {
    std::uint32_t number = 0;
    // Capped after each digit, so a long run of digits cannot overflow: "70000" gives 65535.
    while (more && at < version.size() && version[at] >= u'0' && version[at] <= u'9')
      number = std::min<std::uint32_t>(number * 10 + (version[at++] - u'0'), 0xFFFF);
    result = (result << 16) | number;
    // A dot leads to the next number; anything else ends them.
    more = more && at < version.size() && version[at] == u'.';
    if (more) ++at;
  }
  return result;
}

Buffer EncodeVersionInfo(const VersionTexts& texts) {
  const std::pair<const char16_t*, const WideString*> fields[] = {
      {u"CompanyName", &texts.CompanyName},    {u"FileDescription", &texts.FileDescription},
      {u"FileVersion", &texts.ProductVersion}, {u"OriginalFilename", &texts.OriginalFilename},
      {u"ProductName", &texts.ProductName},    {u"ProductVersion", &texts.ProductVersion},
  };
  std::vector<Buffer> strings;
  for (const auto& [key, value] : fields)
    if (!value->empty()) strings.push_back(TextNode(key, *value));
  const Buffer table = Node(u"040904B0", {}, 0, true, strings);  // US English, UTF-16
  const Buffer stringInfo = Node(u"StringFileInfo", {}, 0, true, {table});
  Buffer translation;
  // Stored low word first: language 0x0409, then code page 0x04B0. The pair has to agree with the
  // string table's key above, since readers build that key from it.
  ByteWriter(translation).U32(0x04B00409u);
  const Buffer var = Node(u"Translation", translation, 4, false, {});
  const Buffer varInfo = Node(u"VarFileInfo", {}, 0, true, {var});
  const Buffer fixed = FixedFileInfo(NumericVersion(texts.ProductVersion));
  return Node(u"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), false,
              {stringInfo, varInfo});
}

std::optional<ResourceData> FindVersionResource(const Buffer& image) {
  return FindResourceData(image, kVersionType);
}

std::optional<ResourceData> FindResourceData(const Buffer& image, std::uint32_t type,
                                             std::optional<std::uint32_t> id) {
  const auto layout = archive::ReadPeLayout(image.data(), image.size());
  if (!layout || layout->DirectoryCount <= archive::kResourceDirectory) return std::nullopt;
  const std::size_t entry = layout->DirectoriesAt + 8 * archive::kResourceDirectory;
  const std::uint32_t rva = LoadLE32(image.data() + entry);
  const std::uint32_t size = LoadLE32(image.data() + entry + 4);
  const auto sectionAt = layout->FileOffset(rva, size);
  if (rva == 0 || !sectionAt || *sectionAt + size > image.size()) return std::nullopt;
  // A FormatError raised while the tree is read counts as "not found", the same as an absent
  // resource.
  try {
    const ByteReader section(image.data() + *sectionAt, size, "The resource section");
    // Down the tree: the type, then its first name (or the one asked for), then its first language.
    std::uint32_t node = 0;
    for (int level = 0; level < kTreeLevels; ++level) {
      const std::size_t named = section.U16At(node + 12, "a resource directory");
      const std::size_t numbered = section.U16At(node + 14, "a resource directory");
      std::optional<std::uint32_t> next;
      // A directory's named entries come first and its numbered ones follow directly, so one index
      // covers both. A named entry has its top bit set and cannot match a small type number. The
      // language level has no filter and takes the first entry.
      for (std::size_t k = 0; k < named + numbered && !next; ++k) {
        const std::size_t at = node + kDirectoryHeaderSize + 8 * k;
        const std::uint32_t name = section.U32At(at, "a resource entry");
        if (level == 0 && name != type) continue;
        if (level == 1 && id && name != *id) continue;
        next = section.U32At(at + 4, "a resource entry");
      }
      if (!next) return std::nullopt;
      // Inner levels lead to directories, the last to a data entry.
      if (((*next & kSubdirectoryBit) != 0) != (level + 1 < kTreeLevels)) return std::nullopt;
      node = *next & ~kSubdirectoryBit;
    }
    // Unlike the tree's offsets, the data's address is relative to the loaded image, so it needs
    // its own translation to a file position.
    const std::uint32_t dataRva = section.U32At(node, "a resource data entry");
    const std::uint32_t dataSize = section.U32At(node + 4, "a resource data entry");
    const auto dataAt = layout->FileOffset(dataRva, dataSize);
    if (!dataAt || *dataAt + dataSize > image.size()) return std::nullopt;
    // Room is the size the data entry states now. After a shorter block is written, a later search
    // finds only that block's size as room.
    return ResourceData{*dataAt, dataSize, *sectionAt + node + 4};
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

void WriteVersionResource(Buffer& image, const Buffer& block) {
  const auto found = FindVersionResource(image);
  if (!found) throw Error("the stub has no version resource to write the product's over");
  if (block.size() > found->Room)
    throw Error("the product's name, version and publisher need " + std::to_string(block.size()) +
                " bytes in the version resource, which has room for " + std::to_string(found->Room));
  std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(found->DataAt));
  // Clears what is left of the old block: with room for 1000 bytes and a block of 600, the last
  // 400 become zero.
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(found->DataAt + block.size()),
            image.begin() + static_cast<std::ptrdiff_t>(found->DataAt + found->Room), 0);
  StoreLE32(image.data() + found->SizeFieldAt, static_cast<std::uint32_t>(block.size()));
  // The headers' checksum no longer holds; zero says "none", which programs accept.
  if (const auto layout = archive::ReadPeLayout(image.data(), image.size()))
    StoreLE32(image.data() + layout->ChecksumAt, 0);
}

}  // namespace qvp::builder

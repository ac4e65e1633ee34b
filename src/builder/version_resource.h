#pragma once
// The setup's version resource: what Windows shows in the file's properties
// and in the elevation prompt. The stub carries one with room to spare, and
// the builder writes the product's own over it in place, so that the resource
// section (which the setup later edits for the uninstaller's icon) keeps its
// shape.
#include <cstdint>
#include <optional>
#include <string>

#include "base/types.h"

namespace qvp::builder {

struct VersionTexts {
  WideString ProductName;
  WideString ProductVersion;  // as written; also read as up to four numbers
  WideString CompanyName;
  WideString FileDescription;
  WideString OriginalFilename;
};

// A VS_VERSIONINFO block: the fixed part, then the texts in one US English,
// Unicode string table; empty texts are left out.
Buffer EncodeVersionInfo(const VersionTexts& texts);

// "1.2.3" reads as 1.2.3.0; each part is the number its digits start with.
std::uint64_t NumericVersion(const WideString& version);

// Where a resource of a program image lies.
struct ResourceData {
  std::size_t DataAt = 0;       // file position of its bytes
  std::size_t Room = 0;         // how many bytes it may take there
  std::size_t SizeFieldAt = 0;  // file position of its data entry's size
};
// The first resource of the type (of that numbered name, when given), in its first language.
std::optional<ResourceData> FindResourceData(const Buffer& image, std::uint32_t type,
                                             std::optional<std::uint32_t> id = std::nullopt);
std::optional<ResourceData> FindVersionResource(const Buffer& image);

// Writes block over the image's version resource. An error when the image has
// none or the block does not fit in its room.
void WriteVersionResource(Buffer& image, const Buffer& block);

}  // namespace qvp::builder

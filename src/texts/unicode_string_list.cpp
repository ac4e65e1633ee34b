/*
 * Decodes a language file's bytes into UTF-16 units first, then cuts them into lines, which
 * replace whatever the list held before.
 */
#include "texts/unicode_string_list.h"

#include "base/endian.h"
#include "base/errors.h"

namespace qvp::texts {

void TUnicodeStringList::LoadFromBuffer(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) throw Error("Cannot open file");
  Clear();
  if (size < 2) return;
  // An odd last byte is ignored: 7 bytes give 2 units.
  const std::size_t units = (size - 2) / 2;
  WideString text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(LoadLE16(data + 2 + 2 * i));

  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      lineStart = i + 1;
    } else if (text[i] == u'\r') {
      Add(text.substr(lineStart, i - lineStart));
      lineStart = i + 1;
    }
  }
  if (lineStart < text.size()) Add(text.substr(lineStart));
}

}  // namespace qvp::texts

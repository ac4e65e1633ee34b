// Code pages on the host through iconv (1252 is built in).
#include <iconv.h>

#include <cerrno>
#include <string>

#include "base/codepage.h"
#include "platform/code_pages.h"

namespace qvp::platform {
namespace {

std::optional<std::string> Convert(const char* to, const char* from, const std::string& input) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four output bytes for each input byte, plus 16 spare. Should that be too little, iconv returns
  // -1 and the conversion fails rather than giving cut text.
  std::string output(input.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  // The call moves the pointers and lowers both counts as it goes, so outLeft afterwards tells how
  // much of output is unused.
  const std::size_t rc = ::iconv(cd, &in, &inLeft, &out, &outLeft);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0 || rc != 0)
    return std::nullopt;  // rc > 0: substitutes
  // Cuts off the unused zero bytes, which would otherwise become part of the text.
  output.resize(output.size() - outLeft);
  return output;
}

std::string CharsetName(std::uint32_t codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

std::optional<AnsiString> EncodeCodePage(std::uint32_t codePage, const WideString& text) {
  if (codePage == 1252) return EncodeCp1252(text);
  // UTF-8 is the middle step in both directions, so iconv never handles UTF-16 and its byte order.
  return Convert(CharsetName(codePage).c_str(), "UTF-8", Utf16ToUtf8(text));
}

std::optional<WideString> DecodeCodePage(std::uint32_t codePage, const AnsiString& text) {
  if (codePage == 1252) return DecodeCp1252(text);
  const auto utf8 = Convert("UTF-8", CharsetName(codePage).c_str(), text);
  if (!utf8) return std::nullopt;
  return Utf8ToUtf16(*utf8);
}

bool CodePageAvailable(std::uint32_t codePage) {
  if (codePage == 1252) return true;
  // Opening a converter is the whole test; no text is converted.
  iconv_t cd = ::iconv_open("UTF-8", CharsetName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

}  // namespace qvp::platform

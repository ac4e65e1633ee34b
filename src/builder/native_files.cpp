#include "builder/native_files.h"

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/codepage.h"
#include "base/errors.h"
#include "platform/code_pages.h"

namespace qvp::builder {

namespace fs = std::filesystem;

std::optional<fs::path> CodePagePaths::ToNative(const AnsiString& path) const {
  std::optional<WideString> wide = platform::DecodeCodePage(codePage_, path);
  if (!wide) return std::nullopt;
#ifdef _WIN32
  return fs::path(std::wstring(wide->begin(), wide->end()));
#else
  // Done after decoding, since in a double-byte code page such as 932 the byte 0x5C can be the
  // second half of a character.
  for (char16_t& c : *wide)
    if (c == u'\\') c = u'/';
  return fs::path(Utf16ToUtf8(*wide));
#endif
}

std::optional<AnsiString> CodePagePaths::FromNative(const fs::path& path) const {
#ifdef _WIN32
  const std::wstring native = path.wstring();
  return platform::EncodeCodePage(codePage_, WideString(native.begin(), native.end()));
#else
  return platform::EncodeCodePage(codePage_, Utf8ToUtf16(path.string()));
#endif
}

bool NativeFileSystem::FileExists(const AnsiString& path) {
  const auto native = paths_.ToNative(path);
  std::error_code ec;
  return native && fs::is_regular_file(*native, ec);
}

bool NativeFileSystem::FolderExists(const AnsiString& path) {
  const auto native = paths_.ToNative(path);
  std::error_code ec;
  return native && fs::is_directory(*native, ec);
}

std::vector<commands::TCompilerFileSystem::Entry> NativeFileSystem::ListFolder(const AnsiString& path) {
  std::vector<Entry> entries;
  const auto native = paths_.ToNative(path);
  if (!native) return entries;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list; an error midway keeps the entries read so
  // far.
  for (fs::directory_iterator it(*native, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = paths_.FromNative(it->path().filename());
    if (!name) continue;
    // Kept apart from ec, which would end the loop: an entry of unknown type is listed as no
    // folder.
    std::error_code typeError;
    entries.push_back({*name, it->is_directory(typeError)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Names equal but for case are ordered by their exact bytes, so the result does not depend on
    // the directory's own order.
    const AnsiString la = LowerCaseCp1252(a.Name), lb = LowerCaseCp1252(b.Name);
    return la != lb ? la < lb : a.Name < b.Name;
  });
  return entries;
}

Buffer ReadNativeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError("Cannot open file", path.string());
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size < 0 || static_cast<std::uint64_t>(size) > UINT32_MAX)
    throw IoError("Cannot read file", path.string());
  Buffer data(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
    throw IoError("Cannot read file", path.string());
  return data;
}

std::string CannotWrite(const std::string& reason) { return "Cannot write (" + reason + ")"; }

void WriteNativeFile(const fs::path& path, const Buffer& bytes) {
  // The file streams leave the system's reason in errno.
  const auto reason = [] {
    return errno != 0 ? std::string(std::strerror(errno)) : std::string("no reason given");
  };
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw IoError(CannotWrite(reason()), path.string());
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw IoError(CannotWrite(reason()), path.string());
}

}  // namespace qvp::builder

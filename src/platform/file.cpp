#include "platform/file.h"

#include "base/format.h"
#include "base/text.h"
#include "platform/system.h"

namespace qvp::platform {

bool WriteWholeFile(const AnsiString& path, const void* data, std::size_t size, FileCreation creation) {
  auto file = File::Open(path, FileAccess::ReadWrite, FileShare::Exclusive, creation);
  if (!file) return false;
  if (size == 0 || file->Write(data, size) == size) return true;
  file->Close();
  RemoveFile(path);
  return false;
}

bool RemoveFileOrLink(const AnsiString& path) {
  if (IsLink(path)) return RemoveLink(path);
  return !FileExists(path) || RemoveFile(path);
}

AnsiString RandomName(const AnsiString& stem, const AnsiString& extension) {
  return stem + ZeroPaddedHex(RandomNumber(), 8) + extension;
}

std::optional<AnsiString> CreateUniqueFolder(const AnsiString& parent, const AnsiString& stem) {
  const AnsiString base = ExcludeTrailingSlash(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const AnsiString folder = base + "\\" + RandomName(stem);
    if (CreateFolder(folder)) return folder;  // fails when it exists: someone else's folder is never used
  }
  return std::nullopt;
}

}  // namespace qvp::platform

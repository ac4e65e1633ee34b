#include "platform/file.h"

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

}  // namespace qvp::platform

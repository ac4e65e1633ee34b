#include "platform/file.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "platform/system.h"

namespace qvp::platform {

bool WriteWholeFile(const AnsiString& path, const void* data, std::size_t size, FileCreation creation) {
  auto file = File::Open(path, FileAccess::ReadWrite, FileShare::Exclusive, creation);
  if (!file) return false;
  if (size == 0 || file->Write(data, size) == size) return true;
  // The exclusive handle is given up first, since a file still open counts as in use and would not
  // be removed.
  file->Close();
  RemoveFile(path);
  return false;
}

std::optional<File> WriteAndHold(const AnsiString& path, const Buffer& content) {
  if (!WriteWholeFile(path, content.data(), content.size(), FileCreation::CreateNew)) return std::nullopt;
  auto held = File::Open(path, FileAccess::Read, FileShare::ReadOnly, FileCreation::OpenExisting);
  if (!held || held->Length() != static_cast<std::int64_t>(content.size())) return std::nullopt;
  // Read back through the hold: only bytes nobody can change any more count.
  Buffer chunk(64 * 1024);
  std::size_t done = 0;
  while (done < content.size()) {
    const std::size_t want = std::min(chunk.size(), content.size() - done);
    if (held->Read(chunk.data(), want) != want ||
        !std::equal(chunk.begin(), chunk.begin() + want, content.begin() + done))
      return std::nullopt;
    done += want;
  }
  return held;
}

std::optional<FileIdentity> IdentityOf(const AnsiString& path) {
  const auto file = File::Open(path, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
  return file ? file->Identity() : std::nullopt;
}

bool RemoveFileOrLink(const AnsiString& path) {
  // The link test comes first because FileExists can look through a link and report a dangling one
  // as missing.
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
    if (CreatePrivateFolder(folder))
      return folder;  // fails when it exists: someone else's folder is never used
  }
  return std::nullopt;
}

}  // namespace qvp::platform

#include "uninstall/uninstall_list.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/errors.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "uninstall/handle_walk.h"
#include "uninstall/scrambler.h"

namespace qvp::uninstall {
namespace {

constexpr std::size_t kMaxCount = 0xFFFF;

}  // namespace

bool CaseBlindIndex::Contains(const std::vector<AnsiString>& list, const AnsiString& text) const {
  // A reallocated list has new storage, a shorter one lost entries, and one
  // assigned in place shows it in the last entry indexed.
  if (list.data() != indexedData_ || list.size() < indexedCount_ ||
      (indexedCount_ > 0 && list[indexedCount_ - 1] != lastIndexed_))
    Reset();
  for (; indexedCount_ < list.size(); ++indexedCount_) lowered_.insert(Key(list[indexedCount_]));
  indexedData_ = list.data();
  if (indexedCount_ > 0) lastIndexed_ = list[indexedCount_ - 1];
  return lowered_.count(Key(text)) != 0;
}

AnsiString CaseBlindIndex::Key(const AnsiString& text) const {
  return AsciiLowerCase(folders_ ? IncludeTrailingSlash(text) : text);
}

void CaseBlindIndex::Reset() const {
  lowered_.clear();
  lastIndexed_.clear();
  indexedData_ = nullptr;
  indexedCount_ = 0;
}

void TUninstallList::Clear() {
  Files.clear();
  RegistryEntries.clear();
  Folders.clear();
  CreatedKeys.clear();
  fileIndex_.Reset();
  registryIndex_.Reset();
  folderIndex_.Reset();
  keyIndex_.Reset();
}

bool TUninstallList::HasFile(const AnsiString& path) const { return fileIndex_.Contains(Files, path); }

bool TUninstallList::HasRegistryEntry(const AnsiString& record) const {
  return registryIndex_.Contains(RegistryEntries, record);
}

bool TUninstallList::HasFolder(const AnsiString& path) const { return folderIndex_.Contains(Folders, path); }

void TUninstallList::AddFile(const AnsiString& path) {
  if (!HasFile(path)) Files.push_back(path);
}

void TUninstallList::AddRegistryEntry(const AnsiString& record) {
  if (!HasRegistryEntry(record)) RegistryEntries.push_back(record);
}

void TUninstallList::AddFolder(const AnsiString& path) { Folders.push_back(path); }

void TUninstallList::AddCreatedKey(const AnsiString& record) {
  if (!keyIndex_.Contains(CreatedKeys, record)) CreatedKeys.push_back(record);
}

AnsiString InstallLogPath(const AnsiString& folder, const AnsiString& prefix) {
  return folder + "\\" + prefix + "install.log";
}

Buffer TUninstallList::EncodeLog() const {
  Buffer log;
  ByteWriter writer(log);
  auto count = [&writer](const std::vector<AnsiString>& list) {
    if (list.size() > kMaxCount) throw FormatError("The install log holds at most 65535 entries a list");
    writer.U16(static_cast<std::uint16_t>(list.size()));
  };
  auto texts = [&writer](const std::vector<AnsiString>& list) {
    for (const AnsiString& text : list) {
      if (text.size() > kMaxCount)
        throw FormatError("Text too long for the install log: " + text.substr(0, 40));
      writer.U16(static_cast<std::uint16_t>(text.size()));
      const AnsiString scrambled = ScrambleText(InstallLogKey(), text);
      writer.Bytes(scrambled.data(), scrambled.size());
    }
  };
  for (const auto* list : {&Files, &RegistryEntries, &Folders}) count(*list);
  for (const auto* list : {&Files, &RegistryEntries, &Folders}) texts(*list);
  if (!CreatedKeys.empty()) {
    count(CreatedKeys);
    texts(CreatedKeys);
  }
  return log;
}

bool TUninstallList::SaveLog(const AnsiString& folder, const AnsiString& prefix) const {
  const Buffer log = EncodeLog();
  const AnsiString path = InstallLogPath(folder, prefix);
  platform::RemoveFile(path);
  return platform::WriteWholeFile(path, log.data(), log.size());
}

std::optional<Buffer> ReadInstallLog(const AnsiString& path) {
  auto file = platform::File::Open(path, platform::FileAccess::Read, platform::FileShare::Shared,
                                   platform::FileCreation::OpenExisting);
  if (!file) return std::nullopt;
  const std::int64_t length = file->Length();
  // Four counts of at most 65535 texts of at most 65535 bytes bound a log's size.
  constexpr std::uint64_t kLargestLog = 8ull + 4ull * kMaxCount * (2ull + kMaxCount);
  if (length < 0 || static_cast<std::uint64_t>(length) > kLargestLog ||
      static_cast<std::uint64_t>(length) > SIZE_MAX / 2)
    throw FormatError("The install log is damaged: " + path);
  Buffer log(static_cast<std::size_t>(length));
  if (file->Read(log.data(), log.size()) != log.size()) throw IoError("Cannot read the install log", path);
  return log;
}

void TUninstallList::DecodeLog(const Buffer& log, const AnsiString& path) {
  ByteReader reader(log, "The install log " + path);
  std::uint16_t counts[3];
  for (std::uint16_t& count : counts) count = reader.U16("a list count");
  std::vector<AnsiString> lists[3];
  for (int l = 0; l < 3; ++l) {
    for (std::uint16_t i = 0; i < counts[l]; ++i)
      lists[l].push_back(UnscrambleText(InstallLogKey(), reader.Text16("an entry")));
  }
  // The created keys follow in logs that have any.
  std::vector<AnsiString> keys;
  if (reader.Remaining() > 0) {
    const std::uint16_t keyCount = reader.U16("a list count");
    for (std::uint16_t i = 0; i < keyCount; ++i)
      keys.push_back(UnscrambleText(InstallLogKey(), reader.Text16("an entry")));
  }
  Files = std::move(lists[0]);
  RegistryEntries = std::move(lists[1]);
  Folders = std::move(lists[2]);
  CreatedKeys = std::move(keys);
  fileIndex_.Reset();
  registryIndex_.Reset();
  folderIndex_.Reset();
  keyIndex_.Reset();
}

bool TUninstallList::LoadLog(const AnsiString& folder, const AnsiString& prefix) {
  const AnsiString path = InstallLogPath(folder, prefix);
  const std::optional<Buffer> log = ReadInstallLog(path);
  if (!log) return false;
  DecodeLog(*log, path);
  return true;
}

bool IsRemovablePath(const AnsiString& path) {
  const char drive = static_cast<char>(path.empty() ? 0 : path[0] | 0x20);
  if (path.size() < 3 || drive < 'a' || drive > 'z' || path[1] != ':' || path[2] != '\\') return false;
  if (path.find_first_of(":/", 2) != AnsiString::npos) return false;  // streams, and no second separator kind
  for (std::size_t pos = 3; pos < path.size();) {
    std::size_t end = path.find('\\', pos);
    if (end == AnsiString::npos) end = path.size();
    const AnsiString part = path.substr(pos, end - pos);
    if (part.empty()) {
      if (end != path.size()) return false;  // only a folder's closing backslash may leave one empty
    } else if (IsDotPart(part)) {
      return false;
    }
    pos = end + 1;
  }
  return true;
}

bool PassesThroughLink(const AnsiString& path, const AnsiString& ownFolder) {
  const AnsiString folder = ExcludeTrailingSlash(ownFolder);
  if (folder.empty() || path.size() <= folder.size() + 1 || path[folder.size()] != '\\' ||
      AsciiLowerCase(path.substr(0, folder.size())) != AsciiLowerCase(folder))
    return false;  // not below the folder: not the part an ordinary user can change
  for (std::size_t end = folder.size(); end != AnsiString::npos && end < path.size();
       end = path.find('\\', end + 1)) {
    if (platform::IsLink(path.substr(0, end))) return true;
  }
  return false;
}

std::vector<AnsiString> RemoveFiles(const std::vector<AnsiString>& paths, const AnsiString& ownFolder,
                                    const TUninstallList::ItemProgress& before,
                                    std::vector<AnsiString>* atRestart) {
  std::vector<AnsiString> refused;
  HandleWalk walk(ownFolder);
  std::uint32_t k = 0;
  // A file another program holds cannot go now; the system deletes it when
  // it next starts. Only a file in use: any other cause stays an error.
  const auto removeLater = [&](const AnsiString& path) {
    if (atRestart && platform::LastErrorIsFileInUse() && platform::RemoveAtRestart(path))
      atRestart->push_back(path);
  };
  for (const AnsiString& path : paths) {
    if (before) before(++k);
    if (!IsRemovablePath(path)) {
      refused.push_back(path);
      continue;
    }
    // Below the installation folder, where ordinary users may write, the
    // file is removed through the open folders on its way, never by path.
    if (!walk.Below(path)) {
      // A file already gone, or a folder by its name, stays as it is.
      if (!platform::RemoveFile(path)) removeLater(path);
      continue;
    }
    const platform::OpenFolder* parent = nullptr;
    AnsiString name;
    const HandleWalk::Way way = walk.Reach(path, parent, name);
    if (way == HandleWalk::Way::ThroughLink)
      refused.push_back(path);
    else if (way == HandleWalk::Way::Open && !parent->RemoveFile(name))
      removeLater(path);  // reached just now without a link on the way
  }
  return refused;
}

std::vector<AnsiString> TUninstallList::RemoveFolders(const AnsiString& ownFolder,
                                                      const ItemProgress& before) const {
  std::vector<AnsiString> refused;
  HandleWalk walk(ownFolder);
  std::uint32_t k = 0;
  for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) {
    if (before) before(++k);
    const AnsiString folder = ExcludeTrailingSlash(*it);
    if (!IsRemovablePath(*it)) {
      refused.push_back(*it);
      continue;
    }
    if (!walk.Below(folder)) {
      // The installation folder itself and folders elsewhere; a link in
      // their place goes itself, never what it points at.
      if (PassesThroughLink(folder, ownFolder))
        refused.push_back(*it);
      else if (platform::FolderExists(*it))
        platform::RemoveFolder(*it);  // only an empty folder goes
      continue;
    }
    const platform::OpenFolder* parent = nullptr;
    AnsiString name;
    const HandleWalk::Way way = walk.Reach(folder, parent, name);
    if (way == HandleWalk::Way::ThroughLink)
      refused.push_back(*it);
    else if (way == HandleWalk::Way::Open && parent->KindOf(name) == platform::OpenFolder::Kind::Folder)
      parent->RemoveFolder(name);  // only an empty folder goes
  }
  return refused;
}

void TUninstallList::RemoveRegistryValues(const ItemProgress& before) const {
  std::uint32_t k = 0;
  for (const AnsiString& record : RegistryEntries) {
    if (before) before(++k);
    DeleteRegistryValueRecord(record);
  }
}

std::vector<AnsiString> TUninstallList::RemoveCreatedKeys() const {
  std::vector<AnsiString> kept;
  for (auto it = CreatedKeys.rbegin(); it != CreatedKeys.rend(); ++it) {
    const auto fields = SplitRegistryRecord(*it);
    const platform::RegRoot root = platform::RegRootFromName(fields[0]);
    if (!platform::DeleteEmptyRegistryKey(root, fields[1]))
      kept.push_back(AnsiString(platform::RegRootName(root)) + "\\" + fields[1]);
  }
  return kept;
}

AnsiString RegistryRecord(const AnsiString& root, const AnsiString& key, const AnsiString& name,
                          const AnsiString& value) {
  return "\"" + root + "\" \"" + key + "\" \"" + name + "\" \"" + value + "\"";
}

AnsiString StripQuotes(const AnsiString& text) {
  AnsiString out;
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

void SplitFirstToken(const AnsiString& line, AnsiString& token, AnsiString& rest) {
  std::size_t begin = 0, end = line.size();
  while (begin < end && static_cast<unsigned char>(line[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(line[end - 1]) <= ' ') --end;
  const AnsiString trimmed = line.substr(begin, end - begin);
  bool quoted = false;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '"') quoted = !quoted;
    if (!quoted && (trimmed[i] == ' ' || trimmed[i] == '\t')) {
      token = StripQuotes(trimmed.substr(0, i));
      rest = trimmed.substr(i);
      return;
    }
  }
  token = StripQuotes(trimmed);
  rest.clear();
}

std::array<AnsiString, 4> SplitRegistryRecord(const AnsiString& record) {
  std::array<AnsiString, 4> fields;
  AnsiString rest = record;
  for (AnsiString& field : fields) {
    SplitFirstToken(rest, field, rest);
    if (rest.empty()) break;
  }
  return fields;
}

void DeleteRegistryValueRecord(const AnsiString& record) {
  const auto fields = SplitRegistryRecord(record);
  auto key = platform::RegistryKey::Open(platform::RegRootFromName(fields[0]), fields[1],
                                         platform::KeyAccess::Write);
  if (key) key->DeleteValue(fields[2]);
}

}  // namespace qvp::uninstall

// The host registry: keys and values kept in a text file under the host root
// (QVP_HOST_ROOT/registry.txt: "[ROOT\Key]" lines, then "=name<TAB>type<TAB>data"
// lines for its values), read before and written after every change,
// so that separate processes (a setup and its tests) see the same registry.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/codepage.h"
#include "base/text.h"
#include "platform/host/change_faults.h"
#include "platform/host/host_paths.h"

namespace qvp::platform {
namespace {

// One value line of the file with its escapes undone. The data is always text: a number in decimal
// digits, an 'r' value as "TYPE:HEX".
struct Value {
  AnsiString name;
  char type = 's';  // 's' text (UTF-8), 'd' 32-bit number, 'r' any other type
  AnsiString data;
};

struct KeyData {
  // Also marks a key as filled in: Open takes an empty path to mean that the map has only just
  // made the entry.
  AnsiString path;                     // as first written, "ROOT\Path\Sub"
  std::map<AnsiString, Value> values;  // by lower-cased name
};

using Hive = std::map<AnsiString, KeyData>;  // by lower-cased full path

std::string HiveFile() { return host::HostRoot() + "/registry.txt"; }

// Every operation holds this lock from reading the hive to writing it back,
// so that processes sharing the host root never lose each other's changes.
class HiveLock {
 public:
  // The lock sits on a file of its own because SaveHive replaces registry.txt by renaming, and a
  // lock on the replaced file would not hold back a process that opens the new one.
  HiveLock()
      : fd_(::open((host::HostRoot() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    // Waits until the holder closes its descriptor. Each HiveLock opens the file anew, so a second
    // one in the same thread would wait for the first for ever: code that holds one must not call
    // FindValue, WriteValue or another function that takes it.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  int fd_;
};

// Tabs and line ends separate the fields and lines of the file, so they must not appear raw inside
// a name, path or data. The backslash is doubled so that Unescape can tell an escape from a real
// one.
AnsiString Escape(const AnsiString& text) {
  AnsiString out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

AnsiString Unescape(const AnsiString& text) {
  AnsiString out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash with nothing after it is kept as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    // A character other than t, n or r stands for itself, which turns a doubled backslash back
    // into one.
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// A file that cannot be opened gives an empty hive, as the first getline fails. Lines of neither
// form are passed over, and so are value lines before the first key.
Hive LoadHive() {
  Hive hive;
  std::ifstream in(HiveFile(), std::ios::binary);
  std::string line;
  KeyData* current = nullptr;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      const AnsiString path = Unescape(line.substr(1, line.size() - 2));
      // The pointer stays good while more keys are added, since a std::map does not move its
      // entries.
      current = &hive[LowerCaseCp1252(path)];
      current->path = path;
    } else if (current && line.size() > 2 && line[0] == '=') {
      const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
      if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
      // Escaped text holds no raw tab, so the first two tabs are the separators. In
      // "=Path<TAB>s<TAB>abc" tab1 is 5: the name is the 4 characters from 1, the type is at 6 and
      // the data starts after tab2, at 8.
      Value v{Unescape(line.substr(1, tab1 - 1)), line[tab1 + 1], Unescape(line.substr(tab2 + 1))};
      current->values[LowerCaseCp1252(v.name)] = v;
    }
  }
  return hive;
}

// Writes the whole hive to a second file and renames it over the first, so that a failure while
// writing leaves the old registry in place.
bool SaveHive(const Hive& hive) {
  const std::string file = HiveFile();
  const std::string temp = file + ".new";
  if (!host::AllowChange(true)) return false;
  {
    // The inner block ends the stream's life, so its buffer is written out and the file closed
    // before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto& [lower, key] : hive) {
      out << '[' << Escape(key.path) << "]\n";
      for (const auto& [lowerName, v] : key.values)
        out << '=' << Escape(v.name) << '\t' << v.type << '\t' << Escape(v.data) << '\n';
    }
    if (!out) return false;
  }
  return std::rename(temp.c_str(), file.c_str()) == 0;
}

// The root's long name and the path, without a leading backslash: LocalMachine with
// "\Software\QVP" gives "HKEY_LOCAL_MACHINE\Software\QVP". An empty path gives the root's name
// alone, with no backslash in it, which is how the delete functions recognise a root.
AnsiString FullPath(RegRoot root, const AnsiString& path) {
  const AnsiString rest = ExcludeTrailingSlash(!path.empty() && path[0] == '\\' ? path.substr(1) : path);
  return rest.empty() ? AnsiString(RegRootName(root)) : AnsiString(RegRootName(root)) + "\\" + rest;
}

}  // namespace

// An open key is only its path and its rights; no file or lock stays open with it. Each operation
// looks the path up again, so once the key is deleted elsewhere its values read as missing and
// writes fail.
struct RegistryKey::State {
  AnsiString lowerPath;
  bool writable = false;
};

// Defined here because State is a complete type only in the backend, while the shared part of the
// class destroys it through this call.
void RegistryKey::Release::operator()(State* state) const noexcept { delete state; }

std::optional<RegistryKey> RegistryKey::Open(RegRoot root, const AnsiString& path, KeyAccess access) {
  HiveLock lock;
  const AnsiString full = FullPath(root, path);
  const AnsiString lower = LowerCaseCp1252(full);
  Hive hive = LoadHive();
  if (!hive.count(lower)) {
    if (access != KeyAccess::Create) return std::nullopt;
    // Like the real registry, creating a key makes its parents too.
    for (std::size_t pos = full.find('\\'); pos != AnsiString::npos; pos = full.find('\\', pos + 1)) {
      // For "HKEY_LOCAL_MACHINE\Software\QVP" the backslashes are at 18 and 27, so the root and
      // then "HKEY_LOCAL_MACHINE\Software" are made. A parent already there keeps its spelling and
      // its values.
      KeyData& parent = hive[LowerCaseCp1252(full.substr(0, pos))];
      if (parent.path.empty()) parent.path = full.substr(0, pos);
    }
    hive[lower].path = full;
    // The changed hive is a local copy, so a failed save leaves nothing to undo.
    if (!SaveHive(hive)) return std::nullopt;
  }
  return RegistryKey(new State{lower, access != KeyAccess::Read});
}

// The answer for Software comes before the file is read. "\software" has 9 characters and must
// start at the path's first backslash, so only the key right below a root matches, not one deeper
// down.
bool RegistryKeyExists(RegRoot root, const AnsiString& path) {
  HiveLock lock;
  const AnsiString lower = LowerCaseCp1252(FullPath(root, path));
  // As on Windows: Software is there on any system, and a key is there when a
  // key below it is (the hive keeps only the keys written to).
  if (lower.size() > 9 && lower.compare(lower.size() - 9, 9, "\\software") == 0 &&
      lower.find('\\') == lower.size() - 9)
    return true;
  const Hive hive = LoadHive();
  if (hive.count(lower)) return true;
  // The map is sorted, so the first entry not before "path\" is below the key if any is. The added
  // backslash keeps "...\qvp2" from counting as a key below "...\qvp".
  const auto below = hive.lower_bound(lower + "\\");
  return below != hive.end() && below->first.rfind(lower + "\\", 0) == 0;
}

bool DeleteRegistryKey(RegRoot root, const AnsiString& path) {
  HiveLock lock;
  const AnsiString lower = LowerCaseCp1252(FullPath(root, path));
  if (lower.find('\\') == AnsiString::npos) return false;  // never the whole root
  Hive hive = LoadHive();
  if (!hive.count(lower)) return false;
  // Removes the key and all paths that begin with it and a backslash in one pass; erase gives the
  // next entry, as the erased one can no longer be stepped from.
  for (auto it = hive.begin(); it != hive.end();) {
    if (it->first == lower || it->first.rfind(lower + "\\", 0) == 0)
      it = hive.erase(it);
    else
      ++it;
  }
  return SaveHive(hive);
}

bool DeleteEmptyRegistryKey(RegRoot root, const AnsiString& path) {
  HiveLock lock;
  const AnsiString lower = LowerCaseCp1252(FullPath(root, path));
  if (lower.find('\\') == AnsiString::npos) return false;  // never the whole root
  Hive hive = LoadHive();
  const auto key = hive.find(lower);
  // A key already gone counts as success here, while DeleteRegistryKey returns false for it.
  if (key == hive.end()) return true;
  if (!key->second.values.empty()) return false;
  for (const auto& [other, data] : hive)
    if (other.rfind(lower + "\\", 0) == 0) return false;
  hive.erase(key);
  return SaveHive(hive);
}

namespace {

// The value as stored, or nothing when it or its key is not there (any longer).
std::optional<Value> FindValue(const AnsiString& lowerPath, const AnsiString& name) {
  HiveLock lock;
  Hive hive = LoadHive();
  auto key = hive.find(lowerPath);
  if (key == hive.end()) return std::nullopt;
  auto value = key->second.values.find(LowerCaseCp1252(name));
  if (value == key->second.values.end()) return std::nullopt;
  // A copy, as the hive it was found in goes when the function returns.
  return value->second;
}

// Does not bring back a key deleted since it was opened; that returns false. A value of the same
// name in another letter case is replaced, with its spelling and type.
bool WriteValue(const AnsiString& lowerPath, const AnsiString& name, char type, const AnsiString& data) {
  HiveLock lock;
  Hive hive = LoadHive();
  auto key = hive.find(lowerPath);
  if (key == hive.end()) return false;
  key->second.values[LowerCaseCp1252(name)] = Value{name, type, data};
  return SaveHive(hive);
}

}  // namespace

bool RegistryKey::ValueExists(const AnsiString& name) const {
  return state_ && FindValue(state_->lowerPath, name).has_value();
}

WideString RegistryKey::ReadText(const AnsiString& name) const {
  if (!state_) return {};
  const std::optional<Value> value = FindValue(state_->lowerPath, name);
  if (!value) return {};
  // Only a value that is there can raise this; a missing one has already returned empty text.
  if (value->type != 's') throw RegistryError("Invalid data type for '" + name + "'");
  return Utf8ToUtf16(value->data);
}

AnsiString RegistryKey::ReadString(const AnsiString& name) const {
  // As the system's ANSI functions give it: a character the code page lacks reads as "?".
  WideString text = ReadText(name);
  // Each UTF-16 unit is tried on its own, so that one missing character does not lose the rest.
  // Afterwards every unit has a code, and the whole text can be encoded without a check.
  for (char16_t& c : text)
    if (!EncodeCp1252(WideString(1, c))) c = u'?';
  return *EncodeCp1252(text);
}

std::optional<std::uint32_t> RegistryKey::ReadInteger(const AnsiString& name) const {
  if (!state_) return std::nullopt;
  const std::optional<Value> value = FindValue(state_->lowerPath, name);
  if (!value) return std::nullopt;
  if (value->type != 'd') throw RegistryError("Invalid data type for '" + name + "'");
  return static_cast<std::uint32_t>(std::stoul(value->data));
}

bool RegistryKey::WriteText(const AnsiString& name, const WideString& value) {
  return state_ && state_->writable && WriteValue(state_->lowerPath, name, 's', Utf16ToUtf8(value));
}

// Passes through UTF-16 so that the file holds UTF-8 whichever function wrote the text.
bool RegistryKey::WriteString(const AnsiString& name, const AnsiString& value) {
  return WriteText(name, DecodeCp1252(value));
}

bool RegistryKey::WriteInteger(const AnsiString& name, std::uint32_t value) {
  return state_ && state_->writable && WriteValue(state_->lowerPath, name, 'd', std::to_string(value));
}

// Reads, erases and saves under one lock. A name that is not there returns false and leaves the
// file untouched.
bool RegistryKey::DeleteValue(const AnsiString& name) {
  HiveLock lock;
  if (!state_ || !state_->writable) return false;
  Hive hive = LoadHive();
  auto key = hive.find(state_->lowerPath);
  if (key == hive.end() || key->second.values.erase(LowerCaseCp1252(name)) == 0) return false;
  return SaveHive(hive);
}

namespace {

// Text ('s') and numbers ('d') as ever; any other type ('r') as its number and
// its bytes in hexadecimal, "TYPE:HEX".
StoredRegistryValue Stored(const Value& value) {
  if (value.type == 's') {
    Buffer data;
    // Adds the closing zero that the stored text lacks and puts the low byte first: "A" becomes 41
    // 00 00 00.
    for (const char16_t c : Utf8ToUtf16(value.data) + u'\0') {
      data.push_back(static_cast<std::uint8_t>(c));
      data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return {1, data};
  }
  if (value.type == 'd') {
    const auto number = static_cast<std::uint32_t>(std::stoul(value.data));
    // Low byte first: 258 becomes 02 01 00 00.
    return {4,
            {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
             static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
  }
  // The reverse of what WriteStored does for 'r': "3:0aff" gives type 3 and the bytes 0A and FF.
  const std::size_t colon = value.data.find(':');
  StoredRegistryValue stored{static_cast<std::uint32_t>(std::stoul(value.data.substr(0, colon))), {}};
  for (std::size_t i = colon + 1; i + 1 < value.data.size(); i += 2)
    stored.Data.push_back(static_cast<std::uint8_t>(std::stoul(value.data.substr(i, 2), nullptr, 16)));
  return stored;
}

}  // namespace

// Unlike ReadText and ReadInteger, takes a value of any type and so raises no error over it.
std::optional<StoredRegistryValue> RegistryKey::ReadStored(const AnsiString& name) const {
  if (!state_) return std::nullopt;
  const std::optional<Value> value = FindValue(state_->lowerPath, name);
  if (!value) return std::nullopt;
  return Stored(*value);
}

bool RegistryKey::WriteStored(const AnsiString& name, const StoredRegistryValue& value) {
  if (!state_ || !state_->writable) return false;
  // Text needs whole 16-bit units; an odd number of bytes goes on to the hexadecimal form below,
  // under its own type number.
  if (value.Type == 1 && value.Data.size() % 2 == 0) {
    // Closing zeros are taken off before storing, because Stored adds one when the value is read
    // back.
    WideString text;
    for (std::size_t i = 0; i + 1 < value.Data.size(); i += 2)
      text += static_cast<char16_t>(value.Data[i] | value.Data[i + 1] << 8);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return WriteValue(state_->lowerPath, name, 's', Utf16ToUtf8(text));
  }
  // A type 4 value of any other length is kept as hexadecimal too, so its bytes are not lost.
  if (value.Type == 4 && value.Data.size() == 4)
    return WriteValue(state_->lowerPath, name, 'd',
                      std::to_string(value.Data[0] | value.Data[1] << 8 | value.Data[2] << 16 |
                                     static_cast<std::uint32_t>(value.Data[3]) << 24));
  AnsiString text = std::to_string(value.Type) + ":";
  static const char kHex[] = "0123456789abcdef";
  for (const std::uint8_t byte : value.Data) {
    // High half first: the byte 0x0A is written as "0a".
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return WriteValue(state_->lowerPath, name, 'r', text);
}

// The names come in the order of their lower-cased forms, but spelled as last written.
std::vector<AnsiString> RegistryKey::ValueNames() const {
  std::vector<AnsiString> names;
  if (!state_) return names;
  HiveLock lock;
  const Hive hive = LoadHive();
  const auto key = hive.find(state_->lowerPath);
  if (key != hive.end())
    for (const auto& [lower, value] : key->second.values) names.push_back(value.name);
  return names;
}

std::vector<AnsiString> RegistryKey::SubKeyNames() const {
  std::vector<AnsiString> names;
  if (!state_) return names;
  HiveLock lock;
  const Hive hive = LoadHive();
  const AnsiString prefix = state_->lowerPath + "\\";
  for (auto it = hive.lower_bound(prefix); it != hive.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    // The prefix is measured on the lower-cased path but cut from the path as written, which
    // relies on lower-casing keeping the length, as it does with one byte to a character.
    const AnsiString rest = it->second.path.substr(prefix.size());
    // "QVP\Setup" gives "QVP"; with no backslash, find gives npos and the whole rest is taken.
    const AnsiString child = rest.substr(0, rest.find('\\'));
    if (names.empty() || LowerCaseCp1252(names.back()) != LowerCaseCp1252(child)) names.push_back(child);
  }
  return names;
}

}  // namespace qvp::platform

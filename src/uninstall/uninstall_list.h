#pragma once
// Everything an installation creates that its uninstaller must undo, and the
// scrambled install log that carries it from one to the other.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/types.h"

namespace qvp::uninstall {

// Letter-case-blind membership of a list of texts in constant time, where a
// search through the list would make recording 65535 files take minutes. It
// follows the list as it grows by push_back and indexes it again when the
// list was replaced, reassigned or shrank.
class CaseBlindIndex {
 public:
  // folders: "C:\\A" and "C:\\a\\" are the same entry.
  explicit CaseBlindIndex(bool folders = false) : folders_(folders) {}
  bool Contains(const std::vector<AnsiString>& list, const AnsiString& text) const;
  void Reset() const;

 private:
  AnsiString Key(const AnsiString& text) const;

  bool folders_;
  mutable std::unordered_set<AnsiString> lowered_;
  mutable AnsiString lastIndexed_;
  mutable const AnsiString* indexedData_ = nullptr;
  mutable std::size_t indexedCount_ = 0;
};

class TUninstallList {
 public:
  std::vector<AnsiString> Files;            // as the engine gives them ("$INSTDIR\..."), no duplicates
  std::vector<AnsiString> RegistryEntries;  // "root" "key" "value name" "value text", no duplicates
  std::vector<AnsiString> Folders;          // as created, outer before inner, duplicates kept
  // Registry keys the installation made ("root" "key" "" ""), outer before
  // inner, no duplicates: the uninstaller removes each that is empty by then.
  // Stored after the three lists, and only when there are any, so that
  // other logs keep their bytes.
  std::vector<AnsiString> CreatedKeys;

  void Clear();
  bool HasFile(const AnsiString& path) const;
  bool HasRegistryEntry(const AnsiString& record) const;
  // Whether the folder was recorded, with or without its trailing backslash.
  bool HasFolder(const AnsiString& path) const;
  // Stored as given: the engine contracts the path variables first.
  void AddFile(const AnsiString& path);
  void AddRegistryEntry(const AnsiString& record);
  void AddFolder(const AnsiString& path);
  void AddCreatedKey(const AnsiString& record);

  // folder + "\" + prefix + "install.log". False when the file cannot be
  // written; FormatError when a list or text is too long for the log's fields.
  bool SaveLog(const AnsiString& folder, const AnsiString& prefix) const;
  // The log's bytes as SaveLog writes them.
  Buffer EncodeLog() const;
  // Takes the lists from a log's bytes; FormatError (naming path) when they
  // run past its end, the list unchanged.
  void DecodeLog(const Buffer& log, const AnsiString& path);
  // A missing log leaves the list as it is (false). A log whose counts or
  // lengths run past its end is refused with FormatError, the list unchanged.
  bool LoadLog(const AnsiString& folder, const AnsiString& prefix);

  // The uninstaller's removal, in this order: files first to last (RemoveFiles
  // with the paths expanded by the engine), folders last to first (only empty
  // ones go), then registry values first to last. Every failure is passed
  // over. before(k) is called ahead of the k-th item (from 1).
  using ItemProgress = std::function<void(std::uint32_t k)>;
  // Returns the entries it refused to act on (see IsRemovablePath).
  std::vector<AnsiString> RemoveFolders(const AnsiString& ownFolder, const ItemProgress& before = {}) const;
  void RemoveRegistryValues(const ItemProgress& before = {}) const;
  // The created keys inner before outer, each only when it holds nothing;
  // returns the keys it left (not empty), as "ROOT\key".
  std::vector<AnsiString> RemoveCreatedKeys() const;

 private:
  CaseBlindIndex fileIndex_, registryIndex_, folderIndex_{true}, keyIndex_;
};

// A log's bytes, or nothing when there is no such file; FormatError for a
// file larger than any log, IoError when it cannot be read.
std::optional<Buffer> ReadInstallLog(const AnsiString& path);

// An absolute drive path (X:\...) without "." or ".." parts, empty parts or
// streams: all a removal may act on. The log lies where ordinary users may
// write; a relative entry would resolve against whatever folder is current.
bool IsRemovablePath(const AnsiString& path);

// A path below ownFolder that reaches its end through a link (ownFolder
// itself or a folder between): what it names could lie anywhere. Ordinary
// users may write in an installation folder and plant such links.
bool PassesThroughLink(const AnsiString& path, const AnsiString& ownFolder);

// Deletes each file that exists, in order; returns the paths it refused
// (see IsRemovablePath and PassesThroughLink). With atRestart, a file in use
// by another program is deleted when the computer restarts instead, and
// listed there.
std::vector<AnsiString> RemoveFiles(const std::vector<AnsiString>& paths, const AnsiString& ownFolder,
                                    const TUninstallList::ItemProgress& before = {},
                                    std::vector<AnsiString>* atRestart = nullptr);

AnsiString InstallLogPath(const AnsiString& folder, const AnsiString& prefix);
// The record of a registry value: four fields in double quotes, separated by spaces.
AnsiString RegistryRecord(const AnsiString& root, const AnsiString& key, const AnsiString& name,
                          const AnsiString& value);
// The first four fields of a record: each runs to the first blank outside
// double quotes, and loses its double quotes.
std::array<AnsiString, 4> SplitRegistryRecord(const AnsiString& record);
// The line trimmed of blanks and control characters, cut at its first space or
// tab outside double quotes: token (quotes removed) and the rest from there on.
void SplitFirstToken(const AnsiString& line, AnsiString& token, AnsiString& rest);
AnsiString StripQuotes(const AnsiString& text);
// Deletes the registry value a record names (root, key, value name); keys stay.
void DeleteRegistryValueRecord(const AnsiString& record);

}  // namespace qvp::uninstall

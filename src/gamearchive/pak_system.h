#pragma once
// The updater of game archives: opens one archive, loads its table, appends
// converted entries and writes table, footer and trailer anew. It never shows
// anything: what the user must be asked or told goes through the hooks the
// caller injects. An update never leaves an archive without its table: the
// bytes from the table start on are kept in memory and in a side file, and
// any failure puts them back; a side file found on opening means an earlier
// update died, and it is put back first, but only when its seal (see
// restore_seal.h) shows that this machine's update wrote it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/errors.h"
#include "base/types.h"
#include "base/user_channel.h"
#include "gamearchive/entry_table.h"
#include "gamearchive/format.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace qvp::archive {
class TPak;
}

namespace qvp::gamearchive {

// An update that cannot go on; the archive is as it was before it.
class ArchiveEnded : public Error {
 public:
  ArchiveEnded(const AnsiString& text, bool shown) : Error(text), Shown(shown) {}
  bool Shown;
};

// Where the bytes behind the table start are kept while an update runs.
AnsiString SideFilePath(const AnsiString& archivePath);

class TPakSystem {
 public:
  TPakSystem() = default;
  ~TPakSystem();
  TPakSystem(const TPakSystem&) = delete;
  TPakSystem& operator=(const TPakSystem&) = delete;

  // Where the updater asks to retry an archive it cannot open, and ends the
  // run for good (after which, when the channel returns, ArchiveEnded is
  // raised); the silent channel while none is set.
  void SetChannel(UserChannel* channel) { channel_ = channel; }
  // Where the seals of its side files are kept (gamearchive/restore_seal.h):
  // the root the product is registered under.
  void SetSealRoot(platform::RegRoot root) { sealRoot_ = root; }

  // Opens the file (asking to retry), puts back an update that died, and loads the table.
  void OpenArchive(const AnsiString& path);
  // Keeps the tail aside and truncates the file at the table start.
  void CutTable();
  // Converts and adds (or replaces) one entry; a wave that is not plain is skipped.
  void PatchEntry(const AnsiString& name, std::uint32_t unpackedSize, const Buffer& data);
  void PatchEntry(archive::TPak& setup, int index);
  // Writes table, footer and trailer and closes the file; false when that
  // failed and the archive holds what it held before (when it could not be
  // put back either, the update ends with a message that says so).
  bool SaveTable();
  // Releases the entries; an update that was not saved is undone first.
  void FreeEntries();
  // Undoes the update: the archive gets back its bytes from before CutTable.
  // False when that failed: the sealed side file then stays for the next opening.
  bool RestoreArchive();

  // Lookups ignore letter case and return the first record in table order.
  TPakSystemEntry* FindEntry(const AnsiString& name) { return table_.Find(name); }
  TPakSystemEntry& AppendEntry(TPakSystemEntry entry) { return table_.Append(std::move(entry)); }
  std::vector<const TPakSystemEntry*> Entries() const { return table_.Entries(); }
  const AnsiString& Path() const { return path_; }

  // For tests: the disk takes only this many more bytes (nothing: no limit).
  void SetWriteBudget(std::optional<std::uint64_t> bytes) { writeBudget_ = bytes; }
  // For tests: lets go of the archive as a killed process would, undoing nothing.
  void Abandon();

  bool HasPassword = false;
  bool Official = false;
  AnsiString Password;
  AnsiString ArchiveName;

 private:
  [[noreturn]] void EndUpdate(const AnsiString& text, bool shown);
  void OpenFile();
  // Closes the archive; one left unchanged gets back the read-only attribute it had.
  void CloseFile(bool unchanged);
  void RecoverDiedUpdate();
  std::size_t Write(const void* data, std::size_t size);
  void Clear();
  // Ends the update for that reason, the archive put back as it was.
  [[noreturn]] void RefuseUpdate(const AnsiString& reason);
  AnsiString TooManyEntries() const;

  UserChannel* channel_ = nullptr;
  platform::RegRoot sealRoot_ = platform::RegRoot::LocalMachine;
  AnsiString path_;
  std::optional<platform::File> file_;
  std::int64_t tableStart_ = 0;
  std::int64_t writePosition_ = 0;
  bool cut_ = false;
  Buffer savedTail_;
  TEntryTable table_;
  std::optional<std::uint64_t> writeBudget_;
  bool wasReadOnly_ = false;
  // Lower-cased stored name -> the name given, for what this update patched.
  std::unordered_map<AnsiString, AnsiString> patched_;
};

// The process's updater; its password and flag carry over from one command to the next.
TPakSystem& PakSystem();

}  // namespace qvp::gamearchive

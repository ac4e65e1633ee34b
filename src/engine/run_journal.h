#pragma once
// What an installation run changed on the machine, kept until the run has
// ended well, so that a run that is cancelled or fails can put everything
// back as it was: the files it made go, the files it replaced or deleted
// come back (moved aside into a private folder of the installation's drive,
// never written over), the folders it made go when empty, registry values get
// their old contents, the keys it made go, and the archives it patched get
// their old bytes. Programs the script ran and files put in place at the next
// restart cannot be taken back.
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/types.h"
#include "platform/registry.h"

namespace qvp::engine {

// A registry key with every value and key below it, as it stood.
struct RegistryTree {
  AnsiString Name;  // the key's own name (empty at the top)
  std::vector<std::pair<AnsiString, platform::StoredRegistryValue>> Values;
  std::vector<RegistryTree> Keys;
};

class RunJournal {
 public:
  // From now on, changes are kept; driveOf names a path on the drive whose
  // root takes the folder of what is moved aside (made when first needed).
  void Begin(const AnsiString& driveOf);
  bool Active() const { return active_; }

  // Before a file is written at path (created, or replaced whole): what
  // stands there is moved aside, or a new file noted. False when what stands
  // there can be neither moved nor copied aside (a file held open by another
  // program): it is written over and cannot be put back (noted in the run log).
  bool BeforeFileWrite(const AnsiString& path);
  // Instead of deleting a file or a folder: moves it aside, where a rollback
  // takes it from. False when it cannot be moved (the caller deletes it as
  // before, and it cannot be put back).
  bool MoveAside(const AnsiString& path);
  void FolderCreated(const AnsiString& path);
  void Renamed(const AnsiString& from, const AnsiString& to);
  // Before a value is written or deleted: its old state, once per run.
  void BeforeRegistryValue(platform::RegRoot root, const AnsiString& key, const AnsiString& name);
  void KeyCreated(platform::RegRoot root, const AnsiString& key);
  // Before a key is removed or rewritten as a whole: the key with all it holds, once per run.
  void BeforeRegistryTree(platform::RegRoot root, const AnsiString& key);
  // Before an archive is changed in place: a copy of it aside, once per run.
  // False when no copy can be made (the caller must not change it).
  bool BeforeArchiveChange(const AnsiString& path);

  // Puts everything back, the last change first; returns what could not be
  // put back (each also in the run log). The journal is ended.
  std::vector<AnsiString> RollBack();
  // The run is complete: what was moved aside goes. The journal is ended.
  void Commit();

 private:
  enum class Kind : std::uint8_t { FileCreated, FileAside, FolderCreated, Renamed, Value, KeyCreated, Tree };
  struct Change {
    Kind What = Kind::FileCreated;
    AnsiString Path;   // the file, folder or key
    AnsiString Other;  // where it was moved aside, or the name it was renamed from
    platform::RegRoot Root = platform::RegRoot::LocalMachine;
    AnsiString ValueName;
    std::optional<platform::StoredRegistryValue> OldValue;
    RegistryTree OldTree;
    bool TreeExisted = false;
  };
  static Change Record(Kind what, const AnsiString& path, const AnsiString& other = {},
                       platform::RegRoot root = platform::RegRoot::LocalMachine);
  // A new name in the aside folder; nothing when the folder cannot be made.
  std::optional<AnsiString> AsideName();
  // A value or tree of the registry on record already.
  bool Kept(Kind what, const AnsiString& key, platform::RegRoot root, const AnsiString& valueName = {}) const;
  void Forget();

  bool active_ = false;
  AnsiString drive_;
  std::optional<AnsiString> aside_;
  bool asideRefused_ = false;
  std::uint32_t asideCount_ = 0;
  std::vector<Change> changes_;
  // The files on record, lower-cased: a file written again keeps its first record.
  std::unordered_set<AnsiString> keptFiles_;
};

// Reads a key with all it holds; nothing when it is not there.
std::optional<RegistryTree> ReadRegistryTree(platform::RegRoot root, const AnsiString& key);
// Makes the key hold exactly what the tree holds.
bool WriteRegistryTree(platform::RegRoot root, const AnsiString& key, const RegistryTree& tree);

}  // namespace qvp::engine

/*
 * Records each change of a run so that RollBack can undo it, or Commit can make it final. Begin
 * starts the recording; while the journal is inactive, the recording methods note nothing. The
 * Before... methods must be called ahead of the change, since they save the old state, either as a
 * file in the aside folder or as registry data in memory. FolderCreated, Renamed and KeyCreated
 * note what has been done. All of them append to changes_, whose order matters, as RollBack walks
 * it backwards.
 */
#include "engine/run_journal.h"

#include <algorithm>

#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "platform/file.h"
#include "platform/system.h"

namespace qvp::engine {
namespace {

AnsiString KeyName(platform::RegRoot root, const AnsiString& key) {
  return AnsiString(platform::RegRootName(root)) + "\\" + key;
}

}  // namespace

RunJournal::Change RunJournal::Record(Kind what, const AnsiString& path, const AnsiString& other,
                                      platform::RegRoot root) {
  Change change;
  change.What = what;
  change.Path = path;
  change.Other = other;
  change.Root = root;
  return change;
}

namespace {

bool Exists(const AnsiString& path) {
  return platform::FileExists(path) || platform::FolderExists(path) || platform::IsLink(path);
}

}  // namespace

std::optional<RegistryTree> ReadRegistryTree(platform::RegRoot root, const AnsiString& key) {
  const std::optional<platform::RegistryKey> opened =
      platform::RegistryKey::Open(root, key, platform::KeyAccess::Read);
  if (!opened) return std::nullopt;
  RegistryTree tree;
  for (const AnsiString& name : opened->ValueNames())
    if (std::optional<platform::StoredRegistryValue> value = opened->ReadStored(name))
      tree.Values.emplace_back(name, std::move(*value));
  for (const AnsiString& child : opened->SubKeyNames())
    if (std::optional<RegistryTree> below = ReadRegistryTree(root, key + "\\" + child)) {
      // Only keys below the top get a name; WriteRegistryTree appends it to the parent's path.
      below->Name = child;
      tree.Keys.push_back(std::move(*below));
    }
  return tree;
}

bool WriteRegistryTree(platform::RegRoot root, const AnsiString& key, const RegistryTree& tree) {
  std::optional<platform::RegistryKey> opened =
      platform::RegistryKey::Open(root, key, platform::KeyAccess::Create);
  if (!opened) return false;
  bool written = true;
  // The write stands before "&& written" so that one failure does not skip the remaining values;
  // it only turns the result false. The same holds for the keys below.
  for (const auto& [name, value] : tree.Values) written = opened->WriteStored(name, value) && written;
  // Closed before going deeper, so a deep tree does not hold a key open at every level.
  opened.reset();
  for (const RegistryTree& below : tree.Keys)
    written = WriteRegistryTree(root, key + "\\" + below.Name, below) && written;
  return written;
}

void RunJournal::Begin(const AnsiString& driveOf) {
  Forget();
  active_ = true;
  // "D:\Apps\X" gives "D:\". A path without a drive letter, such as a network share, gives an
  // empty text, and AsideName then uses the temporary folder.
  drive_ = driveOf.size() >= 3 && driveOf[1] == ':' ? driveOf.substr(0, 3) : AnsiString();
}

// Drops the records only. RollBack and Commit deal with the aside folder before calling this,
// because its path is lost here.
void RunJournal::Forget() {
  active_ = false;
  aside_.reset();
  asideRefused_ = false;
  asideCount_ = 0;
  changes_.clear();
  keptFiles_.clear();
}

std::optional<AnsiString> RunJournal::AsideName() {
  // The folder is made at the first need. A refusal is remembered in asideRefused_, so later calls
  // return nothing at once instead of trying again for every file.
  if (!aside_ && !asideRefused_) {
    // On the installation's drive, so that moving a file aside is a rename;
    // a new folder of its own that only administrators may change, never a
    // name someone could have made first.
    if (!drive_.empty()) aside_ = platform::CreateUniqueFolder(ExcludeTrailingSlash(drive_), "~qvp-undo-");
    if (!aside_)
      aside_ = platform::CreateUniqueFolder(ExcludeTrailingSlash(platform::TempFolder()), "qvp-undo-");
    asideRefused_ = !aside_;
    if (aside_) diagnostics::RunLog("What this run replaces is kept in " + *aside_ + " until it ends");
  }
  if (!aside_) return std::nullopt;
  // Files are kept under the plain numbers 1, 2, 3 and so on, so two files of the same name from
  // different folders cannot collide. The original path is in the change record.
  return *aside_ + "\\" + std::to_string(++asideCount_);
}

bool RunJournal::Kept(Kind what, const AnsiString& key, platform::RegRoot root,
                      const AnsiString& valueName) const {
  const AnsiString lower = AsciiLowerCase(key);
  for (const Change& change : changes_)
    if (change.What == what && change.Root == root && AsciiLowerCase(change.Path) == lower &&
        (what != Kind::Value || AsciiLowerCase(change.ValueName) == AsciiLowerCase(valueName)))
      return true;
  return false;
}

bool RunJournal::BeforeFileWrite(const AnsiString& path) {
  if (!active_) return true;
  // A file this run wrote already: what stood there first is on record.
  if (!keptFiles_.insert(AsciiLowerCase(path)).second) return true;
  if (!platform::FileExists(path) && !platform::IsLink(path)) {
    changes_.push_back(Record(Kind::FileCreated, path));
    return true;
  }
  if (platform::FolderExists(path)) return true;  // the write fails on its own, and nothing is lost
  if (const std::optional<AnsiString> aside = AsideName()) {
    // A rename is tried first; a file that cannot be moved may still be readable enough to copy.
    // The copy leaves the original in place for the caller to write over.
    if (platform::MoveFileTo(path, *aside) || platform::CopyFileOver(path, *aside)) {
      changes_.push_back(Record(Kind::FileAside, path, *aside));
      return true;
    }
  }
  diagnostics::RunLog(
      "Cannot be put back should the run fail (it is held by another program, or nothing can be "
      "kept aside): " +
      path);
  // Nothing was recorded, so the mark set above is withdrawn and the path does not count as kept.
  keptFiles_.erase(AsciiLowerCase(path));
  return false;
}

bool RunJournal::MoveAside(const AnsiString& path) {
  if (!active_ || !Exists(path)) return false;
  const std::optional<AnsiString> aside = AsideName();
  if (!aside || !platform::MoveFileTo(path, *aside)) return false;
  changes_.push_back(Record(Kind::FileAside, path, *aside));
  // A later write to this path then needs no record of its own: rolling back the FileAside record
  // first removes whatever stands there.
  keptFiles_.insert(AsciiLowerCase(path));
  return true;
}

void RunJournal::FolderCreated(const AnsiString& path) {
  if (active_) changes_.push_back(Record(Kind::FolderCreated, ExcludeTrailingSlash(path)));
}

void RunJournal::Renamed(const AnsiString& from, const AnsiString& to) {
  // Path takes the present name and Other the earlier one, so RollBack moves from Path to Other.
  if (active_) changes_.push_back(Record(Kind::Renamed, to, from));
}

void RunJournal::BeforeRegistryValue(platform::RegRoot root, const AnsiString& key, const AnsiString& name) {
  // A tree on record for this same key already contains the value's old state.
  if (!active_ || Kept(Kind::Value, key, root, name) || Kept(Kind::Tree, key, root)) return;
  Change change = Record(Kind::Value, key, {}, root);
  change.ValueName = name;
  // OldValue stays empty when the key or the value is missing, which tells RollBack to delete the
  // value instead of restoring it.
  if (const auto opened = platform::RegistryKey::Open(root, key, platform::KeyAccess::Read))
    change.OldValue = opened->ReadStored(name);
  changes_.push_back(std::move(change));
}

void RunJournal::KeyCreated(platform::RegRoot root, const AnsiString& key) {
  if (!active_) return;
  changes_.push_back(Record(Kind::KeyCreated, key, {}, root));
}

void RunJournal::BeforeRegistryTree(platform::RegRoot root, const AnsiString& key) {
  // Value records for the key do not stand in for the tree. If a value was recorded first,
  // RollBack restores the tree as it was in between and then the older value.
  if (!active_ || Kept(Kind::Tree, key, root)) return;
  Change change = Record(Kind::Tree, key, {}, root);
  if (std::optional<RegistryTree> tree = ReadRegistryTree(root, key)) {
    change.OldTree = std::move(*tree);
    change.TreeExisted = true;
  }
  changes_.push_back(std::move(change));
}

bool RunJournal::BeforeArchiveChange(const AnsiString& path) {
  // A missing archive is refused by its own reader.
  if (!active_ || keptFiles_.count(AsciiLowerCase(path)) || !platform::FileExists(path)) return true;
  const std::optional<AnsiString> aside = AsideName();
  // A copy, not the file: the archive is patched in place.
  if (!aside || !platform::CopyFileOver(path, *aside)) {
    diagnostics::RunLog("Error: no copy of " + path +
                        " can be kept should the run fail: " + platform::LastSystemErrorMessage());
    return false;
  }
  changes_.push_back(Record(Kind::FileAside, path, *aside));
  keptFiles_.insert(AsciiLowerCase(path));
  return true;
}

std::vector<AnsiString> RunJournal::RollBack() {
  std::vector<AnsiString> left;
  const auto fail = [&](const AnsiString& what) {
    diagnostics::RunLog("Error: could not be put back: " + what);
    left.push_back(what);
  };
  // Backwards, because later changes rest on earlier ones: a file made in a new folder has to go
  // before the folder can be removed as empty. A failure is noted and the walk continues with the
  // rest.
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    const Change& c = *it;
    switch (c.What) {
      case Kind::FileCreated:
        if ((platform::FileExists(c.Path) || platform::IsLink(c.Path)) && !platform::RemoveFileOrLink(c.Path))
          fail(c.Path);
        break;
      case Kind::FileAside:
        // What the run put there has to go before the kept file can return. If it cannot be
        // removed, the kept file stays in the aside folder.
        if ((platform::FileExists(c.Path) || platform::IsLink(c.Path)) && !platform::RemoveFileOrLink(c.Path))
          fail(c.Path);
        else if (!platform::MoveFileTo(c.Other, c.Path))
          fail(c.Path + " (kept as " + c.Other + ")");
        break;
      case Kind::FolderCreated:
        if (platform::FolderExists(c.Path)) platform::RemoveFolder(c.Path);  // only an empty one goes
        break;
      case Kind::Renamed:
        if (!platform::MoveFileTo(c.Path, c.Other)) fail(c.Other + " (now " + c.Path + ")");
        break;
      case Kind::Value: {
        // Create is asked for when there is an old value, since the key itself may be gone by now.
        // With none to restore, Write is enough and does not make a missing key.
        std::optional<platform::RegistryKey> key = platform::RegistryKey::Open(
            c.Root, c.Path, c.OldValue ? platform::KeyAccess::Create : platform::KeyAccess::Write);
        // Without an old value, a key that does not open or a value already absent counts as done.
        const bool done = c.OldValue
                              ? key && key->WriteStored(c.ValueName, *c.OldValue)
                              : !key || !key->ValueExists(c.ValueName) || key->DeleteValue(c.ValueName);
        if (!done) fail(KeyName(c.Root, c.Path) + " \"" + c.ValueName + "\"");
        break;
      }
      case Kind::KeyCreated:
        platform::DeleteEmptyRegistryKey(c.Root, c.Path);  // what another program put there since stays
        break;
      case Kind::Tree:
        // Deleted first, because WriteRegistryTree only adds and overwrites: values the run added
        // would otherwise survive. When the key did not exist before, the deletion is the whole
        // rollback.
        if (platform::RegistryKeyExists(c.Root, c.Path)) platform::DeleteRegistryKey(c.Root, c.Path);
        if (c.TreeExisted && !WriteRegistryTree(c.Root, c.Path, c.OldTree)) fail(KeyName(c.Root, c.Path));
        break;
    }
  }
  // What could not be put back stays where it was kept, for a person to take.
  if (aside_ && left.empty()) DeleteFolderTree(*aside_);
  Forget();
  return left;
}

void RunJournal::Commit() {
  if (aside_) {
    // A replaced program still running holds its file: it goes at the next restart.
    for (const AnsiString& held : DeleteFolderTree(*aside_)) platform::RemoveAtRestart(held);
    // Files still held keep their folder in place, so it is put down for removal after them.
    if (platform::FolderExists(*aside_)) platform::RemoveAtRestart(*aside_);
  }
  Forget();
}

}  // namespace qvp::engine

#include "commands/vfs_commands.h"

#include <memory>

#include "base/errors.h"
#include "base/text.h"
#include "commands/compiler.h"
#include "commands/file_commands.h"
#include "diagnostics/run_log.h"
#include "engine/installed_files.h"
#include "engine/path_vars.h"
#include "engine/progress.h"
#include "engine/run_end.h"
#include "engine/run_state.h"
#include "platform/attributes.h"
#include "platform/file.h"
#include "platform/system.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"
#include "vfs/vfs_file.h"

namespace qvp::commands {
namespace {

// The archive the last vfsupdate line worked on, while it is open.
struct CurrentArchive {
  std::unique_ptr<vfs::TVFSFile> File;
  AnsiString Name;  // as the script line wrote it
  bool Saved = false;
};

CurrentArchive& Current() {
  static CurrentArchive current;
  return current;
}

WideString Wide(const AnsiString& text) { return platform::AnsiToWide(text); }

WideString Text(const engine::TSetupRun& run, std::uint16_t number) { return run.Languages.GetText(number); }

void SaveCurrent(engine::TSetupRun& run) {
  CurrentArchive& current = Current();
  engine::SetStatusText(
      run, ReplaceAll(Text(run, texts::kTextPatchingArchive), u"<%QVPNAME%>", Wide(current.Name)));
  // An opening that changed nothing writes nothing: not the header, the digest or the index.
  if (current.File->Changed()) {
    run.Journal.BeforeFileWrite(vfs::HashIndexPath(current.File->Path()));
    current.File->Save(false);
  }
  current.Saved = true;
  // The index beside an archive this installation put there is removed with it.
  const AnsiString archivePath = current.File->Path();
  const AnsiString index = vfs::HashIndexPath(archivePath);
  if (platform::FileExists(index) && engine::IsRecordedFile(run, archivePath) &&
      !engine::IsRecordedFile(run, index))
    engine::LogInstalledFile(run, index);
}

// The archive was refused or could not be written: the message goes to the
// user, the run ends after this line.
void Fail(engine::TSetupRun& run, const AnsiString& message) {
  run.Channel().Tell(message, "VFS Error");
  engine::SetFinishText(run, Text(run, texts::kTextFailure), true);
  run.ArchiveFailed = true;
  run.SetupFailed = true;
}

// Saves and closes the current archive; an archive that cannot be saved is
// reported and let go. False then.
bool CloseReporting(engine::TSetupRun& run) {
  try {
    CloseCurrentVfsArchive(run);
    return true;
  } catch (const vfs::VfsError& e) {
    Current() = {};
    Fail(run, e.what());
    return false;
  }
}

// After another error: the archive is saved if it can be, and that first error is the one told.
void CloseQuietly(engine::TSetupRun& run) {
  try {
    CloseCurrentVfsArchive(run);
  } catch (const std::exception&) {
    Current() = {};
  }
}

// Closing at the end of a run saves what the last line left open, so that
// the used-block count, the digest and the hash index are not left stale.
void CloseAtRunEnd(engine::TSetupRun& run) { CloseReporting(run); }

std::uint16_t GroupOf(const archive::TCompLine& line) {
  const auto value = ParseInteger(Wide(line.Args.back()));
  if (!value || *value < 0 || *value > 0xFFFF)
    throw ConversionError("'" + line.Args.back() + "' is not a valid group number");
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

bool HasCurrentVfsArchive() { return Current().File != nullptr; }

void CloseCurrentVfsArchive(engine::TSetupRun& run) {
  CurrentArchive& current = Current();
  if (!current.File) return;
  if (!current.Saved) SaveCurrent(run);
  current.File->Close();
  current = {};
}

void TVFSUpdateCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 2);
  if (!line) return;
  const std::uint16_t group = AppendGroupNumber(*line);
  Compiler().Files.AddSourcePath(line->Args[0], group, line->Args[1]);
  // Names are cut to 65 characters and a path without a dot goes to the
  // root: what the archive would make one, or could not read back, is refused here.
  StoredNameRule rule;
  rule.Key = [](const AnsiString& name) { return AsciiLowerCase(vfs::StoredPath(name)); };
  rule.Folders = [](const AnsiString& key) { return vfs::FolderKeys(key); };
  rule.Refusal = [](const AnsiString& name) {
    return vfs::StoredPath(name).size() > vfs::kMaxPathLength
               ? "its path is longer than the " + std::to_string(vfs::kMaxPathLength) +
                     " characters an archive can hold"
               : AnsiString();
  };
  Compiler().Files.CheckStoredNames(group, line->Args[1], rule, lineIndex);
}

void TVFSUpdateCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  // Source, archive, [save now], and the group number the builder appended.
  const archive::TCompLine* line = RunLine(run, lineIndex, 3);
  archive::TPak* pak = run.SetupArchive.get();
  if (!line || !pak) return;
  const std::uint16_t group = GroupOf(*line);
  const AnsiString name = line->Args[1];
  const bool saveNow = line->ArgCount < 4 || line->Args[2] == "1";

  const int total = pak->CountInGroup(group);
  if (total == 0) return;
  const AnsiString path = run.InstallFolderWithSlash() + name;
  if (!platform::FileExists(path)) {
    // As a missing game archive: the run's report (and its log line), and an archive error.
    Fail(run, "Error: Unable to find <" + name + ">");
    return;
  }

  if (!CloseReporting(run)) return;
  // A copy is kept until the run has ended well: a later failure puts the archive back.
  if (!run.Journal.BeforeArchiveChange(path)) {
    Fail(run, "No copy of " + name +
                  " can be kept to put it back should the installation fail (is the drive "
                  "full?); the archive was left as it was.");
    return;
  }
  engine::SetStatusText(run, ReplaceAll(Text(run, texts::kTextVfsUpdate), u"<%QVPNAME%>", Wide(name)));
  const bool wasReadOnly = platform::IsReadOnly(path);
  if (wasReadOnly) platform::ClearReadOnly(path);
  auto file = std::make_unique<vfs::TVFSFile>();
  try {
    file->Open(path, true);
  } catch (const vfs::VfsError& e) {
    if (wasReadOnly) platform::SetReadOnly(path);  // refused: left exactly as it was
    Fail(run, e.what());
    return;
  }
  Current() = {std::move(file), name, false};

  auto showCount = [&](int count) {
    WideString text = ReplaceAll(Text(run, texts::kTextItemProgress), u"<%QVPNAME%>", Wide(Current().Name));
    text = ReplaceAll(text, u"<%FNUM%>", Wide(std::to_string(count)));
    engine::SetStatusText(run, ReplaceAll(text, u"<%FTOTAL%>", Wide(std::to_string(total))));
  };
  int count = 0;
  int replaced = 0;
  int shownPercent = 0;
  showCount(0);
  try {
    pak->ForEachInGroup(group, [&](int index) {
      const int percent = static_cast<int>(static_cast<std::int64_t>(count) * 100 / total);
      const bool visible = percent > shownPercent;
      if (visible) shownPercent = percent;
      showCount(count);
      const archive::TPakFile& entry = *pak->Entry(index);
      const std::optional<Buffer> content = pak->ReadContent(index);
      // An entry that cannot be read whole is never stored in part.
      if (!content) throw vfs::VfsError("The setup's entry " + entry.Name + " cannot be read");
      if (Current().File->Tree().FindPath(vfs::StoredPath(entry.Name)) >= 0) ++replaced;
      Current().File->Tree().StoreFile(entry.Name, content->data(), content->size());
      engine::StepProgress(run, visible);
      ++count;
    });
  } catch (const vfs::VfsError& e) {
    // What was added is complete: it is saved now, or when the run ends.
    if (saveNow)
      CloseQuietly(run);
    else
      engine::SetRunEndAction(run, [&run] { CloseAtRunEnd(run); });
    Fail(run, e.what());
    return;
  } catch (...) {
    if (saveNow) CloseQuietly(run);
    throw;
  }
  const AnsiString counts =
      " (" + std::to_string(count - replaced) + " files added, " + std::to_string(replaced) + " replaced)";
  if (!saveNow) {
    engine::SetRunEndAction(run, [&run] { CloseAtRunEnd(run); });
    diagnostics::RunLog("VFS archive updated, saved at the end of the run: " + path + counts);
  } else if (CloseReporting(run)) {
    diagnostics::RunLog("VFS archive updated: " + path + counts);
  }
}

}  // namespace qvp::commands

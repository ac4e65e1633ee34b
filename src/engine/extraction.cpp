#include "engine/extraction.h"

#include <algorithm>

#include "base/errors.h"
#include "base/format.h"
#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/installed_files.h"
#include "engine/path_vars.h"
#include "engine/per_user.h"
#include "engine/progress.h"
#include "engine/run_state.h"
#include "engine/running_log.h"
#include "platform/file.h"
#include "platform/system.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

void ShowExtracting(const TSetupRun& run, const AnsiString& name) {
  const WideString text = run.Languages.GetText(texts::kTextExtractingFile);
  SetStatusText(run, ReplaceAll(text, u"<%FILENAME%>", platform::AnsiToWide(name)));
}

// Removes a file that could not be written whole, so that it never looks installed.
void Discard(platform::File& file, const AnsiString& fileName) {
  file.Close();
  platform::RemoveFile(fileName);
}

// The user decides whether a file that cannot be written is tried again; giving up fails the run.
bool RetryWrite(TSetupRun& run, const AnsiString& fileName, const AnsiString& reason) {
  if (run.Channel().AskRetry("Unable to write file:\r" + fileName + "\r\r" + reason, "Error")) return true;
  SetFinishText(run, run.Languages.GetText(texts::kTextFailure), true);
  run.SetupFailed = true;
  return false;
}

// The system's reason for the last failure, and whether it was a file in use, read before anything else runs.
void NoteFailure(AnsiString* reason, bool* inUse) {
  if (inUse) *inUse = platform::LastErrorIsFileInUse();
  if (reason) *reason = platform::LastSystemErrorMessage();
}

// A file that another program holds is replaced when the computer restarts:
// at once with nobody there to close that program; with a person, once
// Retry has not helped, if the person agrees (otherwise Retry/Cancel again).
bool ReplaceLater(const TSetupRun& run, const AnsiString& fileName, const AnsiString& reason, bool retried) {
  if (!MayActAtRestart(run)) return false;
  if (!run.Channel().Attended()) return true;
  return retried && run.Channel().AskOkCancel("This file is still in use by another program:\r" + fileName +
                                                  "\r\r" + reason +
                                                  "\r\rOK: Setup puts the new file in its place when the "
                                                  "computer restarts.\rCancel: back to Retry or Cancel.",
                                              "File in use");
}

// Streams one entry into the open file, never holding it whole; a large one
// shows its progress on the status line. False when a write fails (the file
// removed); Error when the entry is damaged.
bool StreamInto(const TSetupRun& run, platform::File& file, archive::TPak& pak, const AnsiString& fileName,
                const AnsiString& name, int index, std::uint64_t size, AnsiString* reason, bool* inUse) {
  const bool large = size >= archive::LargeEntryLimit;
  std::uint64_t written = 0;
  // Shown each time another chunk's worth has gone out: pieces of an entry in
  // blocks need not fall on the chunks' edges.
  std::uint64_t nextShown = 0;
  const auto outcome = pak.StreamEntry(index, [&](const std::uint8_t* data, std::size_t n) {
    // A person who cancels does not wait for the rest of a large file.
    if (run.Cancelled) return false;
    if (large && written >= nextShown) {
      ShowExtracting(run, name + " - " + FormatSize(written) + " / " + FormatSize(size));
      nextShown += kLargeEntryChunk;
    }
    if (file.Write(data, n) != n) return false;
    written += n;
    return true;
  });
  if (outcome == archive::TPak::StreamOutcome::SinkFailed) {
    NoteFailure(reason, inUse);  // before the clean-up can replace it
    Discard(file, fileName);
    return false;
  }
  if (outcome == archive::TPak::StreamOutcome::Damaged) {
    // A damaged entry must not stay behind as an empty or partial file reported as installed.
    Discard(file, fileName);
    throw DamagedSetupError("The setup file is damaged: cannot extract " + name);
  }
  return true;
}

}  // namespace

std::optional<AnsiString> EntryTargetPath(const AnsiString& folder, const AnsiString& name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/') return std::nullopt;  // rooted or network
  if (name.find(':') != AnsiString::npos) return std::nullopt;                           // drives and streams
  AnsiString relative = name;
  std::replace(relative.begin(), relative.end(), '/', '\\');
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    std::size_t end = relative.find('\\', pos);
    if (end == AnsiString::npos) end = relative.size();
    const AnsiString part = relative.substr(pos, end - pos);
    if (part.empty() || IsDotPart(part)) return std::nullopt;
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' ||
          c == '*')
        return std::nullopt;
    pos = end + 1;
  }
  return ExcludeTrailingSlash(folder) + "\\" + relative;
}

std::vector<AnsiString> ExtractGroup(TSetupRun& run, archive::TPak& pak, const AnsiString& folder,
                                     std::uint16_t group) {
  std::vector<AnsiString> refused;
  RecordGroupAhead(run, pak, folder, group);
  // The blocks are decoded on every core while this thread writes; leaving
  // by any way (the end, Cancel, damage) stops the decoders.
  const archive::DecodingAhead ahead(pak, group, run.Decoders);
  AnsiString ensured;  // the folder of the last file written
  int index = 0;
  for (bool found = pak.FirstIndexInGroup(group, index);; found = pak.NextIndexInGroup(group, index)) {
    const archive::TPakFile* entry = found ? pak.Entry(index) : nullptr;
    // After the last entry the status shows the text with an empty name.
    ShowExtracting(run, entry ? entry->Name : AnsiString());
    if (!entry || run.WaitWhilePausedOrCancelled()) break;
    const AnsiString name = entry->Name;
    const std::uint64_t size = entry->OrigSize;
    const std::optional<AnsiString> path = EntryTargetPath(folder, name);
    if (!path) {
      // The archive comes from outside: a name that points elsewhere is never written.
      refused.push_back(name);
      run.Channel().Tell(
          "The setup holds a file whose name points outside the installation folder; it was not "
          "installed:\r" +
              name,
          "Error");
    } else {
      // Files come folder by folder: the folders are made sure of once per
      // folder, not looked up again for every file, and again after a failure.
      const AnsiString fileFolder = FolderOf(*path);
      bool folderSound = fileFolder == ensured || ForceDirectoriesLogged(run, fileFolder);
      ensured = folderSound ? fileFolder : AnsiString();
      AnsiString reason;
      bool inUse = false, retried = false;
      std::optional<AnsiString> waiting;  // the new content, put in place at the restart
      const auto write = [&] {
        if (folderSound) return WriteEntryFile(run, pak, *path, name, index, size, &reason, &inUse);
        reason = "A folder on its way is a link; the setup writes through no link.";
        inUse = false;
        return false;
      };
      while (!write()) {
        if (run.Cancelled) return refused;  // the file begun is gone; the run puts back the rest
        if (inUse && ReplaceLater(run, *path, reason, retried)) {
          waiting = WriteEntryForRestart(run, pak, *path, name, index, size, &reason);
          if (waiting) break;
        }
        if (!RetryWrite(run, *path, reason)) return refused;
        retried = true;
        folderSound = ForceDirectoriesLogged(run, fileFolder);  // it may have gone meanwhile
        ensured = folderSound ? fileFolder : AnsiString();
      }
      // Only a file written whole is logged: the uninstaller must never remove
      // a file of someone else's that this run could not replace.
      LogInstalledFile(run, *path);
      if (waiting) {
        // Logged too: uninstalled before the restart, the waiting file must not
        // come back in the product's place afterwards.
        LogInstalledFile(run, *waiting);
        run.RestartNeeded = true;
        diagnostics::RunLog("File in use, replaced when the computer restarts: " + *path + " (from " +
                            *waiting + ")");
      } else {
        diagnostics::RunLog("File written: " + *path);
      }
      run.InstalledBytes += size;
    }
    StepProgress(run, true);
  }
  return refused;
}

bool WriteEntryFile(TSetupRun& run, archive::TPak& pak, const AnsiString& fileName, const AnsiString& name,
                    int index, std::uint64_t size, AnsiString* reason, bool* inUse) {
  // Never written through what stands under the name: a link goes itself,
  // and a file of more than one name (a second name of someone else's file)
  // loses this name first, so that the content lands in a file of its own.
  // What stood there is kept aside until the run has ended well.
  if (!ReadyNameForWrite(run, fileName)) {
    NoteFailure(reason, inUse);
    return false;
  }
  auto file = platform::File::Open(fileName, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                   platform::FileCreation::CreateAlways, platform::FileLinks::Refuse);
  if (!file) {
    NoteFailure(reason, inUse);
    return false;
  }
  return StreamInto(run, *file, pak, fileName, name, index, size, reason, inUse);
}

std::optional<AnsiString> WriteEntryForRestart(TSetupRun& run, archive::TPak& pak, const AnsiString& fileName,
                                               const AnsiString& name, int index, std::uint64_t size,
                                               AnsiString* reason) {
  const AnsiString folder = FolderOf(fileName);
  // A new name of our own, made here and now: whatever stands under a name
  // (a file, a link someone planted) is never opened, only passed over.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const AnsiString waiting = folder + "\\" + platform::RandomName("~qvp", ".tmp");
    // Only administrators may change it until the restart puts it in place:
    // the folder may be one an ordinary user can write.
    run.Journal.BeforeFileWrite(waiting);
    auto file = platform::File::CreatePrivate(waiting);
    if (!file) {
      NoteFailure(reason, nullptr);
      if (platform::FileExists(waiting) || platform::FolderExists(waiting) || platform::IsLink(waiting))
        continue;
      return std::nullopt;
    }
    if (!StreamInto(run, *file, pak, waiting, name, index, size, reason, nullptr)) return std::nullopt;
    // Registered while this run still holds the file alone: what the restart
    // puts in place is what was written, never a file swapped in between.
    const bool registered = platform::ReplaceAtRestart(waiting, fileName);
    const AnsiString why = registered ? AnsiString() : platform::LastSystemErrorMessage();
    file->Close();
    if (!registered) {
      if (reason) *reason = "It is in use, and cannot be replaced when the computer restarts either: " + why;
      platform::RemoveFile(waiting);
      return std::nullopt;
    }
    return waiting;
  }
  return std::nullopt;
}

}  // namespace qvp::engine

#pragma once
// What one run of the setup holds, in one object: the setup archive and its
// records, the uninstall list, the languages and placeholders, the engine's
// values, the flags the worker and the window share (atomic, as both threads
// touch them), and where it tells the user and shows its progress. The
// program's main (or a test) makes it and hands it to whatever works on it;
// the layers below the engine are handed the member they need. Nothing
// reaches a run through a global.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "archive/product_info.h"
#include "archive/setup_info.h"
#include "base/user_channel.h"
#include "engine/choices.h"
#include "engine/installed_product.h"
#include "engine/path_vars.h"
#include "engine/progress.h"
#include "engine/run_journal.h"
#include "engine/running_log.h"
#include "platform/threads.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {

class TSetupRun {
 public:
  TSetupRun() = default;
  TSetupRun(const TSetupRun&) = delete;
  TSetupRun& operator=(const TSetupRun&) = delete;

  archive::TSetupInfoFile SetupInfoFile;
  archive::TCompLines CompiledLines;
  archive::TProductInfo ProductInfo;
  std::unique_ptr<archive::TPak> SetupArchive;
  uninstall::TUninstallList UninstallList;
  // The installed copy of the product this run updates (an upgrade, a
  // repair or a patch), found before the first page; nothing for a new
  // installation.
  std::optional<InstalledProduct> Installed;
  // Set for a patch: the run adds to the installed product's log and keeps its uninstaller.
  bool Patch = false;
  // What the installed copy's log recorded, read once before the first page
  // when its registration vouches for it: carried into this run's log, and
  // the files of it an upgrade no longer writes removed at the end
  // (engine/installation.h). A patch needs it.
  std::optional<uninstall::TUninstallList> Previous;
  texts::TLanguages Languages;
  texts::TLanguageStrings LanguageStrings;
  EngineValues Values;
  // The components and tasks the setup offers, and which are chosen.
  TChoices Choices;

  // The index of the line being executed; jump commands assign it (the thread adds one before each step).
  std::atomic<std::int32_t> CurrentLine{-1};
  // Set by "failure": the run stops before the next line, and "execute" stops waiting.
  std::atomic<bool> SetupFailed{false};
  // Set with SetupFailed when an archive the script patches was refused or
  // could not be written: an unattended run ends with the archive-error code.
  std::atomic<bool> ArchiveFailed{false};
  // Set when a file in use is replaced or removed only when the system next
  // starts: the finish page says so, and an unattended run ends with
  // kExitRestartNeeded.
  std::atomic<bool> RestartNeeded{false};
  // Set when the application is closing: waits end.
  std::atomic<bool> ApplicationTerminating{false};
  // The bytes of the files this run extracted, for the size shown with the installed program.
  std::atomic<std::uint64_t> InstalledBytes{0};
  // The files extracted so far, for the gauge.
  std::atomic<std::uint32_t> ExtractedFiles{0};
  // How many threads decode a file group's blocks while the run's thread
  // writes its files; one: the run's thread decodes them itself.
  unsigned Decoders = platform::HardwareThreads();
  // Work a command put off to the end of the run (engine/run_end.h), under its lock.
  platform::Mutex EndActionLock;
  std::function<void()> EndAction;
  // The install log kept on disk while the installation goes on (engine/running_log.h).
  RunningLog Log;
  // What the installation changed, for putting it back should the run not end well.
  RunJournal Journal;
  // Set by the window's thread when the person cancels a run under way: the
  // run stops at the next file or line and puts the machine back.
  std::atomic<bool> Cancelled{false};
  // Set by the window's thread while it asks whether to cancel: the run
  // waits at its next file or line for the answer, writing nothing meanwhile.
  std::atomic<bool> Pausing{false};
  // Set once a run that was cancelled or failed has put the machine back.
  std::atomic<bool> RolledBack{false};

  // How the run tells and asks the person (the front end's channel); the
  // silent channel while none is set.
  void SetChannel(UserChannel* channel) { channel_ = channel; }
  UserChannel& Channel() const;
  // Where the run's progress shows (engine/progress.h); nullptr shows nothing.
  void SetProgressView(ProgressView* view) { progress_ = view; }
  ProgressView* Progress() const { return progress_; }

  // The folder this run installs into or removes from. Every source sets it
  // here: the setup's stored default, a registry value, /D=, the wizard's
  // folder field, an uninstaller's own folder. It is kept with its path
  // variables expanded, in InstallFolderForm (engine/install_folder.h).
  void SetInstallFolder(const AnsiString& folder);
  // As it is registered, logged and given to "$INSTDIR": without a closing backslash.
  const AnsiString& InstallFolder() const { return installFolder_; }
  // With one: the start of a path inside it.
  AnsiString InstallFolderWithSlash() const;
  // Waits while the person is asked whether to cancel; true when the run is to stop.
  bool WaitWhilePausedOrCancelled() const;

 private:
  AnsiString installFolder_;
  // Set by the window's thread, read by the worker's.
  std::atomic<UserChannel*> channel_{nullptr};
  std::atomic<ProgressView*> progress_{nullptr};
};

}  // namespace qvp::engine

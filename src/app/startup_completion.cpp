// The second half of start-up: install mode (compiled script, command table,
// space figures, file-name check, languages, installation folder) or
// uninstall mode (the install log), then the run itself. Until the wizard
// exists, and always when unattended, the installation or uninstallation
// runs straight away.
#include <algorithm>
#include <cctype>
#include <string>

#include "app/file_name_check.h"
#include "app/language_loader.h"
#include "app/placeholders.h"
#include "app/run_after.h"
#include "app/run_log_guard.h"
#include "app/runs.h"
#include "app/setup_channel.h"
#include "app/startup.h"
#include "app/wizard.h"
#include "archive/product_info.h"
#include "base/format.h"
#include "base/sha256.h"
#include "base/text.h"
#include "commands/choice_commands.h"
#include "commands/group_table.h"
#include "diagnostics/run_log.h"
#include "engine/install_folder.h"
#include "engine/installed_product.h"
#include "engine/path_vars.h"
#include "engine/per_user.h"
#include "engine/registered_choices.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "engine/uninstaller.h"
#include "platform/osversion.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "texts/languages.h"
#include "ui/pages/wizard_frame.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {
namespace {

bool HasInstallDirRegKeys(const archive::TSetupInfo& info) {
  for (const archive::TREGKEY& key : info.InstallDirRegKey)
    if (!key.Key.empty()) return true;
  return false;
}

AnsiString ReadInstallDirFromRegistry(const engine::TSetupRun& run, const archive::TSetupInfo& info) {
  for (const archive::TREGKEY& key : info.InstallDirRegKey) {
    if (key.Key.empty() || key.HKEY > 4) continue;
    // Where this setup would have written it (the user's keys, for one user) first.
    const char* root = platform::RegRootShortName(static_cast<platform::RegRoot>(key.HKEY));
    for (const engine::RegistryPlace& place : engine::ScriptRegistryReadPlaces(run, root, key.Path)) {
      const auto opened = platform::RegistryKey::Open(platform::RegRootFromName(place.Root), place.Key,
                                                      platform::KeyAccess::Read);
      if (!opened) continue;
      const AnsiString folder = opened->ReadString(key.Key);  // another type raises
      if (!folder.empty()) return folder;
    }
  }
  return {};
}

// A setup built for a newer Windows than this one stops before its first page.
std::optional<AnsiString> SystemTooOld(const AnsiString& minimum, const platform::OSVersionFacts& system) {
  const std::optional<archive::WindowsVersion> needed = archive::ParseWindowsVersion(minimum);
  if (!needed) return std::nullopt;  // none asked for (the builder lets no other text through)
  const archive::WindowsVersion found{system.Major, system.Minor, system.Build};
  if (found >= *needed) return std::nullopt;
  return "Error: this program needs Windows " + minimum + " or later; this computer has Windows " +
         std::to_string(found.Major) + "." + std::to_string(found.Minor) + "." + std::to_string(found.Build) +
         ".";
}

// Before a run that asks nothing (/S, /SILENT, or no desktop): the folder as
// it stands, and enough free space for it, or nothing is written.
std::optional<int> RefuseRunWithoutQuestions(engine::TSetupRun& run, StartupState& state) {
  if (const auto problem = InstallationFolderProblem(run))
    return ReportStartupFailure(run, state, "Error: the installation folder cannot be used: " + *problem,
                                "Setup Error");
  const engine::EngineValues& values = run.Values;
  if (MeasureFreeSpace(run, run.InstallFolder()) && WantsExitCodes(state.Line) &&
      values.SpaceAvailable < values.SpaceRequired)
    return ReportStartupFailure(
        run, state,
        "Error: Not enough free space on the target drive. Required: " + FormatSize(values.SpaceRequired) +
            ", available: " + values.SpaceAvailableText,
        "Error");
  return std::nullopt;
}

// How an installation that ran ended, for /S and /SILENT (a person at the
// wizard saw it: 0).
int InstallationExitCode(const engine::TSetupRun& run, const StartupState& state) {
  if (!WantsExitCodes(state.Line)) return kExitDone;
  // A run that asks nothing starts the program only when its line says so.
  if (!run.ArchiveFailed && !run.SetupFailed)
    if (const auto program = ProgramToRunAfterFinishing(run); program && program->Unattended)
      StartProgramAfterFinishing(*program);
  if (run.ArchiveFailed) return kExitStartupError;
  if (run.SetupFailed) return kExitScriptFailed;
  return run.RestartNeeded ? kExitRestartNeeded : kExitDone;
}

// The installation at once, without a window.
int RunUnattendedInstallation(engine::TSetupRun& run, StartupState& state) {
  if (const auto refused = RefuseRunWithoutQuestions(run, state)) return *refused;
  {
    engine::TSetupThread worker(run, DispatchLine);
    InstallationRun(run, worker, nullptr);
  }
  return InstallationExitCode(run, state);
}

// The product as the user knows it, and the name of the lock its setups and
// uninstaller hold while they run (the same whatever the setup's file is called).
AnsiString ProductName(const archive::TSetupInfo& info) {
  return info.SetupShortName.empty() ? info.SetupName : info.SetupShortName;
}

AnsiString RunningLockName(const archive::TSetupInfo& info) {
  const AnsiString id = platform::AnsiLowerCase(ProductName(info));
  return "qvp-running-" +
         Sha256Hex(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()).substr(0, 32);
}

// A setup that registers its product finds the copy installed already and
// updates it (an upgrade or a repair), or refuses an older version over a
// newer one; a patch needs its product installed, with a log its
// registration vouches for. Nothing is written before this.
std::optional<int> TakeInstalledCopy(engine::TSetupRun& run, StartupState& state) {
  archive::TSetupInfo& info = run.SetupInfoFile.Info;
  const archive::TProductInfo& product = run.ProductInfo;
  const bool patch = !product.PatchFor.empty();
  if (!patch && info.MakeUninstaller != 1) return std::nullopt;
  std::optional<engine::InstalledProduct> installed = engine::FindInstalledProduct(run, info.SetupShortName);
  AnsiString why;
  std::optional<uninstall::TUninstallList> log =
      installed ? engine::LoadInstalledLog(run, *installed, &why) : std::nullopt;
  if (patch) {
    if (!installed)
      return ReportStartupFailure(run, state,
                                  "Error: this is a patch for " + product.PatchFor +
                                      ", which is not installed. Install it first; nothing was changed.",
                                  "Setup Error");
    if (!log)
      return ReportStartupFailure(run, state,
                                  "Error: this patch cannot add to the install log of " + product.PatchFor +
                                      ": " + why + ". Nothing was changed.",
                                  "Setup Error");
    // The product's log and registration are the ones the patch adds to.
    info.UninstallPrefix = installed->LogPrefix;
    run.Patch = true;
    diagnostics::RunLog("A patch for " + product.PatchFor +
                        (installed->Version.empty() ? AnsiString() : " " + installed->Version) + " in " +
                        installed->Folder);
  } else {
    const engine::InstallKind kind = engine::KindOfInstallation(installed, product.Version);
    if (kind == engine::InstallKind::Downgrade && !product.AllowsDowngrade())
      return ReportStartupFailure(run, state,
                                  "Error: " + ProductName(info) + " " + installed->Version +
                                      " is installed, which is newer than this setup's version " +
                                      product.Version + ". Nothing was changed.",
                                  "Setup Error");
    if (!installed) return std::nullopt;
    diagnostics::RunLog(AnsiString("Installed already: ") + ProductName(info) +
                        (installed->Version.empty() ? AnsiString() : " " + installed->Version) + " in " +
                        installed->Folder + "; this run is " + engine::InstallKindName(kind));
    if (!log) diagnostics::RunLog("Its install log is not carried: " + why + "; its files stay as they are");
  }
  run.Installed = std::move(installed);
  run.Previous = std::move(log);
  return std::nullopt;
}

// The components and tasks: their defaults, then the earlier installation's
// choices, then the command line's. A name the setup does not offer ends the
// run before anything is written, as an unknown switch does.
std::optional<int> ApplyChoices(engine::TSetupRun& run, StartupState& state) {
  engine::TChoices& choices = run.Choices;
  engine::ApplyRegisteredChoices(run, run.SetupInfoFile.Info.SetupShortName);
  const std::pair<const std::optional<AnsiString>*, engine::ChoiceKind> lists[] = {
      {&state.Line.Components, engine::ChoiceKind::Component}, {&state.Line.Tasks, engine::ChoiceKind::Task}};
  for (const auto& [list, kind] : lists) {
    if (!*list) continue;
    const bool components = kind == engine::ChoiceKind::Component;
    const std::vector<AnsiString> unknown = choices.ChooseOnly(kind, **list);
    if (unknown.empty()) continue;
    AnsiString offered;
    for (const engine::TChoice& choice : choices.Items)
      if (choice.Kind == kind) offered += (offered.empty() ? "" : ", ") + choice.Name;
    AnsiString names;
    for (const AnsiString& name : unknown) names += (names.empty() ? "" : ", ") + name;
    // Never a box to close, with or without /S: the list comes from a
    // deployment's script, as an unknown switch does.
    SetupChannel(true).Tell(AnsiString("Error: ") + (components ? "/COMPONENTS=" : "/TASKS=") + " names " +
                                (components ? "no component" : "no task") + " of this setup: " + names +
                                "; it has " + (offered.empty() ? AnsiString("none") : offered) + ".\r\r" +
                                CommandLineUsage(),
                            "Setup Error");
    state.CommandLineRefused = true;
    return kExitStartupError;
  }
  if (!choices.Empty()) {
    run.Values.SpaceRequired = choices.SpaceRequired();
    run.Values.SpaceRequiredText = FormatSize(run.Values.SpaceRequired);
    diagnostics::RunLog("Components: " + choices.ChosenNames(engine::ChoiceKind::Component) +
                        "; tasks: " + choices.ChosenNames(engine::ChoiceKind::Task));
  }
  return std::nullopt;
}

}  // namespace

int CompleteStartup(engine::TSetupRun& run, StartupState& state) {
  archive::TSetupInfo& info = run.SetupInfoFile.Info;
  archive::TPak& pak = *run.SetupArchive;
  engine::EngineValues& values = run.Values;
  values.CDDrive = state.CDDrive;
  const bool uninstalling = info.UninstallMode == 1;

  if (info.MakeUninstaller == 1 || uninstalling) {
    if (!engine::IsValidShortName(info.SetupShortName))
      return ReportStartupFailure(
          run, state, "Error: the setup has no valid short name to register its uninstaller under",
          "Setup Error");
  }
  if (uninstalling) {
    // Read once: the bytes that are checked are the bytes that are used.
    const AnsiString logPath = uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix);
    const std::optional<Buffer> log = uninstall::ReadInstallLog(logPath);
    if (!log) return ReportStartupFailure(run, state, "Error: install log is missing", "Setup Error");
    if (!engine::InstallLogMatches(run, info.SetupShortName, *log))
      return ReportStartupFailure(
          run, state,
          "Error: the install log has been changed since the installation; nothing was "
          "removed.\rRemove the program's files by hand or install it again and then "
          "uninstall it.",
          "Setup Error");
    run.UninstallList.DecodeLog(*log, logPath);
    values.SpaceRequired = 0;
  } else {
    std::uint32_t size = 0;
    std::optional<Buffer> lines = pak.ExtractByName("CompiledLines", 0, size);
    if (!lines)
      return ReportStartupFailure(run, state, "Error: Compiled Lines Missing. Setup is corrupt",
                                  "Verification Error");
    run.CompiledLines.Lines = Decoded(archive::DecodeCompiledLines, *lines, "Record");
    if (const std::optional<Buffer> product = pak.ExtractByName(archive::kProductInfoEntry, 0, size))
      run.ProductInfo = Decoded(archive::DecodeProductInfo, *product, "The product information");
    if (const auto problem = SystemTooOld(run.ProductInfo.MinimumWindows, platform::QueryOSVersion()))
      return ReportStartupFailure(run, state, *problem, "Setup Error");
    commands::RegisterCommands(commands::CommandList());
    const std::vector<bool> groupPacked =
        commands::BuildGroupTable(run.CompiledLines, commands::CommandList());
    values.SpaceRequired = commands::ComputeSpaceRequired(pak, groupPacked);
    run.Choices = commands::ReadChoices(run.CompiledLines, commands::CommandList(), pak, groupPacked);
  }
  values.SpaceRequiredText = FormatSize(values.SpaceRequired);
  engine::LoadSpecialFolders(run);

  if (!uninstalling && !state.ExternalArchive) {
    const AnsiString expected = platform::AnsiLowerCase(FileNamePart(info.SetupExeName));
    const AnsiString found = FileNamePart(state.ExecutablePath);
    if (!SameSetupFileName(platform::AnsiLowerCase(found), expected))
      return ReportStartupFailure(run, state,
                                  "Error: Setup`s filename has been renamed\r\rExpected: \r" +
                                      info.SetupExeName + "\r\r" + "Found: " + "\r" + found,
                                  "Error");
  }

  LoadArchiveLanguages(pak, run.Languages, state.SystemLanguage);
  RegisterPlaceholders(run);
  // The person's choice wins; an uninstaller without one speaks as the installation did.
  int namedLanguage = -1;
  if (state.Line.Language) {
    namedLanguage = FindNamedLanguage(run.Languages, *state.Line.Language);
    if (namedLanguage < 0)
      return ReportStartupFailure(run, state,
                                  "Error: /LANG=" + *state.Line.Language +
                                      " names no language of this setup; it has " +
                                      DescribeLanguages(run.Languages) + ".\r\r" + CommandLineUsage(),
                                  "Setup Error");
    run.Languages.CurrentIndex = namedLanguage;
    values.LanguageSelectionText = run.Languages.Language(namedLanguage).Name;
    values.LanguageSelection = platform::WideToAnsi(values.LanguageSelectionText);
  } else if (uninstalling) {
    if (const auto registered = engine::RegisteredLanguage(run, info.SetupShortName))
      if (const int found = run.Languages.FindLanguage(*registered); found >= 0)
        run.Languages.CurrentIndex = found;
  }
  if (!uninstalling)
    if (const auto refused = ApplyChoices(run, state)) return *refused;
  if (run.Languages.CurrentIndex < run.Languages.Count())
    diagnostics::RunLog("Language: " + DescribeLanguage(run.Languages.Language(run.Languages.CurrentIndex)));

  // A patch is known by the product it patches: its lock, log and registration.
  if (!uninstalling && !run.ProductInfo.PatchFor.empty()) info.SetupShortName = run.ProductInfo.PatchFor;
  // One setup or uninstaller of a product at a time: a second one would
  // write into the same folder, log and registration as the first.
  const std::optional<platform::RunningLock> running =
      platform::RunningLock::Take(RunningLockName(info), !engine::ForThisUserOnly(run));
  if (!running) {
    run.Channel().Tell(
        "A setup or the uninstaller of " + ProductName(info) +
            " is running already. Let it finish, then start this one again; nothing was changed.",
        "Setup");
    return WantsExitCodes(state.Line) ? kExitAlreadyRunning : kExitDone;
  }

  // The folder as it was given, before its path variables were expanded.
  AnsiString givenFolder = info.InstallDir;
  if (!uninstalling) {
    if (const auto refused = TakeInstalledCopy(run, state)) return *refused;
    // The stored default, once the values of its path variables are known.
    run.SetInstallFolder(info.InstallDir);
    if (HasInstallDirRegKeys(info)) {
      const AnsiString found = ReadInstallDirFromRegistry(run, info);
      // A value anyone may have written does not choose a folder the rule refuses.
      if (const auto problem = found.empty() ? std::nullopt : engine::InstallFolderProblem(run, found))
        diagnostics::RunLog("The installation folder in the registry is passed over: " + *problem);
      else if (!found.empty())
        run.SetInstallFolder(givenFolder = found);
    }
    // An installed copy is updated where it lies.
    if (run.Installed) run.SetInstallFolder(givenFolder = run.Installed->Folder);
    if (state.Line.InstallDir) {
      run.SetInstallFolder(givenFolder = *state.Line.InstallDir);  // the user's choice wins
      if (const auto problem = engine::InstallFolderProblem(run, run.InstallFolder()))
        return ReportStartupFailure(run, state, "Error: /D= cannot be used: " + *problem, "Setup Error");
    }
    if (givenFolder.empty())
      return ReportStartupFailure(run, state, "Error: Registry Key Not Found. Please Install Software",
                                  "Error");
  }
  if (diagnostics::RunLogging()) {
    if (const auto named =
            ProductFileNamedByLog(run, diagnostics::RunLogPath(), diagnostics::RunLogFinalPath(),
                                  diagnostics::RunLogIdentity(), state.ExecutablePath, uninstalling)) {
      diagnostics::RefuseRunLog();
      return ReportStartupFailure(run, state,
                                  "Error: the log file \"" + diagnostics::RunLogPath() +
                                      "\" is the product's " + *named +
                                      "; nothing was written to it. Name another file with /LOG=.",
                                  "Setup Error");
    }
    diagnostics::AcceptRunLog();
  }
  if (state.VerifyFailed) return kExitStartupError;
  // A person at a desktop walks through the wizard; unattended runs (and a
  // system without a desktop) run at once.
  // /SILENT needs no pages: a setup without any runs as with /S.
  std::uint32_t pagesSize = 0;
  const bool windowless = state.Line.Silent && !pak.ExtractByName("Pages.txt", 0, pagesSize);
  if (!state.Line.Unattended && !windowless) {
    // The free space of a folder given with its drive is known before the
    // pages are built (one given through path variables is measured by the
    // folder page).
    const bool givenWithDrive =
        !givenFolder.empty() && std::isalpha(static_cast<unsigned char>(givenFolder[0]));
    if (!uninstalling && givenWithDrive) MeasureFreeSpace(run, run.InstallFolder());
    if (state.Line.Silent && !uninstalling)
      if (const auto refused = RefuseRunWithoutQuestions(run, state)) return *refused;
    if (const std::unique_ptr<ui::WizardFrame> frame = ui::CreateWizardWindow()) {
      const WizardEnd end = RunWizard(run, *frame, {namedLanguage, state.Line.Silent, state.Line.NoCancel});
      if (end == WizardEnd::NoPages) return kExitStartupError;
      // The uninstaller and then its folder go once this program has ended: the finaliser's work.
      if (end == WizardEnd::Uninstalled) engine::RunFinaliser(run, pak);
      if (!state.Line.Silent) return kExitDone;
      if (!uninstalling) return InstallationExitCode(run, state);
      if (end != WizardEnd::Uninstalled) return kExitScriptFailed;
      return run.RestartNeeded ? kExitRestartNeeded : kExitDone;
    }
  }
  if (!uninstalling) return RunUnattendedInstallation(run, state);
  if (!UninstallationRun(run, nullptr)) return WantsExitCodes(state.Line) ? kExitScriptFailed : kExitDone;
  engine::RunFinaliser(run, pak);
  return WantsExitCodes(state.Line) && run.RestartNeeded ? kExitRestartNeeded : kExitDone;
}

}  // namespace qvp::app

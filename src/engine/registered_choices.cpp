#include "engine/registered_choices.h"

#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/choices.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

bool Names(const std::vector<AnsiString>& names, const AnsiString& name) {
  for (const AnsiString& n : names)
    if (AsciiLowerCase(n) == AsciiLowerCase(name)) return true;
  return false;
}

// A value of another type than the text this program writes reads as none.
AnsiString ReadText(const platform::RegistryKey& key, const char* name) {
  try {
    return key.ValueExists(name) ? key.ReadString(name) : AnsiString();
  } catch (const platform::RegistryError&) {
    return {};
  }
}

}  // namespace

bool RecordChoices(const TSetupRun& run, platform::RegistryKey& key) {
  const TChoices& choices = run.Choices;
  if (choices.Empty()) return true;
  return key.WriteString(kChosenComponentsValue, choices.ChosenNames(ChoiceKind::Component)) &&
         key.WriteString(kChosenTasksValue, choices.ChosenNames(ChoiceKind::Task)) &&
         key.WriteString(kOfferedChoicesValue, choices.AllNames());
}

void ApplyRegisteredChoices(TSetupRun& run, const AnsiString& shortName) {
  if (run.Choices.Empty() || !IsValidShortName(shortName)) return;
  const std::optional<platform::RegistryKey> key =
      OpenRegistration(run, shortName, platform::KeyAccess::Read);
  if (!key || !key->ValueExists(kOfferedChoicesValue)) return;
  const std::vector<AnsiString> offered = SplitChoiceList(ReadText(*key, kOfferedChoicesValue));
  const std::vector<AnsiString> chosen =
      SplitChoiceList(ReadText(*key, kChosenComponentsValue) + "," + ReadText(*key, kChosenTasksValue));
  for (TChoice& choice : run.Choices.Items)
    if (Names(offered, choice.Name)) choice.Chosen = choice.Fixed || Names(chosen, choice.Name);
  diagnostics::RunLog("The earlier installation's choices: components " +
                      run.Choices.ChosenNames(ChoiceKind::Component) + "; tasks " +
                      run.Choices.ChosenNames(ChoiceKind::Task));
}

void CarryEarlierInstallation(TSetupRun& run) {
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  if (run.Choices.Empty() || info.MakeUninstaller != 1 || !IsValidShortName(info.SetupShortName)) return;
  {
    const std::optional<platform::RegistryKey> key =
        OpenRegistration(run, info.SetupShortName, platform::KeyAccess::Read);
    // Only a log its registration vouches for: the folder may be writable by anyone.
    if (!key || !key->ValueExists(kInstallLogDigestValue) || key->ValueExists(kInstallIncompleteValue))
      return;
  }
  const AnsiString path = uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix);
  try {
    const std::optional<Buffer> log = uninstall::ReadInstallLog(path);
    if (!log || !InstallLogMatches(run, info.SetupShortName, *log)) return;
    uninstall::TUninstallList earlier;
    earlier.DecodeLog(*log, path);
    run.UninstallList = std::move(earlier);
  } catch (const std::exception&) {
    return;  // a log that cannot be read is the end of the run's to deal with, as without choices
  }
  diagnostics::RunLog("The earlier installation's log is kept for the uninstaller: " + path);
}

}  // namespace qvp::engine

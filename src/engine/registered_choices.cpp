/*
 * Carries the chosen components and tasks from one installation to the next through the product's
 * registration key. RecordChoices writes three name lists while the key is being registered;
 * ApplyRegisteredChoices later reads them back and overrides the defaults in run.Choices.
 */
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
  // The list of offered names doubles as the sign that choices were recorded at all; without it
  // the defaults stand.
  if (!key || !key->ValueExists(kOfferedChoicesValue)) return;
  const std::vector<AnsiString> offered = SplitChoiceList(ReadRegisteredText(*key, kOfferedChoicesValue));
  const std::vector<AnsiString> chosen = SplitChoiceList(ReadRegisteredText(*key, kChosenComponentsValue) +
                                                         "," + ReadRegisteredText(*key, kChosenTasksValue));
  // With "a,b" offered and "a" chosen, a is switched on and b off, unless b is Fixed, which stays
  // on. A choice c missing from the offered list is not touched.
  for (TChoice& choice : run.Choices.Items)
    if (Names(offered, choice.Name)) choice.Chosen = choice.Fixed || Names(chosen, choice.Name);
  diagnostics::RunLog("The earlier installation's choices: components " +
                      run.Choices.ChosenNames(ChoiceKind::Component) + "; tasks " +
                      run.Choices.ChosenNames(ChoiceKind::Task));
}

}  // namespace qvp::engine

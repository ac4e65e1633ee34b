#include "app/placeholders.h"

#include "engine/path_vars.h"
#include "engine/run_state.h"
#include "platform/system.h"
#include "texts/languages.h"

namespace qvp::app {

void RegisterPlaceholders(engine::TSetupRun& run) {
  texts::TLanguageStrings& strings = run.LanguageStrings;
  // Bound to the values, not copied: the texts follow them as they change.
  auto bind = [](const AnsiString* value) { return [value] { return platform::AnsiToWide(*value); }; };
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  strings.AddPlaceholder(u"<%SETUPTITLE%>", bind(&info.SetupName));
  strings.AddPlaceholder(u"<%SETUPSHORTTITLE%>", bind(&info.SetupShortName));
  strings.AddPlaceholder(u"<%CHANGELOG%>", bind(&info.Changelog));
  strings.AddPlaceholder(u"<%SPACEREQ%>", bind(&run.Values.SpaceRequiredText));
  strings.AddPlaceholder(u"<%SPACEAVA%>", bind(&run.Values.SpaceAvailableText));
  strings.AddPlaceholder(u"<%LICENSE%>", bind(&run.Values.LicenseEntry));
}

}  // namespace qvp::app

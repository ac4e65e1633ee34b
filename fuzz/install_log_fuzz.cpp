// Fuzz target: any bytes as an install log. Loading ends with the three lists
// or an error, and whatever loads is saved and loaded back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/errors.h"
#include "platform/file.h"
#include "platform/system.h"
#include "uninstall/uninstall_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  static const AnsiString folder = [] {
    AnsiString temp = platform::TempFolder();
    if (!temp.empty() && temp.back() == '\\') temp.pop_back();
    return temp;
  }();
  if (!platform::WriteWholeFile(uninstall::InstallLogPath(folder, "qvp-fuzz-"), data, size)) return 0;
  uninstall::TUninstallList list;
  try {
    if (!list.LoadLog(folder, "qvp-fuzz-")) return 0;
  } catch (const Error&) {
    return 0;
  }
  for (const AnsiString& record : list.RegistryEntries) uninstall::SplitRegistryRecord(record);

  uninstall::TUninstallList again;
  if (!list.SaveLog(folder, "qvp-fuzz-again-") || !again.LoadLog(folder, "qvp-fuzz-again-")) std::abort();
  if (again.Files != list.Files || again.RegistryEntries != list.RegistryEntries ||
      again.Folders != list.Folders)
    std::abort();
  return 0;
}

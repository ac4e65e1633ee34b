#include "engine/install_folder.h"

#include "base/text.h"
#include "platform/shell.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in any folder, with any extension.
bool IsDeviceName(const AnsiString& part) {
  const AnsiString stem = AsciiLowerCase(part.substr(0, part.find('.')));
  AnsiString trimmed = stem;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  for (const char* name : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (trimmed == name) return true;
  return trimmed.size() == 4 && (trimmed.rfind("com", 0) == 0 || trimmed.rfind("lpt", 0) == 0) &&
         trimmed[3] >= '1' && trimmed[3] <= '9';
}

}  // namespace

std::optional<AnsiString> InstallFolderProblem(const AnsiString& folder) {
  AnsiString path = ExcludeTrailingSlash(folder);
  if (path.size() == 2) path += "\\";
  if (!uninstall::IsRemovablePath(path))
    return "\"" + folder +
           "\" is not a full path on a drive (such as C:\\Games\\Product) without \".\" or \"..\" parts";
  for (std::size_t pos = 3; pos < path.size();) {
    std::size_t end = path.find('\\', pos);
    if (end == AnsiString::npos) end = path.size();
    if (IsDeviceName(path.substr(pos, end - pos))) return "\"" + folder + "\" names a device";
    pos = end + 1;
  }
  if (path.size() <= 3) return "\"" + folder + "\" is the root of a drive";
  using platform::SpecialFolder;
  for (const SpecialFolder system :
       {SpecialFolder::Windows, SpecialFolder::System, SpecialFolder::ProgramFiles,
        SpecialFolder::ProgramData, SpecialFolder::Profiles}) {
    const AnsiString root = ExcludeTrailingSlash(platform::SpecialFolderPath(system));
    if (!root.empty() && AsciiLowerCase(root) == AsciiLowerCase(path))
      return "\"" + folder + "\" is a folder of the system itself";
  }
  return std::nullopt;
}

}  // namespace qvp::engine

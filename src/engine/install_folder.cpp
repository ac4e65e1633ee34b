#include "engine/install_folder.h"

#include <vector>

#include "base/text.h"
#include "engine/per_user.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "platform/shell.h"
#include "platform/system.h"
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
  // COM1-9 and LPT1-9, and with the superscript digits of code page 1252 (\xB9, \xB2, \xB3).
  const auto digit = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= '1' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
  };
  return trimmed.size() == 4 && (trimmed.rfind("com", 0) == 0 || trimmed.rfind("lpt", 0) == 0) &&
         digit(trimmed[3]);
}

// The path as the system resolves it: its deepest part that exists through
// that part's final path (short names, substituted drives, links and letter
// case resolved by the system), the parts not made yet as given.
AnsiString ResolvedPath(const AnsiString& path) {
  AnsiString existing = path, rest;
  while (true) {
    if (const std::optional<AnsiString> final = platform::FinalPathOf(existing))
      return ExcludeTrailingSlash(*final) + rest;
    const std::size_t cut = ExcludeTrailingSlash(existing).rfind('\\');
    if (cut == AnsiString::npos || existing.size() <= 3) return path;
    rest = existing.substr(cut) + rest;
    existing = existing.substr(0, cut);
    if (existing.size() == 2) existing += "\\";
  }
}

// A folder every user shares that has no folder constant of its own: Public
// (C:\Users\Public), the parent of the shared documents.
AnsiString PublicFolder() {
  const AnsiString documents = platform::SpecialFolderPath(platform::SpecialFolder::CommonDocuments);
  const std::size_t cut = documents.rfind('\\');
  return cut == AnsiString::npos || cut < 3 ? AnsiString() : documents.substr(0, cut);
}

}  // namespace

AnsiString InstallFolderForm(AnsiString folder) {
  for (char& c : folder)
    if (c == '/') c = '\\';
  // A folder picked in a tree and a name typed after it meet at a doubled backslash.
  for (std::size_t at = folder.find("\\\\", 1); at != AnsiString::npos; at = folder.find("\\\\", at))
    folder.erase(at, 1);
  folder = ExcludeTrailingSlash(folder);
  return folder.size() == 2 ? folder + "\\" : folder;  // "C:" is the drive's root, not its current folder
}

bool SameInstallFolder(const AnsiString& a, const AnsiString& b) {
  const auto form = [](const AnsiString& path) {
    AnsiString full = ExcludeTrailingSlash(path);
    if (full.size() == 2) full += "\\";
    return AsciiLowerCase(ExcludeTrailingSlash(ResolvedPath(platform::FullPathName(full))));
  };
  return form(a) == form(b);
}

std::optional<AnsiString> InstallFolderProblem(const TSetupRun& run, const AnsiString& folder) {
  AnsiString path = ExcludeTrailingSlash(folder);
  if (path.size() == 2) path += "\\";
  if (!uninstall::IsRemovablePath(path))
    return "\"" + folder +
           "\" is not a full path on a drive (such as C:\\Games\\Product) without \".\" or \"..\" parts";
  for (std::size_t pos = 3; pos < path.size();) {
    std::size_t end = path.find('\\', pos);
    if (end == AnsiString::npos) end = path.size();
    const AnsiString part = path.substr(pos, end - pos);
    if (IsDeviceName(part)) return "\"" + folder + "\" names a device";
    // Looked at as characters, not bytes: in a double-byte code page the
    // second byte of a character (ポ is 0x83 0x7C in Shift-JIS) may be "|".
    for (const char16_t c : platform::AnsiToWide(part))
      if (c < 32 || WideString(u"<>\"|?*").find(c) != WideString::npos)
        return "\"" + folder +
               "\" holds a character no folder name can (< > \" | ? * or a control character)";
    // The system's limit for one name: a longer one fails only once the folders before it are made.
    if (part.size() > 255) return "\"" + folder + "\" has a name longer than 255 characters";
    // The system drops a closing dot or blank: "Windows." is Windows.
    if (!part.empty() && (part.back() == '.' || part.back() == ' '))
      return "\"" + folder + "\" has a name that ends in a dot or a blank";
    // The uninstaller never passes through a link below a drive: files installed through one could never go.
    if (platform::IsLink(path.substr(0, end))) return "\"" + folder + "\" is reached through a link";
    pos = end + 1;
  }
  if (path.size() <= 3) return "\"" + folder + "\" is the root of a drive";
  // A product is updated where it is: installed elsewhere too, its uninstaller
  // would know only one of the two.
  if (run.Installed && !SameInstallFolder(run.Installed->Folder, path))
    return run.Installed->ShortName + " is installed in \"" + run.Installed->Folder +
           "\"; this setup updates it there. To install it into another folder, uninstall it first";
  // Other spellings of a folder (a short name, a substituted drive, a linked
  // folder above it) are compared as the system resolves them, the folders
  // of the system likewise.
  const AnsiString resolved =
      AsciiLowerCase(ExcludeTrailingSlash(ResolvedPath(platform::FullPathName(path))));
  const auto forms = [](const AnsiString& root) {
    std::vector<AnsiString> both{AsciiLowerCase(ExcludeTrailingSlash(root))};
    if (const std::optional<AnsiString> final = root.empty() ? std::nullopt : platform::FinalPathOf(root))
      both.push_back(AsciiLowerCase(ExcludeTrailingSlash(*final)));
    return both;
  };
  auto same = [&](const AnsiString& root) {
    for (const AnsiString& lower : forms(root))
      if (!lower.empty() && (lower == AsciiLowerCase(path) || lower == resolved)) return true;
    return false;
  };
  auto below = [&](const AnsiString& root) {
    for (const AnsiString& form : forms(root)) {
      const AnsiString lower = form + "\\";
      if (lower.size() > 1 && (AsciiLowerCase(path).rfind(lower, 0) == 0 || resolved.rfind(lower, 0) == 0))
        return true;
    }
    return false;
  };
  using platform::SpecialFolder;
  const AnsiString windows = platform::SpecialFolderPath(SpecialFolder::Windows);
  if (same(windows) || below(windows)) return "\"" + folder + "\" is a folder of the system itself";
  for (const SpecialFolder system :
       {SpecialFolder::System, SpecialFolder::SystemX86, SpecialFolder::ProgramFiles,
        SpecialFolder::ProgramFilesX86, SpecialFolder::ProgramFiles64, SpecialFolder::ProgramData,
        SpecialFolder::Profiles})
    if (same(platform::SpecialFolderPath(system)))
      return "\"" + folder + "\" is a folder of the system itself";
  // A setup for one user runs with that user's rights: it would stop half-way in a folder all users share.
  if (ForThisUserOnly(run))
    for (const AnsiString& shared : {platform::SpecialFolderPath(SpecialFolder::ProgramFiles),
                                     platform::SpecialFolderPath(SpecialFolder::ProgramFilesX86),
                                     platform::SpecialFolderPath(SpecialFolder::ProgramFiles64),
                                     platform::SpecialFolderPath(SpecialFolder::ProgramData), PublicFolder()})
      if (!shared.empty() && (same(shared) || below(shared)))
        return "\"" + folder +
               "\" lies in a folder all users share; this setup installs for you alone, "
               "into a folder of your own";
  return std::nullopt;
}

}  // namespace qvp::engine

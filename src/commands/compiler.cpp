#include "commands/compiler.h"

#include <unordered_map>

#include "base/codepage.h"
#include "base/text.h"

namespace qvp::commands {
namespace {

bool EndsWithSeparator(const AnsiString& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// Lower-cased, with "/" read as "\": how two build-machine paths are compared.
AnsiString ComparablePath(const AnsiString& path) {
  AnsiString out = LowerCaseCp1252(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace

// Group 0 exists from the start and has no name; higher ones appear when EnsureGroup is asked for
// them.
void TCompilerFileList::Reset() {
  Groups.assign(1, TGroup{});
  TotalFiles = 0;
  GroupCounter = 0;
  RegistrySourceCounter = 0;
}

void TCompilerFileList::EnsureGroup(std::uint16_t number, const AnsiString& name) {
  if (number < Groups.size()) return;  // an existing group keeps its name
  // Numbers skipped on the way become unnamed groups: asking for 3 when only group 0 exists also
  // creates 1 and 2. An unnamed group is never matched with another.
  Groups.resize(static_cast<std::size_t>(number) + 1);
  Groups[number].Name = LowerCaseCp1252(name);
}

// Gives the lowest other group with the same name, or number itself when there is none: if only
// groups 1 and 3 share a name, files for 3 go to 1.
std::uint16_t TCompilerFileList::FindSameNamedGroup(std::uint16_t number) const {
  if (Groups.size() <= 1 || number >= Groups.size() || Groups[number].Name.empty()) return number;
  for (std::size_t g = 1; g < Groups.size(); ++g) {
    if (g == number || Groups[g].Name.empty()) continue;
    if (Groups[g].Name == Groups[number].Name) return static_cast<std::uint16_t>(g);
  }
  return number;
}

std::optional<TCompilerFileList::Position> TCompilerFileList::FindReplaceable(const AnsiString& archiveName,
                                                                              std::uint16_t number) const {
  if (number >= Groups.size() || Groups[number].Name.empty()) return std::nullopt;
  const AnsiString wanted = LowerCaseCp1252(archiveName);
  for (std::size_t g = 1; g < Groups.size(); ++g) {
    // The group's own files are not searched, so a name repeated inside it is not replaced here;
    // CheckStoredNames can report it.
    if (g == number || Groups[g].Name != Groups[number].Name) continue;
    const auto& files = Groups[g].Files;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (LowerCaseCp1252(files[i].ArchiveName) == wanted) return Position{static_cast<std::uint16_t>(g), i};
  }
  return std::nullopt;
}

void TCompilerFileList::AddSourceFile(const AnsiString& source, const AnsiString& archiveName,
                                      std::uint16_t number) {
  // A source that does not exist is skipped without an error.
  if (!owner_.FileSystem || !owner_.FileSystem->FileExists(source)) return;
  owner_.Progress("Adding To List " + archiveName + " Current Count: " + std::to_string(TotalFiles));
  if (number != 0) {
    if (const auto found = FindReplaceable(archiveName, number)) {
      // The entry keeps its group and place, and TotalFiles stays the same because nothing is
      // added.
      TFile& file = Groups[found->Group].Files[found->Index];
      file.SourcePath = source;
      file.ArchiveName = archiveName;
      owner_.Notice("Replacing Previous Instance of " + archiveName);
      return;
    }
  }
  EnsureGroup(number, "");
  const std::uint16_t target = FindSameNamedGroup(number);
  Groups[target].Files.push_back(TFile{source, archiveName, target});
  ++TotalFiles;
}

void TCompilerFileList::AddSourcePath(const AnsiString& path, std::uint16_t number, const AnsiString& name) {
  // Comes before any look at the disk, so the group exists even when the path leads to nothing.
  EnsureGroup(number, name);
  if (!owner_.FileSystem) return;
  const AnsiString full = owner_.ScriptFolder.empty() ? path : owner_.ScriptFolder + "\\" + path;
  if (owner_.FileSystem->FolderExists(full)) {
    // Entry names are appended to the folder as written: only a folder that ends
    // with a separator is scanned, anything else would name its siblings.
    if (EndsWithSeparator(full)) ScanFolder(full, number);
  } else if (owner_.FileSystem->FileExists(full)) {
    AddSourceFile(full, FileNamePart(full), number);
  }
}

// Walks the tree level by level with a growing list instead of recursion. The icon.ico in the
// folder of the chosen pages is left out.
void TCompilerFileList::ScanFolder(const AnsiString& root, std::uint16_t number) {
  const archive::TSetupInfo& info = owner_.SetupInfo.Info;
  const AnsiString setIcon = ComparablePath(owner_.LayoutsFolder + info.PagesName +
                                            (EndsWithSeparator(info.PagesName) ? "" : "\\") + "icon.ico");
  std::vector<AnsiString> folders{root};
  for (std::size_t next = 0; next < folders.size(); ++next) {
    // A copy, because push_back below may move the strings in the list.
    const AnsiString folder = folders[next];
    for (const TCompilerFileSystem::Entry& entry : owner_.FileSystem->ListFolder(folder)) {
      // Following these two would lead back into folders already listed, without end.
      if (entry.Name == "." || entry.Name == "..") continue;
      const AnsiString path = folder + entry.Name;
      if (entry.IsFolder) {
        folders.push_back(path + "\\");
      } else if (ComparablePath(path) != setIcon) {
        // The entry's name is the path below root: with root "C:\Game\", the file
        // "C:\Game\maps\a.dat" becomes "maps\a.dat".
        AddSourceFile(path, path.substr(root.size()), number);
      }
    }
  }
}

void TCompilerFileList::CheckStoredNames(std::uint16_t number, const AnsiString& archiveName,
                                         const StoredNameRule& rule, std::int32_t lineIndex) {
  // The same lookup as in AddSourceFile, so the check reads the group that received the files.
  const std::uint16_t target = FindSameNamedGroup(number);
  if (target >= Groups.size()) return;
  // Stored name to the first file that takes it, and folder to the first file that needs it. The
  // pointers refer to names inside Groups, so no file may be added during the loop.
  std::unordered_map<AnsiString, const AnsiString*> files;
  std::unordered_map<AnsiString, const AnsiString*> folders;
  auto quoted = [](const AnsiString& text) { return "\"" + text + "\""; };
  for (const TFile& file : Groups[target].Files) {
    const AnsiString& name = file.ArchiveName;
    AnsiString problem = rule.Refusal ? rule.Refusal(name) : AnsiString();
    if (!problem.empty()) problem = quoted(name) + " cannot be stored in " + archiveName + ": " + problem;
    // Key is called without a test and must be set; Refusal and Folders may be left empty.
    const AnsiString key = problem.empty() ? rule.Key(name) : AnsiString();
    const std::vector<AnsiString> above =
        problem.empty() && rule.Folders ? rule.Folders(key) : std::vector<AnsiString>{};
    if (problem.empty()) {
      if (const auto other = files.find(key); other != files.end())
        problem = quoted(*other->second) + " and " + quoted(name) + " would both be stored as " +
                  quoted(key) + " in " + archiveName;
      else if (const auto holder = folders.find(key); holder != folders.end())
        problem = quoted(name) + " would be stored in " + archiveName +
                  " in place of the folder that holds " + quoted(*holder->second);
    }
    // Catches a file stored earlier where this one needs a folder. The folders lookup above
    // catches the reverse order, so the result does not depend on which file came first.
    for (const AnsiString& folder : above)
      if (const auto other = files.find(folder); problem.empty() && other != files.end())
        problem = quoted(name) + " needs a folder in " + archiveName + " where " + quoted(*other->second) +
                  " is stored";
    // Only the first problem is reported, as the compiler holds a single error.
    if (!problem.empty()) {
      owner_.Error.Message = problem;
      owner_.Error.Line = lineIndex;
      return;
    }
    files.try_emplace(key, &name);
    for (const AnsiString& folder : above) folders.try_emplace(folder, &name);
  }
}

void TCompiler::Reset() {
  ScriptFolder.clear();
  ChangelogSource.clear();
  LicenseSource.clear();
  SetupInfo.Info = archive::TSetupInfo{};
  Lines.Lines.clear();
  Files.Reset();
  Error = TCompilerError{};
}

TCompiler& Compiler() {
  static TCompiler compiler;
  return compiler;
}

}  // namespace qvp::commands

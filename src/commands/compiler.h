#pragma once
// The builder's state: the setup information and compiled lines being built,
// the file list that gathers source files into numbered groups, and the error
// a command reports. Every CompileProcess works on the one TCompiler.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "archive/comp_lines.h"
#include "archive/setup_info.h"
#include "base/types.h"

namespace qvp::commands {

struct TCompilerError {
  AnsiString Message;
  std::int32_t Line = -1;
  bool IsSet() const { return !Message.empty(); }
};

struct TFile {
  AnsiString SourcePath;   // on the build machine
  AnsiString ArchiveName;  // the entry's name, subfolders separated by backslashes
  std::uint16_t Group = 0;
};

struct TGroup {
  AnsiString Name;  // lower-cased; empty for groups of "file" lines and group 0
  std::vector<TFile> Files;
};

// The build machine's files, as the compiler sees them: paths are 8-bit text
// whose folders are separated by "\" or "/".
class TCompilerFileSystem {
 public:
  struct Entry {
    AnsiString Name;
    bool IsFolder = false;
  };
  virtual ~TCompilerFileSystem() = default;
  virtual bool FileExists(const AnsiString& path) = 0;
  virtual bool FolderExists(const AnsiString& path) = 0;
  // The entries of a folder, in a fixed order (builds must be reproducible).
  virtual std::vector<Entry> ListFolder(const AnsiString& path) = 0;
};

class TCompiler;

// How the archive a group is patched into stores an entry's name.
struct StoredNameRule {
  // Names with one key become one entry.
  std::function<AnsiString(const AnsiString&)> Key;
  // Why a name cannot be stored so that it reads back; empty when it can.
  std::function<AnsiString(const AnsiString&)> Refusal;
  // The keys of the folders a key lies in (none: the archive has no folders).
  std::function<std::vector<AnsiString>(const AnsiString&)> Folders;
};

class TCompilerFileList {
 public:
  explicit TCompilerFileList(TCompiler& owner) : owner_(owner) { Reset(); }

  void Reset();
  void EnsureGroup(std::uint16_t number, const AnsiString& name);
  std::uint16_t FindSameNamedGroup(std::uint16_t number) const;
  struct Position {
    std::uint16_t Group;
    std::size_t Index;
  };
  std::optional<Position> FindReplaceable(const AnsiString& archiveName, std::uint16_t number) const;
  void AddSourceFile(const AnsiString& source, const AnsiString& archiveName, std::uint16_t number);
  void AddSourcePath(const AnsiString& path, std::uint16_t number, const AnsiString& name);
  // Sets the compiler's error, on this line, for the first entry of the
  // group the archive would refuse or make one with another.
  void CheckStoredNames(std::uint16_t number, const AnsiString& archiveName, const StoredNameRule& rule,
                        std::int32_t lineIndex);

  std::vector<TGroup> Groups;
  std::int32_t TotalFiles = 0;
  std::uint16_t GroupCounter = 0;
  std::uint16_t RegistrySourceCounter = 0;

 private:
  void ScanFolder(const AnsiString& root, std::uint16_t number);
  TCompiler& owner_;
};

class TCompiler {
 public:
  TCompiler() : Files(*this) {}

  void Notice(const AnsiString& text) const {
    if (OnNotice) OnNotice(text);
  }
  void Progress(const AnsiString& text) const {
    if (OnProgress) OnProgress(text);
  }
  // Back to the state at creation; the file system stays.
  void Reset();

  std::function<void(const AnsiString&)> OnNotice;
  std::function<void(const AnsiString&)> OnProgress;
  AnsiString ScriptFolder;     // relative source paths are read from here; empty = none
  AnsiString ChangelogSource;  // the change log's file as the builder reads it
  AnsiString LicenseSource;    // the license's file as the builder reads it
  AnsiString LanguagesFolder;  // the builder's "languages" folder, ending in a separator
  AnsiString LayoutsFolder;    // the builder's "layout" folder, ending in a separator
  archive::TSetupInfoFile SetupInfo;
  archive::TCompLines Lines;
  TCompilerFileList Files;
  TCompilerError Error;
  TCompilerFileSystem* FileSystem = nullptr;
};

// The process's compiler.
TCompiler& Compiler();

}  // namespace qvp::commands

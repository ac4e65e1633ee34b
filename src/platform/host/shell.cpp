// The host's shell: documents "opened" as a line on stderr, special folders
// below the host root, shortcut files as small text files, programs started
// with posix_spawn.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file.h"
#include "platform/host/host_paths.h"
#include "platform/shell.h"

// Handed to each program StartProgram starts, so variables set in this process, such as the one
// RunningLock::Take sets, reach it.
extern char** environ;

namespace qvp::platform {
namespace {

constexpr char kLinkMark[] = "[QvpShellLink]";

// Looks after one child process by its id. Once waitpid has reported the end, the system may give
// the id to another process, so ended_ keeps it from being asked about again.
class HostProgram : public StartedProgram {
 public:
  explicit HostProgram(pid_t pid) : pid_(pid) {}
  ~HostProgram() override {
    // Collects the child if it has ended, without waiting; a program still running is left to run.
    if (!ended_) ::waitpid(pid_, nullptr, WNOHANG);
  }
  bool HasProcess() const override { return true; }
  bool WaitFor(std::uint32_t timeoutMs) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_) {
      // With WNOHANG waitpid returns 0 while the child runs and its id once it has ended.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ended_ = true;
        break;
      }
      // Tested after the child is asked, so a timeout of 0 still looks once.
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ended_;
  }

 private:
  pid_t pid_;
  bool ended_ = false;
};

// Parameters split at blanks outside double quotes, the quotes removed.
std::vector<std::string> SplitParameters(const AnsiString& text) {
  std::vector<std::string> words;
  std::string word;
  // any says that a word has begun, even an empty one: -a "b c" "" gives three words, the last of
  // them empty, while a run of blanks adds none.
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      // A quote does not end a word: a"b c"d is the one word ab cd.
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  // The last word has no blank after it to end it; an unclosed quote runs to the end of the text.
  if (any) words.push_back(word);
  return words;
}

}  // namespace

bool ShellOpenMaximised(const AnsiString& path) {
  std::fprintf(stderr, "[open] %s\n", path.c_str());
  return true;
}

// The host has no COM to start or end.
ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

// The folders are given as Windows paths; functions that touch the disk turn them into host paths
// with host::MapPath.
AnsiString SpecialFolderPath(SpecialFolder folder) {
  switch (folder) {
    case SpecialFolder::ProgramFiles:
      return "C:\\Program Files";
    case SpecialFolder::Programs:
      return "C:\\Users\\qvp\\Start Menu\\Programs";
    case SpecialFolder::Desktop:
      return "C:\\Users\\qvp\\Desktop";
    case SpecialFolder::Windows:
      return "C:\\Windows";
    case SpecialFolder::System:
      return "C:\\Windows\\System32";
    case SpecialFolder::ProgramData:
      return "C:\\ProgramData";
    case SpecialFolder::Profiles:
      return "C:\\Users";
    case SpecialFolder::ProgramFilesX86:
      return "C:\\Program Files (x86)";
    case SpecialFolder::ProgramFiles64:
      return "C:\\Program Files";
    case SpecialFolder::SystemX86:
      return "C:\\Windows\\SysWOW64";
    case SpecialFolder::LocalAppData:
      return "C:\\Users\\qvp\\AppData\\Local";
    case SpecialFolder::AppData:
      return "C:\\Users\\qvp\\AppData\\Roaming";
    case SpecialFolder::Documents:
      return "C:\\Users\\qvp\\Documents";
    case SpecialFolder::CommonDocuments:
      return "C:\\Users\\Public\\Documents";
    case SpecialFolder::CommonDesktop:
      return "C:\\Users\\Public\\Desktop";
    case SpecialFolder::CommonPrograms:
      return "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    case SpecialFolder::CommonFiles:
    case SpecialFolder::CommonFiles64:
      return "C:\\Program Files\\Common Files";
    case SpecialFolder::CommonFilesX86:
      return "C:\\Program Files (x86)\\Common Files";
  }
  return {};
}

// One "Name=value" line for each field, as LoadShellLink reads them. The icon lines are left out
// without an icon, since the IconFile line is what sets HasIcon on loading.
bool SaveShellLink(const AnsiString& linkFile, const ShellLink& link) {
  std::ostringstream text;
  text << kLinkMark << "\nTarget=" << link.Target << "\nArguments=" << link.Arguments
       << "\nWorkingFolder=" << link.WorkingFolder << "\nShowCommand=" << link.ShowCommand << "\n";
  if (link.HasIcon) text << "IconFile=" << link.IconFile << "\nIconIndex=" << link.IconIndex << "\n";
  const std::string data = text.str();
  return WriteWholeFile(linkFile, data.data(), data.size());
}

std::optional<ShellLink> LoadShellLink(const AnsiString& linkFile) {
  std::ifstream in(host::MapPath(linkFile));
  std::string line;
  // A file that is missing, empty or without the mark on its first line is no shortcut.
  if (!std::getline(in, line) || line != kLinkMark) return std::nullopt;
  ShellLink link;
  while (std::getline(in, line)) {
    // Splits at the first "=" only, so "Arguments=/D=1" keeps "/D=1" as its value.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "Target") link.Target = value;
    if (name == "Arguments") link.Arguments = value;
    if (name == "WorkingFolder") link.WorkingFolder = value;
    if (name == "ShowCommand") link.ShowCommand = std::stoi(value);
    if (name == "IconFile") {
      link.HasIcon = true;
      link.IconFile = value;
    }
    if (name == "IconIndex") link.IconIndex = std::stoi(value);
  }
  return link;
}

std::unique_ptr<StartedProgram> StartProgram(const AnsiString& file, const AnsiString* parameters) {
  const std::string program = host::MapPath(file);
  if (::access(program.c_str(), X_OK) != 0) return nullptr;  // documents have no program here
  std::vector<std::string> words = parameters ? SplitParameters(*parameters) : std::vector<std::string>();
  // The first argument is the program's own path, by custom. The cast is needed because
  // posix_spawn takes char* but leaves the strings unchanged.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  // These pointers lead into words, which must not change before the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so anything but 0 means that no program was
  // started.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return nullptr;
  return std::make_unique<HostProgram>(pid);
}

bool StartProgramForUser(const AnsiString& file, const AnsiString& parameters) {
  // The object returned is destroyed at once, which does not stop the program.
  return StartProgram(file, &parameters) != nullptr;  // the host has one user's rights
}

}  // namespace qvp::platform

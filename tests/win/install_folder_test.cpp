// A setup for one user never installs into a folder all users share, by
// whatever name the folder is given: a short name, a drive substituted for
// it, or Public, which has no folder constant of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine/install_folder.h"
#include "engine/run_state.h"
#include "platform/shell.h"

namespace qvp::engine {
namespace {

AnsiString ShortName(const AnsiString& path) {
  char buffer[MAX_PATH] = {};
  const DWORD n = ::GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? AnsiString(buffer, n) : AnsiString();
}

// A drive letter nobody uses, mapped to the folder until the end of the scope.
class SubstitutedDrive {
 public:
  explicit SubstitutedDrive(const AnsiString& folder) {
    const DWORD used = ::GetLogicalDrives();
    for (char letter = 'P'; letter <= 'Y'; ++letter)
      if (!(used & (1u << (letter - 'A')))) {
        device_ = AnsiString(1, letter) + ":";
        if (!::DefineDosDeviceA(0, device_.c_str(), folder.c_str())) device_.clear();
        break;
      }
  }
  ~SubstitutedDrive() {
    if (!device_.empty()) ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, device_.c_str(), nullptr);
  }
  const AnsiString& Device() const { return device_; }

 private:
  AnsiString device_;
};

TEST(InstallFolder, ASetupForOneUserRefusesEveryNameOfASharedFolder) {
  TSetupRun run;
  run.SetupInfoFile.Info.PerUser = 1;
  using platform::SpecialFolder;
  const AnsiString programFiles = platform::SpecialFolderPath(SpecialFolder::ProgramFiles);
  const AnsiString documents = platform::SpecialFolderPath(SpecialFolder::CommonDocuments);
  const AnsiString shortName = ShortName(programFiles);
  ASSERT_FALSE(shortName.empty());
  const SubstitutedDrive drive(programFiles);
  ASSERT_FALSE(drive.Device().empty()) << "no drive letter could be mapped";
  const struct {
    const char* what;
    AnsiString folder;
  } refused[] = {
      {"plain", programFiles + "\\PU"},
      {"short name, folder not made yet", shortName + "\\PU\\Deeper"},
      {"substituted drive", drive.Device() + "\\PU"},
      {"Public", documents.substr(0, documents.rfind('\\')) + "\\PU"},
  };
  for (const auto& c : refused) {
    const std::optional<AnsiString> problem = InstallFolderProblem(run, c.folder);
    ASSERT_TRUE(problem) << c.what << ": " << c.folder;
    EXPECT_NE(problem->find("lies in a folder all users share"), AnsiString::npos)
        << c.what << ": " << *problem;
  }
  const AnsiString own = platform::SpecialFolderPath(SpecialFolder::LocalAppData) + "\\Programs\\PU";
  EXPECT_FALSE(InstallFolderProblem(run, own)) << "the user's own folder is taken";
}

}  // namespace
}  // namespace qvp::engine

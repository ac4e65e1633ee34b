// Walks a setup's wizard and then its uninstaller's, page by page, the way a
// person would, saving a PNG of every page: what ./run demo shows.
// Usage: wizard_walk SETUP TARGET-FOLDER OUTPUT-FOLDER [LANGUAGES-FOLDER]
// With the languages folder, the welcome page is also shown in each language
// there, named with /LANG=.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "texts/languages.h"
#include "win/wizard_driver.h"

namespace {

using qvp::test::WizardDriver;

// Each byte becomes one wide character, with no code page conversion, so the text must be plain
// ASCII to come through unchanged.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// Number of failed checks so far. A failed check does not stop the walk, so one run can report
// several; main turns any count above zero into exit code 1.
int failures = 0;
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "wizard_walk: %s\n", what);
    ++failures;
  }
}

// Every file below folder, relative to it.
void ListFiles(const std::wstring& folder, const std::wstring& prefix) {
  // The prefix carries the path already walked: a file b.txt in a subfolder a is reached with the
  // prefix "a\" and printed as a\b.txt. A folder prints no line of its own, so an empty one leaves
  // no trace in the list.
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  // A folder that cannot be opened lists nothing and is not counted as a failure. There is no
  // search handle to close here.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    // Both entries carry the directory attribute, so without this line the recursion would enter
    // the same folder again and climb into its parent.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(folder + L"\\" + name, prefix + name + L"\\");
    else
      std::printf("  %ls%ls\n", prefix.c_str(), name.c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

void Shot(const WizardDriver& wizard, const std::string& folder, const char* name) {
  const std::string path = folder + "\\" + name;
  Check(wizard.Screenshot(path), ("cannot save " + path).c_str());
  std::printf("  %s\n", name);
}

// The welcome page in every language of the folder, each in a PNG of its own.
void WelcomeInEveryLanguage(const std::wstring& setup, const std::string& languagesFolder,
                            const std::string& folder) {
  std::printf("the welcome page in every shipped language:\n");
  for (const auto& item : std::filesystem::directory_iterator(languagesFolder)) {
    // The file name without its extension serves three times: as the value of /LANG=, in the PNG's
    // name and in the failure messages.
    if (item.path().extension() != ".wri") continue;
    const std::string name = item.path().stem().string();
    std::ifstream in(item.path(), std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    // A new table for each file holds just that one language, which is why index 0 selects it.
    qvp::texts::TLanguages languages;
    languages.AddLanguage(file.data(), file.size());
    languages.CurrentIndex = 0;
    const qvp::WideString next = languages.GetText(qvp::texts::kTextNext);
    // Declared inside the loop, so each language gets its own run of the setup and its driver is
    // destroyed before the next one starts.
    WizardDriver wizard(L"\"" + setup + L"\" /LANG=" + Wide(name.c_str()));
    if (!wizard.Found()) {
      Check(false, ("no wizard window in " + name).c_str());
      continue;
    }
    // The expected caption comes from the language file itself, so a new language needs no change
    // here.
    Check(
        wizard.WaitFor(
            [&] { return WizardDriver::Text(wizard.ButtonAt(2)) == std::wstring(next.begin(), next.end()); },
            5000),
        ("Next does not read the text of " + name).c_str());
    Shot(wizard, folder, ("setup-welcome-" + name + ".png").c_str());
    // Cancel brings up a question, and only after Yes is the exit code read. A cancelled setup is
    // expected to end with 0 too.
    wizard.Press(wizard.ButtonAt(3));
    Check(wizard.Answer(IDYES), "no question on Cancel");
    Check(wizard.ExitCode() == 0, "the setup did not end with exit code 0");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program's name, so 4 means three arguments and 5 adds the languages folder.
  // Wrong usage returns 2, apart from the 1 of a failed walk.
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: wizard_walk SETUP TARGET-FOLDER OUTPUT-FOLDER [LANGUAGES-FOLDER]\n");
    return 2;
  }
  const std::string out = argv[3];
  const std::wstring target = Wide(argv[2]);
  std::printf("the setup's pages, saved in %s:\n", out.c_str());
  {
    // The inner block destroys this driver before the installed files are listed and the
    // uninstaller starts.
    WizardDriver wizard(L"\"" + Wide(argv[1]) + L"\" /D=" + target);
    if (!wizard.Found()) return std::fprintf(stderr, "wizard_walk: no wizard window\n"), 1;
    // Both handles are fetched once and used on every page, so the walk relies on the wizard
    // keeping the same two button windows and changing only their text.
    HWND next = wizard.ButtonAt(2), cancel = wizard.ButtonAt(3);
    Shot(wizard, out, "setup-1-welcome.png");
    // German from the language menu, opened with a click; English again by the keys alone.
    Check(wizard.ChooseLanguageByMenu(1), "the language menu does not open on a click");
    Check(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"&Weiter >"; }, 5000), "no German");
    Shot(wizard, out, "setup-2-welcome-german.png");
    Check(wizard.ChooseLanguageByKeys(0), "the language menu does not open from the keyboard");
    Check(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"&Next >"; }, 5000), "no English");
    wizard.Press(next);
    Check(wizard.WaitFor([&] { return wizard.Button(L"I accept the agreement") != nullptr; }),
          "no license page");
    Shot(wizard, out, "setup-2-license.png");
    wizard.Press(wizard.Button(L"I accept the agreement"));
    // Next has to be enabled by the acceptance before it is pressed.
    Check(wizard.WaitFor([&] { return WizardDriver::Enabled(next); }, 5000), "Next waits after \"I accept\"");
    wizard.Press(next);
    // The accept button must be gone as well, which tells this page from the license page before
    // it.
    Check(wizard.WaitFor([&] {
      return WizardDriver::Shown(wizard.Control(L"RICHEDIT50W")) && !wizard.Button(L"I accept the agreement");
    }),
          "no change log");
    Shot(wizard, out, "setup-3-changes.png");
    wizard.Press(next);
    Check(wizard.WaitFor([&] { return wizard.Button(L"Deutsch") != nullptr; }), "no language page");
    Shot(wizard, out, "setup-4-language.png");
    wizard.Press(next);
    Check(wizard.WaitFor([&] { return WizardDriver::Shown(wizard.Control(L"Edit")); }), "no folder page");
    Shot(wizard, out, "setup-5-folder.png");
    wizard.Press(next);
    Check(wizard.WaitFor([&] { return wizard.Button(L"Read-me") != nullptr; }), "no components page");
    Shot(wizard, out, "setup-9-components.png");
    wizard.Press(next);
    Check(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"Install"; }), "no ready page");
    Shot(wizard, out, "setup-6-ready.png");
    wizard.Press(next);
    // On the last page the Cancel button reads Finish, so pressing cancel here closes a completed
    // setup.
    Check(wizard.WaitFor([&] { return WizardDriver::Text(cancel) == L"Finish"; }), "no finish page");
    Shot(wizard, out, "setup-7-finish.png");
    wizard.Press(cancel);
    Check(wizard.ExitCode() == 0, "the setup did not end with exit code 0");
  }
  std::printf("what the wizard installed in %ls:\n", target.c_str());
  ListFiles(target, L"");
  std::printf("the uninstaller's pages:\n");
  {
    // The uninstaller is the one the walk above has just installed, so this part depends on that
    // installation having succeeded.
    WizardDriver wizard(L"\"" + target + L"\\Demo_Uninstall.exe\"");
    if (!wizard.Found()) return std::fprintf(stderr, "wizard_walk: no uninstaller window\n"), 1;
    HWND next = wizard.ButtonAt(2), cancel = wizard.ButtonAt(3);
    Shot(wizard, out, "uninstall-1-confirm.png");
    wizard.Press(next);
    Check(wizard.WaitFor([&] { return WizardDriver::Text(cancel) == L"Finish"; }), "no finish page");
    Shot(wizard, out, "uninstall-2-finish.png");
    wizard.Press(cancel);
    Check(wizard.ExitCode() == 0, "the uninstaller did not end with exit code 0");
  }
  // The finaliser removes the uninstaller and the folder once the wizard has closed.
  for (unsigned i = 0;
       i < 100 * WizardDriver::TimeScale() && ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
       ++i)
    ::Sleep(100);
  Check(::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES,
        "the installation folder is still there");
  // Printed only when every check so far has passed, not merely when the folder is gone.
  if (failures == 0) std::printf("%ls is gone: nothing is left\n", target.c_str());
  // These runs are cancelled on the welcome page, after the folder check, and their failures still
  // count in the exit code.
  if (argc == 5) WelcomeInEveryLanguage(Wide(argv[1]), argv[4], out);
  return failures == 0 ? 0 : 1;
}

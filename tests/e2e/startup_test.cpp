// The setup program itself, started as a child process on setups the tests
// assemble: what it says on stderr under /S, its exit code, and the error log
// it leaves in the temporary folder.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "archive/block_writer.h"
#include "archive/comp_lines.h"
#include "archive/crc32.h"
#include "archive/pak.h"
#include "archive/product_info.h"
#include "archive/setup_info.h"
#include "base/endian.h"
#include "base/errors.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"
#include "support/setup_builder.h"

namespace qvp {
namespace {

using test::SetupEntry;

// The installation folders the setups below create (a run makes its folder
// even when it installs nothing), removed once the tests have run, while the
// machine they were made on is still there.
class Targets : public ::testing::Environment {
 public:
  // Only hands out a path and records it; nothing is created here. A test can therefore take the
  // folder's existence as the sign that a run got as far as writing.
  AnsiString Next() {
    folders_.push_back(platform::TempFolder() + test::UniqueName("demo-target"));
    return folders_.back();
  }
  // Paths whose run was refused are in the list too, so RemoveTree is also called for folders that
  // were never made.
  void TearDown() override {
    for (const AnsiString& folder : folders_) {
      test::RemoveTree(folder);
    }
    folders_.clear();
  }

 private:
  std::vector<AnsiString> folders_;
};
// Registered during static initialisation, before the tests run. The framework takes ownership of
// the object and deletes it, so this reference must not be used to free it.
Targets& targets = *static_cast<Targets*>(::testing::AddGlobalTestEnvironment(new Targets));

// A setup that installs nothing: its script shows forty status lines. It
// expects to be called exeName and installs into a folder of the test's own.
std::vector<SetupEntry> GoodEntries(const AnsiString& exeName = "DemoSetup.exe") {
  // The order of the returned list matters: tests address entries by index, 0 being SetupInfo, 1
  // CompiledLines and 4 data\readme.txt. Additions belong at the end, where the first one gets
  // index 5.
  archive::TSetupInfo info;
  info.SetupName = "Demo Product";
  info.SetupShortName = "Demo";
  info.SetupExeName = exeName;
  // Each call takes a new folder, so two setups never share a target. The path is not returned; a
  // test that needs it decodes it from entry 0 again.
  info.InstallDir = targets.Next();
  std::vector<archive::TCompLine> lines;
  // The same text forty times over makes a record that packs well. The tests that damage a
  // compressed CompiledLines entry rely on it being stored compressed.
  for (int i = 0; i < 40; ++i) lines.push_back({15, {"working on it"}, 1, i});  // "message"
  return {
      {"SetupInfo", 0, test::SetupInfoBytes(info)},
      {"CompiledLines", 0, Encoded(archive::EncodeCompiledLines, lines)},
      {"empty.txt", 1, {}},
      {"LANGUAGE-English", 0, test::LanguageFile({u"English", u"0409;", u"13 Next >"})},
      {"data\\readme.txt", 1, test::TextBytes("read me")},
  };
}

// Keeps the trailing backslash, so a file name can be appended directly: "C:\T\a.exe" gives
// "C:\T\". With no backslash, npos + 1 wraps to 0 and the result is empty.
AnsiString FolderOfScratch(const AnsiString& path) { return path.substr(0, path.rfind('\\') + 1); }

// Whatever follows the last separator is kept even when empty: "a\r\nb\r\n" gives "a", "b" and "".
// The separator must not be empty, or the search would never advance.
std::vector<AnsiString> Lines(const std::string& text, const char* separator) {
  std::vector<AnsiString> lines;
  const std::string sep = separator;
  std::size_t pos = 0;
  for (std::size_t end; (end = text.find(sep, pos)) != std::string::npos; pos = end + sep.size())
    lines.push_back(text.substr(pos, end - pos));
  lines.push_back(text.substr(pos));
  return lines;
}

// The entries with SetupInfo naming the setup file as path's file name, so that the name check passes.
std::vector<SetupEntry> NamedFor(std::vector<SetupEntry> entries, const AnsiString& path) {
  // The list is taken by value, so the caller's entries keep their own name. Entry 0 is read
  // without a check and must be SetupInfo; an empty list is not allowed.
  archive::TSetupInfo info;
  try {
    info = Decoded(archive::DecodeSetupInfo, entries[0].Content.data(),
                   static_cast<std::uint32_t>(entries[0].Content.size()), "Record");
  } catch (const FormatError&) {
    return entries;  // a broken record stays broken
  }
  // With no backslash in path, npos + 1 is 0 and the whole path is taken as the file name.
  info.SetupExeName = path.substr(path.rfind('\\') + 1);
  // The rest of the decoded record is written back as it was, so the setup still installs into the
  // folder GoodEntries chose.
  entries[0].Content = test::SetupInfoBytes(info);
  return entries;
}

// The error log's path from "Error log: PATH" on stderr.
AnsiString ErrorLogPath(const std::string& stderrText) {
  const std::string marker = "Error log: ";
  const auto at = stderrText.find(marker);
  // An empty result means that no log was announced; callers assert on it before they read the
  // file.
  if (at == std::string::npos) return {};
  // If no newline follows, end is npos and the count below exceeds what is left, so substr simply
  // takes the rest of the text.
  const auto end = stderrText.find('\n', at);
  return stderrText.substr(at + marker.size(), end - at - marker.size());
}

TEST(Startup, UnattendedOutcomes) {
  struct Case {
    const char* what;
    std::vector<SetupEntry> entries;
    // Index into entries, and also the ID expected in the verification message: 4 gives "ID: 4
    // Filename: data\readme.txt".
    int flipEntry;  // -1: none
    int exitCode;
    const char* stderrText;
    bool inSizeField = false;  // the bit flipped is one of the entry's size in the table, not of its bytes
  };
  // The same name goes into SetupInfo and onto the file built below, so the name check passes
  // without NamedFor.
  const AnsiString exeName = "qvptest-startup.exe";
  std::vector<SetupEntry> noSetupInfo = GoodEntries(exeName);
  // Drops SetupInfo, which is entry 0; the others move down by one, so CompiledLines becomes entry
  // 0 in this list.
  noSetupInfo.erase(noSetupInfo.begin());
  const Case cases[] = {
      {"no archive", {}, -1, 2, "Error: Invalid Setup Header. No Contents or Corrupted Contents.\n"},
      {"a flipped byte", GoodEntries(exeName), 1, 2,
       "Verification Error: Error: Verification Failed. Setup is corrupt.\nID: 1 Filename: CompiledLines\n"},
      {"a flipped byte in a later entry", GoodEntries(exeName), 4, 2,
       "Verification Error: Error: Verification Failed. Setup is corrupt.\nID: 4 Filename: "
       "data\\readme.txt\n"},
      // A compressed entry claiming more than is ever stored compressed: refused before anything is read.
      {"a flipped bit in a size field", GoodEntries(exeName), 1, 2,
       "Verification Error: Error: Verification Failed. Setup is corrupt.\nID: 1 Filename: CompiledLines\n",
       true},
      {"no setup information", noSetupInfo, -1, 2,
       "Verification Error: Error: Setup Information Missing. Setup is corrupt\n"},
      {"a good setup", GoodEntries(exeName), -1, 0, ""},
  };
  const AnsiString folder = platform::TempFolder() + test::UniqueName("startup");
  test::MakeFolders(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AnsiString path = folder + "\\" + exeName;
    test::BuildSetup(path, c.entries);
    // The damage is done after the build, so the stored checksums still describe the intact
    // content. Bit 30 is worth 1,073,741,824 bytes, which makes a small record claim more than a
    // gigabyte.
    if (c.flipEntry >= 0 && c.inSizeField)
      test::FlipOrigSizeBit(path, c.flipEntry, 30);
    else if (c.flipEntry >= 0)
      test::FlipStoredByte(path, c.flipEntry);
    const test::ChildResult result = test::RunChild({path, "/S"});
    EXPECT_EQ(result.ExitCode, c.exitCode);
    // Compared as a whole, not by its start: a good setup must leave stderr empty, and a refused
    // one must say nothing beyond its message.
    EXPECT_EQ(result.Stderr, c.stderrText);
  }
  test::RemoveTree(folder);
}

// A damaged large entry is found by the check at start-up like any other,
// before anything is written, not halfway through the installation.
TEST(Startup, ADamagedLargeEntryIsRefusedBeforeAnythingIsWritten) {
  const AnsiString folder = platform::TempFolder() + test::UniqueName("large");
  test::MakeFolders(folder);
  const AnsiString path = folder + "\\qvptest-large.exe";
  std::vector<SetupEntry> entries = NamedFor(GoodEntries(), path);
  // GoodEntries does not return the folder it picked, so it is read back from the record. NamedFor
  // changed only the setup's file name in it.
  const AnsiString target = Decoded(archive::DecodeSetupInfo, entries[0].Content.data(),
                                    static_cast<std::uint32_t>(entries[0].Content.size()), "Record")
                                .InstallDir;
  // 72 MiB of zeros, 75,497,472 bytes. It follows the five standard entries and so becomes entry
  // 5, the index used for the flip and expected as the ID.
  entries.push_back({"big.dat", 1, Buffer(72u * 1024 * 1024, 0)});
  test::BuildSetup(path, entries);
  test::FlipStoredByte(path, 5);
  const test::ChildResult result = test::RunChild({path, "/S"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Stderr,
            "Verification Error: Error: Verification Failed. Setup is corrupt.\nID: 5 Filename: big.dat\n");
  // The exit code alone would not show when the damage was found. A run makes its folder even when
  // it installs nothing, so a missing folder proves that it stopped before that.
  EXPECT_FALSE(platform::FolderExists(target));
  test::RemoveTree(folder);
}

// /D= and a folder the rule refuses: the run ends before it starts, with the reason.
TEST(Startup, AnInstallationFolderTheRuleRefusesEndsTheRun) {
  const AnsiString folder = platform::TempFolder() + test::UniqueName("rule");
  test::MakeFolders(folder);
  const AnsiString path = folder + "\\qvptest-rule.exe";
  // One setup serves all the cases below; they differ only in the folder given on the command
  // line.
  test::BuildSetup(path, NamedFor(GoodEntries(), path));
  const AnsiString windows = platform::SpecialFolderPath(platform::SpecialFolder::Windows);
  const std::string rule = "Setup Error: Error: /D= cannot be used: ";
  const struct {
    AnsiString folder;
    std::string start;  // what stderr starts with
    std::string reason;
  } cases[] = {
      {windows, rule, "\"" + windows + "\" is a folder of the system itself"},
      // Caught as the command line is read, before anything else.
      {windows + "\\..\\Games", "Setup Error: Error: /D= must name a folder on a drive", ""},
      {"C:\\Games\\aux", rule, "names a device"},
  };
  for (const auto& c : cases) {
    const test::ChildResult result = test::RunChild({path, "/S", "/D=" + c.folder});
    EXPECT_EQ(result.ExitCode, 2) << c.folder;
    // Searching backwards from position 0 can match only at position 0, so this tests that stderr
    // begins with the text.
    EXPECT_EQ(result.Stderr.rfind(c.start, 0), 0u) << result.Stderr;
    // An empty reason is found in any string, so the case without one is decided by its start
    // alone.
    EXPECT_NE(result.Stderr.find(c.reason), std::string::npos) << result.Stderr;
  }
  EXPECT_FALSE(platform::FolderExists(windows + "\\Games"));
  test::RemoveTree(folder);
}

// A setup whose uninstaller would register under an empty or nested short
// name: the key of the empty one is the list of every installed program.
// A setup for a newer Windows says so before its first page and writes
// nothing; one this system satisfies runs its script.
TEST(Startup, AMinimumWindowsVersionIsCheckedFirst) {
  // The machine running the tests must itself be Windows 6.1.7600 or later for the last two cases
  // to give 0. They cover a minimum with a build number and one without.
  const struct {
    const char* minimum;
    int exitCode;
  } cases[] = {{"999.0", 2}, {"6.1.7600", 0}, {"6.0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minimum);
    // The name matches the file built below. NamedFor is not needed here because the path always
    // ends in this fixed name.
    std::vector<SetupEntry> entries = GoodEntries("qvptest-minwin.exe");
    archive::TProductInfo product;
    product.MinimumWindows = c.minimum;
    entries.push_back({archive::kProductInfoEntry, 0, Encoded(archive::EncodeProductInfo, product)});
    const archive::TSetupInfo info = Decoded(archive::DecodeSetupInfo, entries[0].Content.data(),
                                             static_cast<std::uint32_t>(entries[0].Content.size()), "Record");
    // Used only for the folder it lies in; the setup is built beside it under the name its
    // SetupInfo expects.
    test::ScratchFile setup("minwin", ".exe");
    const AnsiString path = FolderOfScratch(setup.Path()) + "qvptest-minwin.exe";
    test::BuildSetup(path, entries);
    const test::ChildResult result = test::RunChild({path, "/S"});
    // This path is not the scratch file's own, so the test deletes it itself, and does so before
    // the continue that ends the successful cases.
    platform::RemoveFile(path);
    EXPECT_EQ(result.ExitCode, c.exitCode) << result.Stderr;
    // A satisfied minimum need only leave out the version message; what else stderr holds is shown
    // if the exit code is wrong.
    if (c.exitCode == 0) {
      EXPECT_EQ(result.Stderr.find("needs Windows"), std::string::npos) << result.Stderr;
      continue;
    }
    // The expected text stops just before this computer's own version, which differs from machine
    // to machine.
    EXPECT_NE(
        result.Stderr.find("Error: this program needs Windows 999.0 or later; this computer has Windows "),
        std::string::npos)
        << result.Stderr;
    EXPECT_FALSE(platform::FolderExists(info.InstallDir)) << "nothing written";
  }
}

TEST(Startup, NoUninstallerWithoutAShortNameOfItsOwn) {
  constexpr platform::RegRoot machine = platform::RegRoot::LocalMachine;
  const AnsiString list = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  // Stands for another program's registration. It lies directly below the list, so deleting or
  // overwriting the list as if it were one product's key would show up here.
  const AnsiString other = list + "\\" + test::UniqueName("other-product");
  {
    auto key = platform::RegistryKey::Open(machine, other, platform::KeyAccess::Create);
    // Creating a key under the local machine root normally needs administrator rights; without the
    // key the test cannot prove anything and stops here.
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("DisplayName", "Another product"));
  }
  // Appended to the list's path, the first name denotes the list itself, and the second a key two
  // levels below it instead of one.
  for (const char* shortName : {"", "Nested\\Name"}) {
    SCOPED_TRACE(shortName);
    std::vector<SetupEntry> entries = GoodEntries("qvptest-noshort.exe");
    archive::TSetupInfo info = Decoded(archive::DecodeSetupInfo, entries[0].Content.data(),
                                       static_cast<std::uint32_t>(entries[0].Content.size()), "Record");
    info.SetupShortName = shortName;
    // The short name matters here as the name of the uninstaller's registry key, so the setup has
    // to ask for an uninstaller.
    info.MakeUninstaller = 1;
    entries[0].Content = test::SetupInfoBytes(info);
    test::ScratchFile setup("noshort", ".exe");
    const AnsiString path = FolderOfScratch(setup.Path()) + "qvptest-noshort.exe";
    test::BuildSetup(path, entries);
    const test::ChildResult result = test::RunChild({path, "/S"});
    platform::RemoveFile(path);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Stderr.find("no valid short name"), std::string::npos) << result.Stderr;
    EXPECT_FALSE(platform::FolderExists(info.InstallDir)) << "nothing written";
  }
  {
    // Opened again after both runs. The value is compared as well, since a key that was deleted
    // and made anew would exist without it.
    const auto key = platform::RegistryKey::Open(machine, other, platform::KeyAccess::Read);
    ASSERT_TRUE(key) << "another product's registration stays";
    EXPECT_EQ(key->ReadString("DisplayName"), "Another product");
  }
  // The key was made in the machine's registry, not in a scratch folder, so no other cleanup in
  // this test would remove it.
  platform::DeleteRegistryKey(machine, other);
}

TEST(Startup, UsageOnRequest) {
  test::ScratchFile setup("usage", ".exe");
  // The record still names DemoSetup.exe while the file has a scratch name. The request for usage
  // has to be answered with exit code 0 all the same.
  test::BuildSetup(setup.Path(), GoodEntries());
  const test::ChildResult result = test::RunChild({setup.Path(), "/S", "/?"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(
      result.Stderr.rfind(
          "Setup: Usage: setup.exe [SETUPFILE] [/S] [/SILENT] [/SUPPRESSMSGBOXES] [/NOCANCEL] [/NORESTART] "
          "[/LOG=FILE] [/LANG=LANGUAGE] [/COMPONENTS=NAMES] [/TASKS=NAMES] [/D=FOLDER]\n",
          0),
      0u)
      << result.Stderr;
  // The usage line is followed by an explanation of the switches; this one entry stands for that
  // part and shows that both spellings are listed.
  EXPECT_NE(result.Stderr.find("/D=FOLDER, /DIR=FOLDER: the installation folder"), std::string::npos)
      << result.Stderr;
}

// What deployment tools send: the peers' spellings work, in any letter case,
// and a switch of no meaning here ends the run with the usage and exit code
// 2 before anything is written, with or without /S, never in a window.
TEST(Startup, SwitchesOfDeploymentToolsAndUnknownOnes) {
  struct Case {
    const char* what;
    // "/D=" and "/DIR=" with nothing after them are placeholders, completed with the case's target
    // folder below. In a refused case the offending switch must come last, because the check on
    // the message takes back().
    std::vector<AnsiString> switches;
    int exitCode;
    // Whether the target folder must exist after the run. The script installs no files, so the
    // folder is the only trace looked for.
    bool installs;
  };
  const Case cases[] = {
      {"/VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
       {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"},
       0,
       true},
      {"/s in lower case, /DIR= for the folder", {"/s", "/DIR="}, 0, true},
      {"a launcher's /J and its two values", {"/S", "/j", "1", "10.0.0.1", "/D="}, 0, true},
      {"an unknown switch with /S", {"/S", "/SILENTLY"}, 2, false},
      {"/SILENT /NOCANCEL: the run's window alone, closing by itself", {"/SILENT", "/NOCANCEL"}, 0, true},
      {"an unknown switch without /S", {"/QUIET"}, 2, false},
      {"a misspelt /D=", {"/S", "/DIRECTORY=C:\\X"}, 2, false},
      {"/DIR without its =", {"/S", "/DIR"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFile setup("switches", ".exe");
    test::BuildSetup(setup.Path(), NamedFor(GoodEntries(), setup.Path()));
    // A new folder for each case, so that a folder left by an earlier successful run cannot be
    // mistaken for the work of this one.
    const AnsiString target = targets.Next();
    std::vector<AnsiString> args = {setup.Path()};
    for (const AnsiString& s : c.switches) args.push_back(s == "/D=" || s == "/DIR=" ? s + target : s);
    // Cases without a placeholder still get a /D=, so the folder checked below is the one the run
    // would use. In the refused cases it follows the bad switch and must not rescue the run.
    if (std::find(c.switches.begin(), c.switches.end(), AnsiString("/DIR=")) == c.switches.end() &&
        std::find(c.switches.begin(), c.switches.end(), AnsiString("/D=")) == c.switches.end())
      args.push_back("/D=" + target);
    const test::ChildResult result = test::RunChild(args);
    EXPECT_EQ(result.ExitCode, c.exitCode) << result.Stderr;
    EXPECT_EQ(platform::FolderExists(target), c.installs) << result.Stderr;
    if (!c.installs) {
      // The switch is quoted as it was given, value included: the misspelt case expects "unknown
      // switch /DIRECTORY=C:\X".
      EXPECT_NE(result.Stderr.find("Error: unknown switch " + c.switches.back()), std::string::npos)
          << result.Stderr;
      EXPECT_NE(result.Stderr.find("Usage: setup.exe"), std::string::npos) << result.Stderr;
    }
  }
}

TEST(Startup, ALogFileThatCannotBeCreatedEndsTheRunFirst) {
  test::ScratchFile setup("nolog", ".exe");
  test::BuildSetup(setup.Path(), GoodEntries());
  // The parent folder has a unique name and is never made, so the log cannot be created there
  // whatever rights the user has.
  const AnsiString log = FolderOfScratch(setup.Path()) + test::UniqueName("missing") + "\\setup.log";
  const test::ChildResult result = test::RunChild({setup.Path(), "/S", "/LOG=" + log});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Stderr.find("cannot write the log file \"" + log + "\""), std::string::npos)
      << result.Stderr;
}

TEST(Startup, FirstArgumentNamingASetupFileIsOpenedInstead) {
  test::ScratchFile bare("bare", ".exe");
  // An empty list gives a program without an archive, so a run that succeeds must have taken its
  // setup from the argument.
  test::BuildSetup(bare.Path(), {});
  test::ScratchFile setup("external", ".dat");
  test::BuildSetup(setup.Path(), GoodEntries());
  test::ChildResult result = test::RunChild({bare.Path(), setup.Path(), "/S"});
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  // Same program and switches, only the file name leads nowhere; the run then falls back to its
  // own missing archive and reports that.
  result = test::RunChild({bare.Path(), setup.Path() + ".missing", "/S"});
  EXPECT_EQ(result.ExitCode, 2) << "a missing file is ignored: the bare program has no archive";
  EXPECT_NE(result.Stderr.find("Invalid Setup Header"), std::string::npos);
}

TEST(Startup, RaisedErrorsEndInAnErrorLog) {
  struct Case {
    const char* what;
    std::vector<SetupEntry> entries;
    const char* errorType;
    const char* errorText;
  };
  std::vector<SetupEntry> badLanguage = GoodEntries();
  // The intact language file has "13 Next >" here; the x makes the line's number unreadable, and
  // the error quotes exactly "x13".
  badLanguage.push_back({"language-broken", 0, test::LanguageFile({u"Broken", u"0409;", u"x13 Next"})});
  std::vector<SetupEntry> shortInfo = GoodEntries();
  // The cut falls inside a string: the one that starts at offset 16 has only 2 of the 18 bytes
  // left. NamedFor cannot decode this record either and passes it through unchanged.
  shortInfo[0].Content.resize(18);
  std::vector<SetupEntry> shortProduct = GoodEntries();
  // All four bytes are read before the next field is wanted, so the error is reported at offset 4,
  // the very end.
  shortProduct.push_back({"ProductInfo", 0, Buffer{3, 0, 1, 0}});
  std::vector<SetupEntry> shortLines = GoodEntries();
  // A 16-bit value needs two bytes and only one is left, so reading fails at offset 0.
  shortLines[1].Content.resize(1);
  const Case cases[] = {
      {"a language file with a bad number", badLanguage, "Unknown", "'x13' is not a valid integer value"},
      {"setup information cut short", shortInfo, "Unknown",
       "Record ends inside a string at offset 16 of 18 bytes"},
      {"product information cut short", shortProduct, "Unknown",
       "The product information ends inside a field at offset 4 of 4 bytes"},
      {"compiled lines cut short", shortLines, "Unknown",
       "Record ends inside a 16-bit value at offset 0 of 1 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFile setup("errorlog", ".exe");
    // The names are made to match so that the damaged record, not the name check, is what ends the
    // run.
    test::BuildSetup(setup.Path(), NamedFor(c.entries, setup.Path()));
    const test::ChildResult result = test::RunChild({setup.Path(), "/S", "/j", "1", "10.0.0.1"});
    // Raised errors end with 3 and leave a log; the refusals in the tests above end with 2.
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Stderr.rfind(std::string("Unknown Error: ") + c.errorText + "\n", 0), 0u)
        << result.Stderr;
    const AnsiString path = ErrorLogPath(result.Stderr);
    // Without a path there is nothing to read or remove, so the test stops here and shows what
    // stderr held.
    ASSERT_FALSE(path.empty()) << result.Stderr;
    const Buffer bytes = test::ReadWholeFile(path);
    // Removed as soon as it is read, so that a failing check further down does not leave the log
    // behind.
    platform::RemoveFile(path);
    const std::vector<AnsiString> lines = Lines(std::string(bytes.begin(), bytes.end()), "\r\n");
    // Asserted, not just expected, because the checks below index up to lines[27]. The 28th
    // element is the empty text after the last line end.
    ASSERT_EQ(lines.size(), 28u) << "27 lines, each ended by CR LF";
    EXPECT_EQ(lines[0], "General Info");
    EXPECT_EQ(lines[1], "------------");
    EXPECT_EQ(lines[7], "ID                     : QVPF");
    // Counts the entries of the setup at hand: 6 where a language or product entry was added, 5
    // where an existing record was cut.
    EXPECT_EQ(lines[9], "Count                  : " + std::to_string(c.entries.size()));
    EXPECT_EQ(lines[11], AnsiString("ErrorType              : ") + c.errorType);
    EXPECT_EQ(lines[12], AnsiString("ErrorText              : ") + c.errorText);
    EXPECT_EQ(lines[14], "Params                 : /S /j X X.X.X.X");
    EXPECT_EQ(lines[15], "ParamCount             : 4");
    EXPECT_EQ(lines[17], "Windows Info");
    // From here on the values depend on the machine, so only the labels and units are compared.
    EXPECT_EQ(lines[19].rfind("Product                : Windows ", 0), 0u) << lines[19];
    EXPECT_EQ(lines[25].rfind("Physical Memory        : ", 0), 0u);
    EXPECT_EQ(lines[25].substr(lines[25].size() - 2), "MB");
    EXPECT_EQ(lines[26].substr(lines[26].size() - 3), "Mhz");
    EXPECT_EQ(lines[27], "");
  }
}

TEST(Startup, BrokenStreamWithAMatchingCrcIsRefusedWhenRead) {
  // A broken stream whose CRC matches: the archive was built wrongly. Start-up
  // checks only the stored bytes, so it is refused when it is inflated.
  test::ScratchFile setup("verifystage", ".exe");
  // Assembled by hand on a copy of the stub instead of with BuildSetup, because one entry has to
  // be changed between packing and writing.
  test::WriteWholeFile(setup.Path(), test::ReadWholeFile(test::StubPath()));
  {
    archive::EntryArchiveWriter pak(setup.Path(), false);
    const std::vector<SetupEntry> entries = GoodEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const SetupEntry& e = entries[i];
      const int index = pak.AddEntry(e.Name, "", e.Group);
      if (i != 1) {
        pak.WriteEntry(index, e.Content.data(), e.Content.size());
        continue;
      }
      archive::PackedEntry packed =
          archive::PackContent(e.Content.data(), e.Content.size());  // CompiledLines
      // The damage below needs a compressed stream; content kept as it is would have no block type
      // to spoil.
      ASSERT_NE(packed.CompSize, 0u);
      // Index 2 is the first byte after the two-byte zlib header. Its bit 0 marks the last block
      // and bits 1 and 2 hold the block type; OR with 6 sets both type bits whatever they were and
      // leaves bit 0 alone.
      packed.Stored[2] |= 0x06;  // the reserved block type
      // Must come after the change: with the old checksum the start-up check would refuse the
      // setup with exit code 2, and the stream would never be inflated.
      archive::CalcCRC32(packed.Stored.data(), packed.Stored.size(), packed.CRC);
      ASSERT_TRUE(pak.WritePackedEntry(index, packed));
    }
    // Written once all the entries are in, and inside the block, so that the writer is gone before
    // the child opens the file.
    ASSERT_TRUE(pak.WriteDirectory());
  }

  const test::ChildResult result = test::RunChild({setup.Path(), "/S"});
  // 3 instead of 2 shows that the start-up check let the archive pass and the error was raised
  // later, when the entry was read.
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Stderr.rfind("Unknown Error: Cannot decompress archive entry CompiledLines", 0), 0u)
      << result.Stderr;
  const AnsiString path = ErrorLogPath(result.Stderr);
  ASSERT_FALSE(path.empty());
  const Buffer report = test::ReadWholeFile(path);
  platform::RemoveFile(path);
  // The log must name the same entry as stderr, so that the report is useful without the console
  // output.
  EXPECT_NE(std::string(report.begin(), report.end()).find("Cannot decompress archive entry CompiledLines"),
            std::string::npos);
}

}  // namespace
}  // namespace qvp

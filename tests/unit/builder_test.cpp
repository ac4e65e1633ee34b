// The builder end to end in the test's own process: a script with several
// groups, languages and layout sets becomes a setup that the stub's readers
// take apart again, entry by entry and field by field.
#include "builder/build.h"
#include "builder/manifest.h"
#include "builder/uninstaller_program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <sstream>

#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "archive/pe_image.h"
#include "archive/product_info.h"
#include "archive/setup_info.h"
#include "base/codepage.h"
#include "base/endian.h"
#include "builder/version_resource.h"
#include "commands/choice_commands.h"
#include "commands/group_table.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "uninstall/scrambler.h"

namespace qvp::builder {
namespace {

// Each test gets its own tree of sources, languages and layout sets under the temp folder, and
// options that point into it. Build writes a script and runs the builder on it in this process;
// the test then opens the resulting setup with the archive readers. The options live as long as
// the test, so a value set for one Build, such as Output or SignCommand, still holds for the next.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = platform::TempFolder() + test::UniqueName("build") + "\\";
    for (const char* folder : {"project\\payload\\bin", "project\\patch\\data", "project\\vfs", "languages",
                               "layout\\classic\\art", "layout\\classic-un"})
      test::MakeFolders(root + folder);
    Write("project\\payload\\readme.txt", "read me");
    Write("project\\payload\\bin\\game.exe", std::string(5000, 'g'));
    Write("project\\patch\\data\\x.bin", "patch data");
    Write("project\\vfs\\model.mdl", "model");
    Write("project\\notes.txt", "changes");
    Write("languages\\English.wri", test::LanguageFile({u"English", u"0409;", u"13 Next >"}));
    Write("languages\\German.wri", test::LanguageFile({u"Deutsch", u"0407;", u"13 Weiter >"}));
    // The line ends are CR LF already, so the builder stores this file unchanged and the entry
    // check can compare it with its source. With LF alone the stored bytes would differ.
    Write("layout\\classic\\Pages.txt", "[pages]\r\nwelcome.txt\r\n");
    Write("layout\\classic\\welcome.txt", "label");
    // No entry is expected for this icon, while the one in classic-un is stored as
    // UNINSTALL_ICON.ICO.
    Write("layout\\classic\\icon.ico", "installer icon");
    Write("layout\\classic\\art\\logo.bmp", "BM");
    Write("layout\\classic-un\\Pages.txt", "[pages]\r\nbye.txt\r\n");
    Write("layout\\classic-un\\icon.ico", "uninstaller icon");
    Write("finalise.exe", "MZ finaliser");
    options.Stub = test::NativePath(test::StubPath());
    options.Languages = test::NativePath(root + "languages");
    options.Layouts = test::NativePath(root + "layout");
    options.Finaliser = test::NativePath(root + "finalise.exe");
    // Only the path is set here; the file comes into being when Build writes it.
    options.Script = test::NativePath(root + "project\\setup.qvs");
  }

  void TearDown() override { test::RemoveTree(root); }

  void Write(const AnsiString& name, const std::string& text) {
    test::WriteWholeFile(root + name, Buffer(text.begin(), text.end()));
  }
  void Write(const AnsiString& name, const Buffer& data) { test::WriteWholeFile(root + name, data); }

  // Overwrites the script, runs RunBuild with the options as they stand and returns its exit code.
  // The errors and warnings of this run replace those of the last one in errors; the normal output
  // is dropped.
  int Build(const std::string& script) {
    Write("project\\setup.qvs", script);
    std::ostringstream out, err;
    const int code = RunBuild(options, out, err);
    errors = err.str();
    return code;
  }

  // Ends in a backslash, so names are appended to it directly.
  AnsiString root;
  BuildOptions options;
  std::string errors;
};

// Ten settings, a label and five commands, each compiled to one line, so the indices run from 0 to
// 15. The four commands that take source files (file, file, qvpupdate, vfsupdate) get the groups 1
// to 4 in script order. A line added or moved here changes the positions checked in
// SetupReadsBackEntryForEntry.
const char* const kScript =
    "name \"Demo Product\"\n"
    "outfile DemoSetup.exe\n"
    "installdir \"$PROGRAMFILES\\Demo\"\n"
    "installdirregkey HKCU Software\\Demo Path\n"
    "prefix Demo\n"
    "language English\n"
    "uninstalllanguage German\n"
    "pages classic\n"
    "uninstallpages classic-un\n"
    "changelog notes.txt\n"
    "start:\n"
    "file payload/\n"
    "file payload\\readme.txt docs\n"
    "qvpupdate patch\\ secret data.qvp\n"
    "vfsupdate vfs\\ game.vfs\n"
    "iffileexists \"$INSTDIR\\readme.txt\" 0 start\n";

TEST_F(BuilderTest, SetupReadsBackEntryForEntry) {
  ASSERT_EQ(Build(kScript), kBuildDone) << errors;
  const AnsiString setup = root + "project\\DemoSetup.exe";
  archive::TPak pak(setup);
  ASSERT_TRUE(pak.IsArchive());

  struct Expected {
    const char* name;
    std::uint16_t group;
    const char* source;  // below root; nullptr for records made by the builder
  };
  const Expected expected[] = {
      {"SetupInfo", 0, nullptr},
      {"CompiledLines", 0, nullptr},
      {"LANGUAGE-English", 0, "languages\\English.wri"},
      {"UNINSTALL_LANGUAGE-German", 0, "languages\\German.wri"},
      {"art\\logo.bmp", 0, "layout\\classic\\art\\logo.bmp"},
      {"Pages.txt", 0, "layout\\classic\\Pages.txt"},
      {"welcome.txt", 0, "layout\\classic\\welcome.txt"},
      {"UNINSTALL_ICON.ICO", 0, "layout\\classic-un\\icon.ico"},
      {"UNINSTALL_Pages.txt", 0, "layout\\classic-un\\Pages.txt"},
      {"notes.txt", 0, "project\\notes.txt"},
      {"UNINSTALL_FINALISE.EXE", 0, "finalise.exe"},
      {"readme.txt", 1, "project\\payload\\readme.txt"},
      {"bin\\game.exe", 1, "project\\payload\\bin\\game.exe"},
      {"readme.txt", 2, "project\\payload\\readme.txt"},
      {"data\\x.bin", 3, "project\\patch\\data\\x.bin"},
      {"model.mdl", 4, "project\\vfs\\model.mdl"},
  };
  ASSERT_EQ(pak.FileCount(), static_cast<int>(std::size(expected)));
  std::uint32_t size = 0;
  const auto infoBytes = pak.ExtractByName("SetupInfo", 0, size);
  ASSERT_TRUE(infoBytes);
  const archive::TSetupInfo info = Decoded(archive::DecodeSetupInfo, infoBytes->data(), size, "Record");
  for (int i = 0; i < pak.FileCount(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(pak.Entry(i)->Name, e.name);
    EXPECT_EQ(pak.Entry(i)->Group, e.group);
    EXPECT_TRUE(pak.VerifyEntry(i));
    if (e.source) {
      EXPECT_EQ(pak.ExtractEntry(i), test::ReadWholeFile(root + e.source));
    }
  }

  EXPECT_EQ(info.SetupName, "Demo Product");
  EXPECT_EQ(info.SetupExeName, "DemoSetup.exe");
  EXPECT_EQ(info.InstallDir, "$PROGRAMFILES\\Demo");
  EXPECT_EQ(info.UninstallExeName, "Demo_Uninstall.exe");
  EXPECT_EQ(info.InstallDirRegKey[0], (archive::TREGKEY{1, "Software\\Demo", "Path"}));
  EXPECT_EQ(info.PagesName, "classic");
  EXPECT_EQ(info.UninstallPagesName, "classic-un");
  EXPECT_EQ(info.MakeUninstaller, 1);
  EXPECT_EQ(info.UninstallMode, 0);
  EXPECT_EQ(info.Changelog, "notes.txt") << "no folder of the build machine in the setup";

  const auto linesBytes = pak.ExtractByName("CompiledLines", 0, size);
  ASSERT_TRUE(linesBytes);
  archive::TCompLines lines;
  lines.Lines = Decoded(archive::DecodeCompiledLines, linesBytes->data(), size, "Record");
  ASSERT_EQ(lines.Lines.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(lines.Lines[i].LineIndex, i);
  EXPECT_EQ(lines.Lines[0].Command, 2);  // name
  EXPECT_EQ(lines.Lines[10].Command, 0);
  EXPECT_EQ(lines.Lines[10].Args, std::vector<AnsiString>{"start"});
  EXPECT_EQ(lines.Lines[11].Command, 7);
  EXPECT_EQ(lines.Lines[11].Args, (std::vector<AnsiString>{"payload/", "1"}));
  EXPECT_EQ(lines.Lines[12].Args, (std::vector<AnsiString>{"payload\\readme.txt", "docs", "2"}));
  EXPECT_EQ(lines.Lines[13].Command, 11);
  EXPECT_EQ(uninstall::UnscrambleText(uninstall::ArchiveCommandKey(), lines.Lines[13].Args[1]), "secret");
  EXPECT_EQ(lines.Lines[13].Args[3], "3");
  EXPECT_EQ(lines.Lines[14].Args, (std::vector<AnsiString>{"vfs\\", "game.vfs", "4"}));
  EXPECT_EQ(lines.Lines[15].Args, (std::vector<AnsiString>{"$INSTDIR\\readme.txt", "-1", "10"}));

  // The stub comes first, unchanged but for its version resource (and the checksum over it).
  const Buffer written = test::ReadWholeFile(setup);
  Buffer stub = test::ReadWholeFile(test::StubPath());
  ASSERT_GE(written.size(), stub.size());
  Buffer head(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(stub.size()));
  if (const auto version = FindVersionResource(stub)) {
    for (Buffer* image : {&stub, &head}) {
      std::fill_n(image->begin() + static_cast<std::ptrdiff_t>(version->DataAt), version->Room, 0);
      StoreLE32(image->data() + version->SizeFieldAt, 0);
      StoreLE32(image->data() + archive::ReadPeLayout(image->data(), image->size())->ChecksumAt, 0);
    }
  }
  EXPECT_TRUE(stub == head) << "the stub comes first";
}

// A page or layout file saved with LF alone would be one line to the setup,
// with no controls: it is stored with CR LF. Files with a CR, and pictures, stay byte for byte.
TEST_F(BuilderTest, LayoutTextWithLineFeedsAloneIsStoredWithCrLf) {
  Write("layout\\classic\\Pages.txt", "[pages]\nwelcome.txt\nmore.txt\n");
  Write("layout\\classic\\welcome.txt", "[Title]\ntype=tlabel\ncaption=hi\n");
  Write("layout\\classic\\more.txt", "[A]\r\ntype=tlabel\ncaption=mixed\r\n");
  Write("layout\\classic\\art\\logo.bmp", "BM\n\n");
  Write("layout\\classic\\empty.txt", "");
  ASSERT_EQ(Build(kScript), kBuildDone) << errors;
  archive::TPak pak(root + "project\\DemoSetup.exe");
  const struct {
    const char* entry;
    std::string stored;
  } cases[] = {
      {"Pages.txt", "[pages]\r\nwelcome.txt\r\nmore.txt\r\n"},
      {"welcome.txt", "[Title]\r\ntype=tlabel\r\ncaption=hi\r\n"},
      {"more.txt", "[A]\r\ntype=tlabel\ncaption=mixed\r\n"},
      {"art\\logo.bmp", "BM\n\n"},
      {"empty.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    int index = 0;
    while (index < pak.FileCount() && pak.Entry(index)->Name != c.entry) ++index;
    const std::optional<Buffer> content = pak.ReadContent(index);
    ASSERT_TRUE(content);
    EXPECT_EQ(test::TextOf(*content), c.stored);
  }
}

// One thread against four: the order in which packing work finishes must not show in the archive.
// The two output names differ from outfile, which only draws a warning, and the setup stores the
// outfile name both times, so the output paths leave no trace in the bytes.
TEST_F(BuilderTest, SameInputGivesTheSameBytes) {
  options.Output = test::NativePath(root + "one.exe");
  options.Threads = 1;
  ASSERT_EQ(Build(kScript), kBuildDone) << errors;
  options.Output = test::NativePath(root + "two.exe");
  options.Threads = 4;
  ASSERT_EQ(Build(kScript), kBuildDone) << errors;
  EXPECT_EQ(test::ReadWholeFile(root + "one.exe"), test::ReadWholeFile(root + "two.exe"));
}

// The packing directives choose the archive's form; the command line's
// --compression has the last word.
TEST_F(BuilderTest, PackingDirectivesChooseTheArchivesForm) {
  struct Case {
    const char* directives;
    std::optional<archive::Compression> commandLine;
    std::uint16_t version;
    archive::BlockMethod method;  // of the payload's packed block
  };
  const Case cases[] = {
      {"", std::nullopt, archive::kPakVersionHashed, archive::BlockMethod::Lzma},
      {"compression zlib\n", std::nullopt, archive::kPakVersionHashed, archive::BlockMethod::Zlib},
      {"compression zlib\n", archive::Compression::Lzma, archive::kPakVersionHashed,
       archive::BlockMethod::Lzma},
      {"compression LZMA\nsolid no\ndictionary 1\n", std::nullopt, archive::kPakVersionHashed,
       archive::BlockMethod::Lzma},
      {"compression zlib\nsolid no\n", std::nullopt, archive::kPakVersionChecked, archive::BlockMethod::Raw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    options.Compression = c.commandLine;
    ASSERT_EQ(Build(std::string(c.directives) + kScript), kBuildDone) << errors;
    archive::TPak pak(root + "project\\DemoSetup.exe");
    ASSERT_TRUE(pak.IsArchive());
    EXPECT_EQ(pak.Header().Version, c.version);
    int game = -1;
    for (int i = 0; i < pak.FileCount(); ++i)
      if (pak.Entry(i)->Name == "bin\\game.exe") game = i;
    ASSERT_GE(game, 0);
    EXPECT_EQ(pak.ReadContent(game), Buffer(5000, 'g'));
    if (pak.UsesBlocks()) {
      EXPECT_EQ(pak.Blocks()[pak.Entry(game)->Block].Method, c.method);
    }
  }
}

TEST_F(BuilderTest, OutputOptionAndOutfileNameTheSetup) {
  // The setup checks its own file name against the stored one when it starts.
  struct Case {
    const char* what;
    std::string script;
    const char* output;
    const char* stored;
    std::string warning;  // expected after "SCRIPT:", empty for none
  };
  const Case cases[] = {
      {"-o alone", "name Demo\n", "Other.exe", "Other.exe", ""},
      {"outfile and -o differ", "name Demo\noutfile DemoSetup.exe\n", "Other.exe", "DemoSetup.exe",
       "2: warning: -o writes \"Other.exe\", but the setup keeps the name of outfile, \"DemoSetup.exe\", and "
       "starts only under that name"},
      {"only in letter case", "outfile demosetup.EXE\n", "DemoSetup.exe", "demosetup.EXE", ""},
      {"outfile with a folder", "outfile dist\\DemoSetup.exe\n", "DemoSetup.exe", "dist\\DemoSetup.exe", ""},
  };
  const std::string script = options.Script.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options.Output = test::NativePath(root + c.output);
    ASSERT_EQ(Build(c.script), kBuildDone) << errors;
    EXPECT_EQ(errors, c.warning.empty() ? std::string() : script + ":" + c.warning + "\n");
    archive::TPak pak(root + c.output);
    std::uint32_t size = 0;
    const auto info = pak.ExtractByName("SetupInfo", 0, size);
    ASSERT_TRUE(info);
    EXPECT_EQ(Decoded(archive::DecodeSetupInfo, info->data(), size, "Record").SetupExeName, c.stored);
  }
}

// Lines the setup would run other than as written are refused at build time:
// a "$NAME" no variable has where the line expands it (text of another kind,
// a password or a message, is left alone), a registry root it would read as
// HKLM, a file line of no form it knows (it would install nothing), a
// program to run after finishing with a third word other than "unattended".
TEST_F(BuilderTest, LinesTheSetupWouldNotRunAsWrittenAreRefused) {
  const struct {
    const char* line;
    const char* error;  // nullptr: builds
  } cases[] = {
      {"createshortcut \"$SMPROGRAMS\\Demo.lnk\" \"$PROGRAMFILESX\\demo.exe\" \"\"",
       "\"$PROGRAMFILESX\" is no path variable"},
      {"writeregstr HKCU Software\\Demo Path \"$InstDir\\bin;$APPDATA;$UserData\"",
       "\"$UserData\" is no path variable"},
      {"copyfile \"$CDDRIVE\\a.txt\" \"$INSTDIR_OLD\\a.txt\"", "\"$INSTDIR_OLD\" is no path variable"},
      {"writeregstr HKCU Software\\Demo Path \"$PROGRAMFILES64\\Demo costs $5 and $$\"", nullptr},
      {"message \"Save $MONEY\"", nullptr},
      {"writeregstr HKCU Software\\$Demo $Path \"$TEMP\"", nullptr},
      {"writeregstr hkcu Software\\Demo Path x", nullptr},
      {"writeregstr HKEY_CURRENT_USER Software\\Demo Path x", "\"HKEY_CURRENT_USER\" is no registry root"},
      {"installdirregkey HKLX Software\\Demo Path", "\"HKLX\" is no registry root"},
      {"deleteregkey HKCM Software\\Demo", "\"HKCM\" is no registry root"},
      {"file payload\\ docs HKCU", "\"file\" takes 1, 2 or 7 arguments"},
      {"file payload\\ docs HKCU Software\\Demo Path x 1 extra", "\"file\" takes 1, 2 or 7 arguments"},
      {"runafter \"$INSTDIR\\demo.exe\" \"\" Unattended", nullptr},
      {"runafter \"$INSTDIR\\demo.exe\" \"\" silent", "\"runafter\" takes a program, its parameters and"},
      {"runafter \"$INSTDIRX\\demo.exe\"", "\"$INSTDIRX\" is no path variable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    options.Output = test::NativePath(root + "Refused.exe");
    const int built = Build(std::string("name Demo\n") + c.line + "\n");
    if (!c.error) {
      EXPECT_EQ(built, kBuildDone) << errors;
      continue;
    }
    EXPECT_EQ(built, kBuildScriptError);
    EXPECT_NE(errors.find(std::string(":2: error: ") + c.error), std::string::npos) << errors;
  }
}

TEST_F(BuilderTest, ProductDirectivesAddAnEntryAndNoLine) {
  options.Output = test::NativePath(root + "Product.exe");
  ASSERT_EQ(Build("name Demo\nversion 1.2.3\npublisher \"Demo Games\"\nURL https://example.invalid/\n"
                  "minwindows 10.0.17763\n"),
            kBuildDone)
      << errors;
  archive::TPak pak(root + "Product.exe");
  std::uint32_t size = 0;
  const auto product = pak.ExtractByName("ProductInfo", 0, size);
  ASSERT_TRUE(product);
  const archive::TProductInfo info = Decoded(archive::DecodeProductInfo, *product, "Record");
  EXPECT_EQ(info.Version, "1.2.3");
  EXPECT_EQ(info.Publisher, "Demo Games");
  EXPECT_EQ(info.Url, "https://example.invalid/");
  EXPECT_EQ(info.MinimumWindows, "10.0.17763");
  const auto lines = pak.ExtractByName("CompiledLines", 0, size);
  ASSERT_TRUE(lines);
  archive::TCompLines compiled;
  compiled.Lines = Decoded(archive::DecodeCompiledLines, lines->data(), size, "Record");
  EXPECT_EQ(compiled.Lines.size(), 1u) << "only \"name\" compiles to a line";

  options.Output = test::NativePath(root + "Plain.exe");
  ASSERT_EQ(Build("name Demo\n"), kBuildDone) << errors;
  archive::TPak plain(root + "Plain.exe");
  EXPECT_FALSE(plain.ExtractByName("ProductInfo", 0, size)) << "no directives, no entry";

  EXPECT_EQ(Build("name Demo\nversion\n"), kBuildScriptError);
  EXPECT_NE(errors.find(":2: error: \"version\" needs 1 argument"), std::string::npos) << errors;
  EXPECT_EQ(Build("name Demo\nminwindows 10\n"), kBuildScriptError);
  EXPECT_NE(errors.find(":2: error: \"minwindows\" takes a Windows version such as 6.1"), std::string::npos)
      << errors;
}

TEST_F(BuilderTest, SigningCommandRunsOnTheFinishedSetup) {
  options.Output = test::NativePath(root + "Signed.exe");
#ifdef _WIN32
  options.SignCommand = "if exist {} (exit 0) else (exit 1)";
#else
  options.SignCommand = "cp {} {}.seen";  // what the signer was given, kept for a look
#endif
  ASSERT_EQ(Build("name Demo\nfile payload\\\n"), kBuildDone) << errors;
  archive::TPak pak(root + "Signed.exe");
  EXPECT_TRUE(pak.IsArchive());
#ifndef _WIN32
  EXPECT_EQ(test::ReadWholeFile(root + "Signed.exe.partial.seen"), test::ReadWholeFile(root + "Signed.exe"))
      << "the signer sees the complete setup";
#endif

  // A signer that fails fails the build, and no setup is left to look finished.
  options.Output = test::NativePath(root + "Failed.exe");
  options.SignCommand = "exit 3";
  EXPECT_EQ(Build("name Demo\nfile payload\\\n"), kBuildUsageOrIoError);
  EXPECT_NE(errors.find("the signing command failed"), std::string::npos) << errors;
  EXPECT_FALSE(platform::FileExists(root + "Failed.exe"));
  EXPECT_FALSE(platform::FileExists(root + "Failed.exe.partial"));
}

TEST_F(BuilderTest, ErrorsNameTheScriptLine) {
  struct Case {
    const char* what;
    std::string script;
    int code;
    std::string message;  // expected after "SCRIPT:"
  };
  const Case cases[] = {
      {"unknown keyword", "outfile a.exe\ninstal x\n", kBuildScriptError,
       "2: error: unknown command \"instal\""},
      {"too few arguments", "outfile a.exe\nwriteregstr HKCU Software\\X\n", kBuildScriptError,
       "2: error: \"writeregstr\" needs at least 4 arguments: writeregstr ROOT KEY VALUE-NAME TEXT"},
      {"label not found", "outfile a.exe\nmessage hi\n\ngoto nowhere\n", kBuildScriptError,
       "4: error: Label not found - nowhere"},
      {"open quote", "outfile a.exe\nname \"Demo\n", kBuildScriptError,
       "2: error: a quoted argument has no closing quote"},
      {"character outside the code page", "outfile a.exe\nname \xE4\xB8\xAD\n", kBuildScriptError,
       "2: error: \"\xE4\xB8\xAD\" holds a character that code page 1252 cannot hold"},
      {"no output", "name Demo\n", kBuildScriptError,
       " error: no output file: name it with \"outfile\" in the script or with -o"},
      {"missing layout set", "outfile a.exe\npages nothere\n", kBuildScriptError,
       " error: layout set \"nothere\" not found in "},
      {"source adding nothing", "outfile a.exe\nfile nothing\\\nfile payload\n", kBuildDone,
       "2: warning: source path \"nothing\\\" adds no file"},
      {"folder without its backslash", "outfile a.exe\nfile payload\n", kBuildDone,
       "2: warning: source path \"payload\" adds no file (a folder is written with a trailing backslash)"},
      {"output cannot be written", "outfile nofolder\\a.exe\n", kBuildUsageOrIoError, " error: Cannot write"},
      {"unknown compression", "outfile a.exe\ncompression bzip2\n", kBuildScriptError,
       "2: error: \"compression\" takes lzma or zlib"},
      {"solid neither yes nor no", "outfile a.exe\nsolid maybe\n", kBuildScriptError,
       "2: error: \"solid\" takes yes or no"},
      {"dictionary past the largest block", "outfile a.exe\ndictionary 65\n", kBuildScriptError,
       "2: error: \"dictionary\" takes a size in MiB from 1 to 64"},
      {"privileges of no one", "outfile a.exe\nprivileges root\n", kBuildScriptError,
       "2: error: \"privileges\" takes admin or user"},
      {"a log prefix without its underscore",
       "outfile a.exe\nuninstalllogload \"$INSTDIR\" Demo\nprefix Demo\n", kBuildDone,
       "2: warning: \"uninstalllogload\" names the log \"Demoinstall.log\", not this product's "
       "\"Demo_install.log\"; a prefix is the start of the file name: \"Demo_\" names \"Demo_install.log\""},
      {"a log without the product's prefix", "outfile a.exe\nprefix Demo\nuninstalllogsave \"$INSTDIR\"\n",
       kBuildDone,
       "3: warning: \"uninstalllogsave\" names the log \"install.log\", not this product's "
       "\"Demo_install.log\""},
  };
  const std::string script = options.Script.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c.script), c.code) << errors;
    EXPECT_NE(errors.find(script + ":" + c.message), std::string::npos) << errors;
  }
}

// Components and tasks: a block compiles into a jump past it, the setup
// reads each choice with its state and the bytes of the groups in its blocks
// (nested blocks wait on both), and every fault of the directives names its line.
TEST_F(BuilderTest, ComponentsTasksAndTheirBlocks) {
  options.Output = test::NativePath(root + "Choices.exe");
  ASSERT_EQ(Build("name Demo\n"
                  "component game \"The game\" fixed\n"
                  "component Extras \"Extras\" off \"Patches and a manual\"\n"
                  "task desktop \"A desktop shortcut\"\n"
                  "file payload\\bin\\\n"
                  "chosen extras\n"
                  "file payload\\readme.txt\n"
                  "chosen desktop\n"
                  "file notes.txt\n"
                  "endchosen desktop\n"
                  "endchosen\n"
                  "ifchosen DESKTOP 0 skip\n"
                  "message shortcut\n"
                  "skip:\n"),
            kBuildDone)
      << errors;
  archive::TPak pak(root + "Choices.exe");
  std::uint32_t size = 0;
  const auto stored = pak.ExtractByName("CompiledLines", 0, size);
  ASSERT_TRUE(stored);
  archive::TCompLines lines;
  lines.Lines = Decoded(archive::DecodeCompiledLines, stored->data(), size, "Record");
  commands::TCommandList table;
  commands::RegisterCommands(table);
  const int ifChosen = table.Find("ifchosen") + 1;
  ASSERT_EQ(lines.Lines.size(), 14u);
  EXPECT_EQ(lines.Lines[5].Command, ifChosen);
  EXPECT_EQ(lines.Lines[5].Args, (std::vector<AnsiString>{"extras", "-1", "10"})) << "past the outer block";
  EXPECT_EQ(lines.Lines[7].Args, (std::vector<AnsiString>{"desktop", "-1", "9"}));
  EXPECT_EQ(lines.Lines[9].Command, 0) << "each block ends in a label of its own";
  EXPECT_EQ(lines.Lines[11].Args, (std::vector<AnsiString>{"DESKTOP", "-1", "13"}));

  const engine::TChoices choices =
      commands::ReadChoices(lines, table, pak, commands::BuildGroupTable(lines, table));
  ASSERT_EQ(choices.Items.size(), 3u);
  EXPECT_TRUE(choices.Items[0].Fixed && choices.Items[0].Chosen);
  EXPECT_FALSE(choices.Items[1].Chosen);
  EXPECT_EQ(choices.Items[1].Description, "Patches and a manual");
  EXPECT_EQ(choices.Items[2].Kind, engine::ChoiceKind::Task);
  EXPECT_TRUE(choices.Items[2].Chosen) << "on unless written off";
  EXPECT_EQ(choices.Items[0].Size, 0u) << "the game's files lie in no block of its own";
  EXPECT_EQ(choices.Items[1].Size, 7u + 7u) << "readme.txt, and notes.txt in the inner block";
  EXPECT_EQ(choices.Items[2].Size, 7u);
  EXPECT_EQ(choices.SpaceRequired(), 5000u) << "the extras are off: the inner block with them";
  engine::TChoices all = choices;
  EXPECT_TRUE(all.ChooseOnly(engine::ChoiceKind::Component, "extras").empty());
  EXPECT_EQ(all.SpaceRequired(), 5000u + 7u + 7u);
  EXPECT_EQ(all.ChooseOnly(engine::ChoiceKind::Component, "extras, desktop,nope"),
            (std::vector<AnsiString>{"desktop", "nope"}))
      << "a task is no component";

  const struct {
    const char* lines;
    const char* error;  // after "SCRIPT:LINE: error: "
  } cases[] = {
      {"chosen music\nfile payload\\\nendchosen\n",
       "3: error: \"music\" names no component or task of this script"},
      {"component a A\nifchosen b 0 0\n", "4: error: \"b\" names no component or task"},
      {"component a A\nchosen a\nfile payload\\\n", "4: error: the block \"chosen a\" has no \"endchosen\""},
      {"component a A\nendchosen\n", "4: error: \"endchosen\" without a \"chosen\" block to close"},
      {"component a A\ntask b B\nchosen a\nchosen b\nendchosen a\nendchosen\n",
       "7: error: \"endchosen\" closes the block \"chosen b\" of line 6"},
      {"component a A\ntask A B\n", "4: error: \"A\" names a component or task already"},
      {"component a A\ncomponent a B\n", "4: error: \"a\" names a component or task already"},
      {"component a A maybe\n", "3: error: \"maybe\" is no state of a component"},
      {"task a A fixed\n", "3: error: \"fixed\" is no state of a task"},
      {"component \"a b\" A\n", "3: error: the component name \"a b\" may hold only letters"},
      {"task a A on extra\n", "3: error: too many arguments: task NAME CAPTION [on|off]"},
      {"component a A\nchosen\nendchosen\n", "4: error: \"chosen\" takes the name of one component or task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(Build(std::string("name Demo\noutfile a.exe\n") + c.lines), kBuildScriptError);
    EXPECT_NE(errors.find(options.Script.string() + ":" + c.error), std::string::npos) << errors;
  }
}

TEST_F(BuilderTest, NamesAnArchiveWouldMakeOneOrCannotReadBackAreRefused) {
  for (const char* folder : {"project\\v1\\docs", "project\\v1\\other", "project\\v3\\data",
                             "project\\v3\\stuff", "project\\p1", "project\\p2"})
    test::MakeFolders(root + folder);
  Write("project\\v1\\docs\\readme", "1");
  Write("project\\v1\\other\\readme", "2");  // no dot: both would go to the root as "readme"
  Write("project\\v3\\data\\x.txt", "x");
  Write("project\\v3\\stuff\\data", "no dot: at the root, as data");
  // Grows from 11 characters in steps of 61 until it has at least 1050, ending at 1109. Below v2
  // that leaves 1098, and with f.txt 1103, past the limit of 1024.
  AnsiString deep = "project\\v2\\";
  while (deep.size() < 1050) deep += std::string(60, 'd') + "\\";
  test::MakeFolders(root + deep);
  Write(deep + "f.txt", "deep");
  // Both names share these 127 characters and differ only in the 128th.
  const std::string stem(127, 'n');
  Write("project\\p1\\" + stem + "1.txt", "1");
  Write("project\\p1\\" + stem + "2.txt", "2");  // the record keeps the first 127 characters
  // Each name has 66 + 5 = 71 characters, and the two differ at the 67th, so a record keeps them
  // apart. The last Build of this test packs them with qvpupdate and has to succeed.
  Write("project\\p2\\" + std::string(66, 'm') + "1.txt", "1");
  Write("project\\p2\\" + std::string(66, 'm') + "2.txt",
        "2");  // a VFS name keeps 65, a record 127: fine here
  struct Case {
    const char* what;
    std::string script;
    // Searched for anywhere in the error text: the second case leaves out the start of its
    // message, where the long path stands.
    std::string message;
  };
  const Case cases[] = {
      {"one name at the root", "outfile a.exe\nvfsupdate v1\\ game.vfs\n",
       "2: error: \"docs\\readme\" and \"other\\readme\" would both be stored as \"readme\" in game.vfs"},
      {"a path too long to read back", "outfile a.exe\nvfsupdate v2\\ game.vfs\n",
       "\" cannot be stored in game.vfs: its path is longer than the 1024 characters an archive can hold"},
      {"a file in place of a folder", "outfile a.exe\nvfsupdate v3\\ game.vfs\n",
       "2: error: \"stuff\\data\" would be stored in game.vfs in place of the folder that holds "
       "\"data\\x.txt\""},
      {"one record name", "outfile a.exe\nqvpupdate p1\\ pw data.pak\n",
       "2: error: \"" + stem + "1.txt\" and \"" + stem + "2.txt\" would both be stored as \"" + stem +
           "\" in data.pak"},
  };
  const std::string script = options.Script.string();
  // The Windows builder does not reach source folders past 260 characters
  // (its scan stops there), so the deep case is the Linux builder's.
#ifdef _WIN32
  const bool deepReached = false;
#else
  const bool deepReached = true;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text v2 in the script marks the deep case, so renaming that folder means changing this
    // test too.
    if (!deepReached && c.script.find("v2") != std::string::npos) continue;
    EXPECT_EQ(Build(c.script), kBuildScriptError) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  EXPECT_EQ(Build("outfile a.exe\nqvpupdate p2\\ pw data.pak\n"), kBuildDone) << errors;
}

}  // namespace
}  // namespace qvp::builder

namespace qvp::builder {
namespace {

// Up to four numbers fill 16 bits each, the first in the highest. Reading stops at the first
// character that fits neither a number nor a dot, so 2.5.17-beta gives 2, 5, 17 (0x11) and 0, and
// v1.0 gives 0. A fifth number is ignored, and one above 65535 is held at 0xFFFF, as 70000 shows.
TEST(VersionResourceText, NumbersAreReadFromTheVersionText) {
  const struct {
    const char16_t* text;
    std::uint64_t numbers;
  } cases[] = {
      {u"", 0},
      {u"2", 0x0002000000000000ull},
      {u"1.2.3", 0x0001000200030000ull},
      {u"1.2.3.4.5", 0x0001000200030004ull},
      {u"2.5.17-beta", 0x0002000500110000ull},
      {u"v1.0", 0},
      {u"70000.1", 0xFFFF000100000000ull},
  };
  for (const auto& c : cases) EXPECT_EQ(NumericVersion(c.text), c.numbers) << Utf16ToUtf8(c.text);
}

TEST(VersionResourceText, BlockLengthsNestAndTextsEndInZero) {
  VersionTexts texts;
  texts.ProductName = u"Demo";
  texts.ProductVersion = u"1.0";
  const Buffer block = EncodeVersionInfo(texts);
  // 40 bytes of head, key and padding plus the 52 of the fixed part; the next three loads read
  // inside this range.
  ASSERT_GE(block.size(), 92u);
  EXPECT_EQ(LoadLE16(block.data()), block.size());
  EXPECT_EQ(LoadLE16(block.data() + 2), 52) << "the fixed part's length";
  EXPECT_EQ(LoadLE32(block.data() + 40), 0xFEEF04BDu) << "the fixed part starts on a four-byte boundary";
  // "Demo" as UTF-16 with its terminating zero, right after its key's padding.
  const std::u16string wanted = u"ProductName";
  const std::string bytes(block.begin(), block.end());
  // 22 bytes are the eleven UTF-16 units of ProductName. The byte search relies on the machine
  // storing them low byte first, as the resource does.
  const std::size_t key = bytes.find(std::string(reinterpret_cast<const char*>(wanted.data()), 22));
  ASSERT_NE(key, std::string::npos);
  // Skips the 22 bytes of the key and its two-byte zero, then rounds up to a multiple of four. A
  // key at 102 ends at 126, so its value starts at 128.
  const std::size_t value = (key + 24 + 3) / 4 * 4;
  // Ten bytes: four characters and a zero at two bytes each. The explicit length is needed because
  // the literal itself holds zeros.
  EXPECT_EQ(bytes.substr(value, 10), std::string("D\0e\0m\0o\0\0\0", 10));
  // Three 16-bit fields stand before the key: the block's length, the value's length and the type.
  // The middle one therefore lies four bytes before the key, and it counts characters, not bytes:
  // 5, not 10.
  EXPECT_EQ(LoadLE16(block.data() + key - 4), 5) << "the value's length counts its characters and the zero";
}

// The uninstaller made at build time takes the uninstall icon where the
// stub's main icon lies, and only when it fits there. Needs the Windows stub.
TEST(UninstallerProgram, TheUninstallIconTakesThePlaceOfTheStubsIcon) {
  const Buffer stub = test::ReadWholeFile(test::StubPath());
  // 14 is the Windows resource type of an icon group, which lists the pictures of one icon and
  // their sizes.
  if (!FindResourceData(stub, 14)) GTEST_SKIP() << "the stub has no icon (not a Windows program)";
  Buffer image = stub;
  const Buffer icon = test::SmallIcon(0xFF2080E0u);
  ASSERT_TRUE(WriteIconInPlace(image, icon));
  EXPECT_EQ(image.size(), stub.size());
  // An icon file starts with a 6-byte head and one 16-byte entry per picture, so with a single
  // picture its data starts at 22.
  const Buffer picture(icon.begin() + 22, icon.end());
  EXPECT_NE(std::search(image.begin(), image.end(), picture.begin(), picture.end()), image.end());
  const auto group = FindResourceData(image, 14);
  ASSERT_TRUE(group);
  EXPECT_EQ(LoadLE16(image.data() + group->DataAt + 4), 1) << "the group names one picture";
  // The group has the same 6-byte head, with the count at 4, and the picture's byte size stands 8
  // bytes into the entry after it. It has to be the new picture's size, not that of the one it
  // replaces.
  EXPECT_EQ(LoadLE32(image.data() + group->DataAt + 6 + 8), picture.size());

  Buffer large = icon;  // a picture larger than any room in the stub
  large.resize(22 + 300000, 0x55);
  // The entry's size field has to agree with the longer data, so that the refusal is due to the
  // lack of room and not to a damaged icon.
  StoreLE32(large.data() + 6 + 8, 300000);
  Buffer unchanged = stub;
  EXPECT_FALSE(WriteIconInPlace(unchanged, large));
  EXPECT_EQ(unchanged, stub);
  // Three bytes are too few even for the 6-byte head.
  EXPECT_FALSE(WriteIconInPlace(unchanged, Buffer{0, 0, 1}));
}

// The manifest's level is rewritten in place; anything but one request for an
// administrator is left as it is.
TEST(Manifest, ASetupForOneUserAsksForNoElevation) {
  const auto bytes = [](const std::string& text) { return Buffer(text.begin(), text.end()); };
  const std::string level = "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>";
  Buffer image = bytes("MZ..." + level + "...");
  const std::size_t size = image.size();
  ASSERT_TRUE(RequestNoElevation(image));
  EXPECT_EQ(image.size(), size);
  // asInvoker is 11 characters shorter than requireAdministrator. The gap is filled with blanks
  // after the closing quote, where XML allows them, so 12 stand before uiAccess and nothing behind
  // it moves.
  EXPECT_EQ(std::string(image.begin(), image.end()),
            "MZ...<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>...");
  // No request and two requests: neither offers a single place to change, so the function returns
  // false.
  for (const std::string& other : {std::string("MZ no manifest"), "MZ" + level + level}) {
    Buffer unchanged = bytes(other);
    EXPECT_FALSE(RequestNoElevation(unchanged)) << other;
    EXPECT_EQ(unchanged, bytes(other));
  }
}

}  // namespace
}  // namespace qvp::builder

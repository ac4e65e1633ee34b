// Every byte of a built setup's archive damaged in turn: one bit flipped, or
// the file cut off there. Each damaged setup must be refused with the
// verification message naming the entry or with the archive error, before
// anything is written, or else install exactly what the intact one installs.
// The start-up's checks run in this process for every variant; the setup
// program itself runs on every variant they let through and on a sample of
// the refused ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/verification.h"
#include "archive/pak.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/recording_channel.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "ui/verify_view.h"

namespace qvp {
namespace {

namespace fs = std::filesystem;

// One run of the setup program in a hundred is enough to show that it acts as the checks say.
constexpr std::size_t kProcessSampleEvery = 100;

enum class Outcome { ArchiveError, EntryRefused, Passed, Unexpected };

struct Verdict {
  Outcome outcome = Outcome::Unexpected;
  std::string message;  // what the unattended setup prints for a refusal
};

// What start-up decides about the archive, as the setup program decides it.
Verdict Check(const AnsiString& setup) {
  Verdict verdict;
  try {
    archive::TPak pak(setup);
    if (!pak.IsArchive()) {
      verdict.outcome = Outcome::ArchiveError;
      verdict.message = "Error: Invalid Setup Header. No Contents or Corrupted Contents.\n";
      return verdict;
    }
    // Reported as the unattended setup prints what it tells.
    test::RecordingChannel channel;
    pak.SetChannel(&channel);
    const auto view = ui::CreateHeadlessVerifyView();
    const int failed = app::VerifyArchive(pak, *view);
    for (const test::RecordingChannel::Message& told : channel.Messages()) {
      verdict.message += told.Caption + ": " + told.Text + "\n";
      for (char& c : verdict.message)
        if (c == '\r') c = '\n';
    }
    if (failed < 0) {
      verdict.outcome = verdict.message.empty() ? Outcome::Passed : Outcome::Unexpected;
      return verdict;
    }
    verdict.outcome = Outcome::EntryRefused;
    verdict.message +=
        "Verification Error: Error: Verification Failed. Setup is corrupt.\nID: " + std::to_string(failed) +
        " Filename: " + pak.Entry(failed)->Name + "\n";
  } catch (const std::exception& e) {
    verdict.message = e.what();
  }
  return verdict;
}

// The files below a folder with their contents, by path relative to it.
std::map<std::string, Buffer> Tree(const AnsiString& folder) {
  std::map<std::string, Buffer> tree;
  std::error_code ec;
  const fs::path root = test::NativePath(folder);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      tree[relative + "/"] = {};
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[relative] = Buffer(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

// The archive's forms: in LZMA blocks (the default), in zlib blocks, and
// entry by entry as older setups were written.
struct Form {
  const char* name;
  const char* directives;
  int moreFiles = 0;  // enough of them make a table that is stored packed
};

class Corruption : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty());
    id = test::UniqueName("damage");
    work = platform::TempFolder() + id;
    target = work + "\\Target";
    shortName = "QvpDamage " + id;
    for (const char* folder : {"\\src\\payload\\sub", "\\src\\payload\\more", "\\src\\extra", "\\layout\\in",
                               "\\layout\\un", "\\built"})
      test::MakeFolders(work + folder);
    Write("\\src\\payload\\readme.txt", test::TextBytes("read me"));
    Write("\\src\\payload\\sub\\data.bin", Buffer(3000, 'd'));          // stored compressed
    Write("\\src\\payload\\sub\\noise.bin", test::NoiseBytes(300, 7));  // stored raw
    Write("\\src\\payload\\empty.txt", {});                             // a record without stored bytes
    Write("\\src\\extra\\manual.txt", test::TextBytes("manual"));
    for (int i = 0; i < GetParam().moreFiles; ++i)
      Write(("\\src\\payload\\more\\note" + std::to_string(i) + ".txt").c_str(),
            test::TextBytes(("note " + std::to_string(i)).c_str()));
    Write("\\layout\\in\\Pages.txt", test::TextBytes("[pages]\r\nhello.txt\r\n[pagetypes]\r\nwelcome\r\n"));
    Write("\\layout\\in\\hello.txt", test::TextBytes("[Hello]\r\ntype=tlabel\r\ncaption=<LANG121>\r\n"));
    Write("\\layout\\un\\Pages.txt", test::TextBytes("[pages]\r\nbye.txt\r\n"));
    Write("\\layout\\un\\bye.txt", test::TextBytes("bye"));
    Write("\\layout\\un\\icon.ico", test::SmallIcon(0xFF2080E0u));
    // The uninstaller only carries the finaliser here; a stand-in keeps the archive small.
    Write("\\finalise.exe", test::TextBytes("finaliser stand-in"));
    const std::string script = "name \"QvpDamage Product\"\nshortname \"" + shortName +
                               "\"\noutfile setup.exe\ninstalldir \"$PROGRAMFILES\\QvpDamage\"\n"
                               "prefix Damage\nlanguage English\nlanguage German\n" +
                               GetParam().directives +
                               "uninstalllanguage German\npages in\nuninstallpages un\n"
                               "file payload\\\nfile extra\\manual.txt docs\n"
                               "writeregstr HKCU Software\\QvpDamage\\" +
                               id + " Path \"$INSTDIR\"\n";
    Write("\\src\\setup.qvs", Buffer(script.begin(), script.end()));
    const test::ChildResult built = test::RunChild(
        {test::BuilderPath(), test::NativePath(work + "\\src\\setup.qvs"), "--stub",
         test::NativePath(test::StubPath()), "--languages", AnsiString(QVP_TEST_SOURCE_DIR) + "/languages",
         "--layouts", test::NativePath(work + "\\layout"), "--finaliser",
         test::NativePath(work + "\\finalise.exe"), "-o", test::NativePath(work + "\\built\\setup.exe")});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }

  void TearDown() override {
    Forget();
    test::RemoveTree(work);
  }

  void Write(const char* name, const Buffer& bytes) { test::WriteWholeFile(work + name, bytes); }

  // Removes what an installation leaves outside its folder, and the folder.
  // As before the first installation: the key above the product's goes too
  // when it is empty, as an installation that makes it records that it did.
  void Forget() {
    platform::DeleteRegistryKey(platform::RegRoot::CurrentUser, "Software\\QvpDamage\\" + id);
    platform::DeleteEmptyRegistryKey(platform::RegRoot::CurrentUser, "Software\\QvpDamage");
    platform::DeleteRegistryKey(platform::RegRoot::LocalMachine,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName);
    test::RemoveTree(target);
  }

  bool AnythingWritten() {
    const bool value =
        platform::RegistryKeyExists(platform::RegRoot::CurrentUser, "Software\\QvpDamage\\" + id);
    const bool registered =
        platform::RegistryKeyExists(platform::RegRoot::LocalMachine,
                                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName);
    return value || registered || platform::FolderExists(target);
  }

  struct Run {
    test::ChildResult result;
    std::map<std::string, Buffer> tree;  // the installed files
    bool written = false;                // anything at all, the folder or a registry key
  };
  // Installs the setup unattended, notes what it left and removes that again.
  Run Install(const AnsiString& setup) {
    Forget();
    Run run;
    run.result = test::RunChild({setup, "/S", "/D=" + target}, 30000);
    run.tree = Tree(target);
    run.written = AnythingWritten();
    Forget();
    return run;
  }

  AnsiString id, work, target, shortName;
};

TEST_P(Corruption, EveryDamagedByteIsRefusedBeforeAnythingIsWritten) {
  const AnsiString setup = work + "\\built\\setup.exe";
  const Buffer good = test::ReadWholeFile(setup);
  std::uint32_t archiveStart = 0;
  {
    archive::TPak pak(setup);
    ASSERT_TRUE(pak.IsArchive());
    archiveStart = pak.Header().ArchiveStart;
  }
  ASSERT_GT(archiveStart, 0u);
  ASSERT_LT(archiveStart, good.size());
  {
    archive::TPak pak(setup);
    EXPECT_EQ(pak.UsesBlocks(), std::string(GetParam().name) != "EntryByEntry");
    const std::size_t regionAt =
        good.size() - archive::kPakHeaderSize - static_cast<std::uint32_t>(pak.Header().TableOffset);
    if (pak.UsesBlocks()) {
      EXPECT_EQ(good[regionAt], GetParam().moreFiles > 0 ? 1 : 0) << "the table's form";
    }
  }
  ASSERT_EQ(Check(setup).outcome, Outcome::Passed);
  const Run reference = Install(setup);
  ASSERT_EQ(reference.result.ExitCode, 0) << reference.result.Stderr;
  const std::map<std::string, Buffer>& installed = reference.tree;
  ASSERT_TRUE(installed.count("Damage_Uninstall.exe") && installed.count("docs/manual.txt"));
  ASSERT_EQ(Install(setup).tree, installed) << "an installation is the same every time";

  // Changed in place, and closed again: a program file open for writing cannot be started.
  const std::string native = test::NativePath(setup);
  auto put = [&](std::size_t at, const std::uint8_t* bytes, std::size_t count) {
    std::fstream file(native, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  };

  std::map<std::string, std::map<Outcome, int>> counts;
  std::size_t variants = 0;
  int failures = 0;
  // Every variant is counted; the first few failures are told in full.
  auto fail = [&](const char* kind, std::size_t at, const std::string& what) {
    if (++failures <= 10) ADD_FAILURE() << kind << " at " << at << ": " << what;
    ++counts[kind][Outcome::Unexpected];
  };
  // Judges one damaged setup, in this process and now and then as the setup program itself.
  auto judge = [&](const char* kind, std::size_t at) {
    const Verdict verdict = Check(setup);
    const bool sampled = variants++ % kProcessSampleEvery == 0;
    if (verdict.outcome == Outcome::Unexpected) return fail(kind, at, verdict.message);
    if (verdict.outcome != Outcome::Passed && !sampled) {
      ++counts[kind][verdict.outcome];
      return;
    }
    const Run run = Install(setup);
    if (verdict.outcome == Outcome::Passed && (run.result.ExitCode != 0 || run.tree != installed))
      return fail(kind, at,
                  "passes verification but does not install what the intact setup installs (exit code " +
                      std::to_string(run.result.ExitCode) + "): " + run.result.Stderr);
    if (verdict.outcome != Outcome::Passed &&
        (run.result.ExitCode != 2 || run.result.Stderr != verdict.message || run.written))
      return fail(kind, at,
                  "exit code " + std::to_string(run.result.ExitCode) + ", expected \"" + verdict.message +
                      "\", got \"" + run.result.Stderr + "\"" +
                      (run.written ? ", and something was written" : ""));
    ++counts[kind][verdict.outcome];
  };

  for (std::size_t at = archiveStart; at < good.size(); ++at) {
    const std::uint8_t flipped = good[at] ^ static_cast<std::uint8_t>(1u << (at % 8));
    put(at, &flipped, 1);
    judge("flipped bit", at);
    put(at, &good[at], 1);
  }
  for (std::size_t at = archiveStart; at < good.size(); ++at) {
    fs::resize_file(native, at);
    judge("cut", at);
    put(at, good.data() + at, good.size() - at);
  }
  EXPECT_EQ(test::ReadWholeFile(setup), good) << "the setup is whole again";

  std::printf("%zu bytes of archive, %zu damaged setups:\n", good.size() - archiveStart, variants);
  std::printf("%-12s %14s %14s %14s %10s\n", "damage", "archive error", "entry refused", "installs same",
              "failed");
  for (const auto& [kind, byOutcome] : counts) {
    auto n = [&](Outcome o) { return byOutcome.count(o) ? byOutcome.at(o) : 0; };
    std::printf("%-12s %14d %14d %14d %10d\n", kind.c_str(), n(Outcome::ArchiveError),
                n(Outcome::EntryRefused), n(Outcome::Passed), n(Outcome::Unexpected));
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Setup, Corruption,
                         ::testing::Values(Form{"LzmaBlocks", ""}, Form{"ZlibBlocks", "compression zlib\n"},
                                           Form{"EntryByEntry", "compression zlib\nsolid no\n"},
                                           Form{"PackedTable", "", 80}),
                         [](const ::testing::TestParamInfo<Form>& form) {
                           return std::string(form.param.name);
                         });

}  // namespace
}  // namespace qvp

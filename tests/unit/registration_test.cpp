/*
 * Checks the registry entry an installed product leaves under the uninstall key: writing it,
 * reading its values, marking it incomplete, matching it with the install log and removing it. The
 * fixture's tests run once for each kind of setup, and PerUser in the run decides which registry
 * root the functions work on. They use the real registry, so each test takes a unique short name
 * and TearDown deletes its key. The last test covers short names that must not lead to a key at
 * all.
 */
#include "engine/registration.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/sha256.h"
#include "base/text.h"
#include "support/engine_fixture.h"

namespace qvp::engine {
namespace {

using platform::KeyAccess;
using platform::RegistryKey;
using platform::RegRoot;

// The parameter is true for a setup for one user. Root() gives the root the registration belongs
// under, OtherRoot() the one that has to stay untouched.
class Registration : public test::EngineFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    run.SetupInfoFile.Info.PerUser = GetParam() ? 1 : 0;
    shortName = "QvpTest " + test::UniqueName("registration");
  }
  void TearDown() override {
    // Both roots are cleared whatever the parameter, so a registration written under the wrong one
    // does not outlive the test that found it.
    platform::DeleteRegistryKey(RegRoot::LocalMachine, UninstallKeyPath(shortName));
    platform::DeleteRegistryKey(RegRoot::CurrentUser, UninstallKeyPath(shortName));
    EngineFixture::TearDown();
  }
  RegRoot Root() const { return GetParam() ? RegRoot::CurrentUser : RegRoot::LocalMachine; }
  RegRoot OtherRoot() const { return GetParam() ? RegRoot::LocalMachine : RegRoot::CurrentUser; }
  static AnsiString Digest(const Buffer& log) { return Sha256Hex(log.data(), log.size()); }
  AnsiString Value(const char* name) const {
    const auto key = RegistryKey::Open(Root(), UninstallKeyPath(shortName), KeyAccess::Read);
    return key && key->ValueExists(name) ? key->ReadString(name) : AnsiString("<none>");
  }

  AnsiString shortName;
};

// Written, marked, checked against the log and removed, under the root of the
// setup's kind (the machine's, or the user's for a setup for one user) only.
TEST_P(Registration, RoundTrip) {
  const Buffer log = test::TextBytes("the install log"), changed = test::TextBytes("an edited log");
  EXPECT_TRUE(InstallLogMatches(run, shortName, changed)) << "nothing registered: any log is taken";
  EXPECT_EQ(RegisteredLanguage(run, shortName), std::nullopt);

  // The digest goes in as upper case on purpose, so that the match below cannot pass by a plain
  // comparison of equal texts.
  WriteRegistration(run, shortName, "C:\\Program Files\\Demo\\Uninstall.exe", AsciiUpperCase(Digest(log)));
  ASSERT_TRUE(platform::RegistryKeyExists(Root(), UninstallKeyPath(shortName)));
  EXPECT_FALSE(platform::RegistryKeyExists(OtherRoot(), UninstallKeyPath(shortName)));
  EXPECT_EQ(Value("DisplayName"), shortName);
  EXPECT_EQ(Value("UninstallString"), "\"C:\\Program Files\\Demo\\Uninstall.exe\"");
  EXPECT_EQ(Value("QuietUninstallString"), "\"C:\\Program Files\\Demo\\Uninstall.exe\" /S");
  EXPECT_EQ(Value("InstallLocation"), InstallDir());
  EXPECT_EQ(RegisteredLanguage(run, shortName), 0x0409) << "the language the installation spoke";

  EXPECT_TRUE(InstallLogMatches(run, shortName, log)) << "the digest is compared in any letter case";
  EXPECT_FALSE(InstallLogMatches(run, shortName, changed));
  // The new digest replaces the old one: from here the changed log matches and the first no longer
  // does.
  UpdateRegisteredLogDigest(run, shortName, changed);
  EXPECT_TRUE(InstallLogMatches(run, shortName, changed));
  EXPECT_FALSE(InstallLogMatches(run, shortName, log));

  EXPECT_FALSE(RegistrationMarkedIncomplete(run, shortName));
  MarkRegistrationIncomplete(run, shortName, true);
  EXPECT_TRUE(RegistrationMarkedIncomplete(run, shortName));
  MarkRegistrationIncomplete(run, shortName, false);
  EXPECT_FALSE(RegistrationMarkedIncomplete(run, shortName));
  EXPECT_EQ(Value("DisplayName"), shortName) << "the mark leaves the rest";

  EXPECT_TRUE(RemoveRegistration(run, shortName));
  EXPECT_FALSE(platform::RegistryKeyExists(Root(), UninstallKeyPath(shortName)));
  // The result tells whether there was a registration to remove, so a second call gives false and
  // does not throw.
  EXPECT_FALSE(RemoveRegistration(run, shortName));
  // Without a registration nothing brings the key back.
  MarkRegistrationIncomplete(run, shortName, true);
  UpdateRegisteredLogDigest(run, shortName, log);
  EXPECT_FALSE(platform::RegistryKeyExists(Root(), UninstallKeyPath(shortName)));
  EXPECT_FALSE(RegistrationMarkedIncomplete(run, shortName));
  // Back to the state at the start of the test: with no digest to compare, a log is accepted
  // again.
  EXPECT_TRUE(InstallLogMatches(run, shortName, changed));
}

// A language value of another type, or out of range, is no language.
TEST_P(Registration, LanguageOnlyAsANumberOfSixteenBits) {
  WriteRegistration(run, shortName, "C:\\Demo\\Uninstall.exe", Digest(test::TextBytes("log")));
  // Stays open for writing while RegisteredLanguage reads the same value after each change.
  auto key = OpenRegistration(run, shortName, KeyAccess::Write);
  ASSERT_TRUE(key);
  // One past the largest 16-bit number, 0xFFFF. Cut down to sixteen bits it would read as language
  // 0, so it has to be refused instead.
  ASSERT_TRUE(key->WriteInteger(kInstallLanguageValue, 0x10000));
  EXPECT_EQ(RegisteredLanguage(run, shortName), std::nullopt);
  // The text "1036" is 0x040C in decimal, the same language that is accepted as a number below. It
  // is the type of the value that rules it out here.
  ASSERT_TRUE(key->WriteString(kInstallLanguageValue, "1036"));
  EXPECT_EQ(RegisteredLanguage(run, shortName), std::nullopt);
  ASSERT_TRUE(key->WriteInteger(kInstallLanguageValue, 0x040C));
  EXPECT_EQ(RegisteredLanguage(run, shortName), 0x040C);
}

// Each TEST_P above runs twice, and the function turns the parameter into a readable end of the
// test name. GoogleTest wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Roots, Registration, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ForOneUser" : "ForTheMachine";
                         });

// A short name that names no key of its own never reaches the list of
// installed programs, whose key the empty name would be.
TEST(RegistrationShortName, OnlyAKeyOfItsOwn) {
  TSetupRun run;
  const AnsiString list = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const AnsiString other = list + "\\" + test::UniqueName("other-product");
  // Stands for another installed product. It has to exist before the loop, since its survival is
  // the proof that no call removed the list as a whole.
  ASSERT_TRUE(RegistryKey::Open(RegRoot::LocalMachine, other, KeyAccess::Create));
  // An empty name would leave the path at the list itself, and a backslash would lead to a key
  // further down.
  for (const char* name : {"", "Nested\\Name", "a/b", ".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsValidShortName(name));
    EXPECT_THROW(UninstallKeyPath(name), Error);
    // Calls that write or remove throw, while the ones that only ask, further down, answer as if
    // nothing were registered: the log is accepted, there is no language and no mark.
    EXPECT_THROW(RemoveRegistration(run, name), Error);
    EXPECT_THROW(WriteRegistration(run, name, "C:\\U.exe", "00"), Error);
    EXPECT_TRUE(InstallLogMatches(run, name, test::TextBytes("log")));
    EXPECT_EQ(RegisteredLanguage(run, name), std::nullopt);
    EXPECT_FALSE(RegistrationMarkedIncomplete(run, name));
  }
  // Blanks and dots inside a name are fine; the dots refused above are whole names.
  EXPECT_TRUE(IsValidShortName("Qvp Demo 1.0"));
  EXPECT_TRUE(platform::RegistryKeyExists(RegRoot::LocalMachine, other))
      << "another product's registration stays";
  platform::DeleteRegistryKey(RegRoot::LocalMachine, other);
}

}  // namespace
}  // namespace qvp::engine

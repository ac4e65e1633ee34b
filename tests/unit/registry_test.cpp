/*
 * Exercises registry access against the live current-user hive, so the tests really create, change
 * and delete keys there. The first test follows one key from absent to created to deleted, and
 * reopens it with each kind of access in between to see which of them accept changes. The second
 * follows ownership of an open key through moves and closes, using the count of open keys to
 * detect a leak or a double close. Both work below a uniquely named key that the fixture deletes
 * afterwards.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/system.h"
#include "support/scratch.h"

namespace qvp::platform {
namespace {

// Each test runs in its own fixture object, so key is a fresh name every time. TearDown ignores
// the result of the delete, because a test may already have removed the key itself.
class RegistryKeyTest : public ::testing::Test {
 protected:
  void TearDown() override { DeleteRegistryKey(RegRoot::CurrentUser, key); }
  const AnsiString key = "Software\\QvpTest\\" + test::UniqueName("run");
};

TEST_F(RegistryKeyTest, KeysAndValues) {
  // Neither Write nor Read creates a key: both come back empty while it is absent. Only the Create
  // access below makes it.
  EXPECT_FALSE(RegistryKey::Open(RegRoot::CurrentUser, key, KeyAccess::Write));
  EXPECT_FALSE(RegistryKey::Open(RegRoot::CurrentUser, key, KeyAccess::Read));
  EXPECT_FALSE(RegistryKeyExists(RegRoot::CurrentUser, key)) << "opening makes nothing";
  {
    std::optional<RegistryKey> sub =
        RegistryKey::Open(RegRoot::CurrentUser, key + "\\Sub", KeyAccess::Create);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(RegistryKeyExists(RegRoot::CurrentUser, key)) << "parents are made too";
    EXPECT_TRUE(sub->WriteString("Path", "C:\\Games\\Demo \xE9"));
    EXPECT_TRUE(sub->WriteInteger("Count", 7));
    EXPECT_EQ(sub->ReadString("path"), "C:\\Games\\Demo \xE9") << "names ignore case";
    EXPECT_EQ(sub->ReadString("Missing"), "");
    EXPECT_EQ(sub->ReadInteger("Missing"), std::nullopt);
    EXPECT_EQ(sub->ReadInteger("Count"), 7u);
    // A value of the wrong type throws, unlike a missing one, which reads as an empty string or
    // nullopt.
    EXPECT_THROW(sub->ReadString("Count"), RegistryError);
    EXPECT_TRUE(sub->ValueExists("Path"));
    EXPECT_TRUE(sub->DeleteValue("Path"));
    EXPECT_FALSE(sub->ValueExists("Path"));
    EXPECT_FALSE(sub->DeleteValue("Path"));
  }

  // Each access to the key made above: whether it opens, and whether it takes changes.
  struct Case {
    KeyAccess access;
    bool writes;
  };
  for (const Case c :
       {Case{KeyAccess::Read, false}, Case{KeyAccess::Write, true}, Case{KeyAccess::Create, true}}) {
    SCOPED_TRACE(static_cast<int>(c.access));
    // The leading backslash and the upper-case SUB must still reach the key made as "Sub" above.
    std::optional<RegistryKey> sub = RegistryKey::Open(RegRoot::CurrentUser, "\\" + key + "\\SUB", c.access);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->ReadInteger("Count"), 7u);
    // "x" is written before it is deleted, so the delete has something to remove. A key opened for
    // reading refuses all three by returning false, without throwing.
    EXPECT_EQ(sub->WriteString("x", "y"), c.writes);
    EXPECT_EQ(sub->WriteInteger("Count", 8), c.writes);
    EXPECT_EQ(sub->DeleteValue("x"), c.writes);
    if (c.writes) {
      // Puts back 7, since the next access in the loop expects to read it again.
      EXPECT_TRUE(sub->WriteInteger("Count", 7));
    }
  }

  EXPECT_FALSE(RegistryKeyExists(RegRoot::LocalMachine, key)) << "another root";
  EXPECT_TRUE(DeleteRegistryKey(RegRoot::CurrentUser, key));
  EXPECT_FALSE(RegistryKeyExists(RegRoot::CurrentUser, key + "\\Sub"));
  EXPECT_FALSE(DeleteRegistryKey(RegRoot::CurrentUser, ""));
  EXPECT_FALSE(DeleteRegistryKey(RegRoot::CurrentUser, "\\")) << "never the whole root";
}

// One owner at a time holds the key: moving hands it over, closing lets it go
// once, and a key moved from or closed answers nothing and takes nothing.
TEST_F(RegistryKeyTest, OwnedOnceClosedOnce) {
  // Counts are compared with this starting value, so keys already open in the process do not
  // matter.
  const std::size_t before = OpenRegistryKeys();
  std::optional<RegistryKey> first = RegistryKey::Open(RegRoot::CurrentUser, key, KeyAccess::Create);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->WriteString("Name", "one"));
  EXPECT_EQ(OpenRegistryKeys(), before + 1);

  RegistryKey second = std::move(*first);
  EXPECT_EQ(OpenRegistryKeys(), before + 1) << "a move opens nothing and closes nothing";
  EXPECT_FALSE(first->IsOpen());
  EXPECT_FALSE(first->ValueExists("Name"));
  EXPECT_EQ(first->ReadString("Name"), "");
  EXPECT_FALSE(first->WriteString("Name", "lost"));
  ASSERT_TRUE(second.IsOpen());
  EXPECT_EQ(second.ReadString("Name"), "one");

  std::optional<RegistryKey> other = RegistryKey::Open(RegRoot::CurrentUser, key, KeyAccess::Read);
  ASSERT_TRUE(other);
  EXPECT_EQ(OpenRegistryKeys(), before + 2);
  // Two keys are open here, before + 2. Assigning closes the one second held, which leaves before
  // + 1.
  second = std::move(*other);  // the key second held is closed, the one other held kept
  EXPECT_EQ(OpenRegistryKeys(), before + 1);
  EXPECT_FALSE(second.WriteString("Name", "two")) << "second now holds the key opened for reading";
  EXPECT_EQ(second.ReadString("Name"), "one");
  RegistryKey& same = second;
  second = std::move(same);  // onto itself: still held
  EXPECT_TRUE(second.IsOpen());

  second.Close();
  EXPECT_EQ(OpenRegistryKeys(), before);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.ReadInteger("Name"), std::nullopt);
  second.Close();
  first.reset();
  other.reset();
  EXPECT_EQ(OpenRegistryKeys(), before) << "closed and moved-from keys close nothing again";
  EXPECT_TRUE(RegistryKeyExists(RegRoot::CurrentUser, key)) << "closing keeps the key";
}

}  // namespace
}  // namespace qvp::platform

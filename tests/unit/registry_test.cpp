/*
 * Takes one key below Software\QvpTest through its life: absent, created, written, read, reopened
 * read-only and deleted. The steps build on each other, because one Registry object carries the
 * root and the open key from call to call.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system.h"
#include "support/scratch.h"

namespace qvp::platform {
namespace {

TEST(Registry, KeysAndValues) {
  const AnsiString key = "Software\\QvpTest\\" + test::UniqueName("run");
  Registry registry;
  registry.SetRoot(RegRoot::CurrentUser);
  EXPECT_FALSE(registry.OpenKey(key, false));
  EXPECT_FALSE(registry.KeyExists(key));
  ASSERT_TRUE(registry.OpenKey(key + "\\Sub", true));
  EXPECT_TRUE(registry.KeyExists(key)) << "parents are made too";
  EXPECT_TRUE(registry.WriteString("Path", "C:\\Games\\Demo \xE9"));
  EXPECT_TRUE(registry.WriteInteger("Count", 7));
  EXPECT_EQ(registry.ReadString("path"), "C:\\Games\\Demo \xE9") << "names ignore case";
  EXPECT_EQ(registry.ReadString("Missing"), "");
  EXPECT_EQ(registry.ReadInteger("Count"), 7u);
  // Count holds an integer, so reading it as text throws, while a value that does not exist reads
  // as an empty string.
  EXPECT_THROW(registry.ReadString("Count"), RegistryError);
  EXPECT_TRUE(registry.ValueExists("Path"));
  EXPECT_TRUE(registry.DeleteValue("Path"));
  EXPECT_FALSE(registry.ValueExists("Path"));
  EXPECT_FALSE(registry.DeleteValue("Path"));
  registry.CloseKey();

  // The leading backslash is accepted, and SUB opens the key created as Sub.
  ASSERT_TRUE(registry.OpenKeyReadOnly("\\" + key + "\\SUB"));
  EXPECT_EQ(registry.ReadInteger("Count"), 7u);
  EXPECT_FALSE(registry.WriteString("x", "y")) << "read-only";
  registry.CloseKey();

  registry.SetRoot(RegRoot::LocalMachine);
  EXPECT_FALSE(registry.KeyExists(key)) << "another root";
  registry.SetRoot(RegRoot::CurrentUser);
  // Deleting the key takes its subkey along.
  EXPECT_TRUE(registry.DeleteKey(key));
  EXPECT_FALSE(registry.KeyExists(key + "\\Sub"));
  EXPECT_FALSE(registry.DeleteKey(""));
}

}  // namespace
}  // namespace qvp::platform

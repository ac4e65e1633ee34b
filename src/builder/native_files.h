#pragma once
// The build machine's files. Script paths reach the compiler as 8-bit text
// of the setup's code page; here they become native paths again (UTF-8 on
// Linux with "/" between folders, UTF-16 on Windows).
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/types.h"
#include "commands/compiler.h"

namespace qvp::builder {

class CodePagePaths {
 public:
  explicit CodePagePaths(std::uint32_t codePage) : codePage_(codePage) {}
  // Nothing when the text is not valid in the code page.
  std::optional<std::filesystem::path> ToNative(const AnsiString& path) const;
  // Nothing when the path holds a character the code page lacks.
  std::optional<AnsiString> FromNative(const std::filesystem::path& path) const;
  std::uint32_t CodePage() const { return codePage_; }

 private:
  std::uint32_t codePage_;
};

class NativeFileSystem : public commands::TCompilerFileSystem {
 public:
  explicit NativeFileSystem(const CodePagePaths& paths) : paths_(paths) {}
  bool FileExists(const AnsiString& path) override;
  bool FolderExists(const AnsiString& path) override;
  // Sorted without regard to letter case; names the code page cannot hold are left out.
  std::vector<Entry> ListFolder(const AnsiString& path) override;

 private:
  const CodePagePaths& paths_;
};

// The whole file; IoError when it cannot be read.
Buffer ReadNativeFile(const std::filesystem::path& path);
// Writes the whole file anew; IoError with the system's reason when it cannot
// (a folder that is not there, a full disk).
void WriteNativeFile(const std::filesystem::path& path, const Buffer& bytes);
// "Cannot write (REASON)": the message of a failed write.
std::string CannotWrite(const std::string& reason);

}  // namespace qvp::builder

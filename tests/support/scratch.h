#pragma once
// Small fixtures made by the tests themselves: files in the temporary folder
// that are removed again, and a way to read what the code under test wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "base/types.h"

namespace qvp::test {

// A name no other test uses, in this program or another running beside it.
AnsiString UniqueName(const char* stem);

// A unique path in the system's temporary folder, removed when the object goes.
class ScratchFile {
 public:
  explicit ScratchFile(const char* stem, const char* extension = ".bin");
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const AnsiString& Path() const { return path_; }

 private:
  AnsiString path_;
};

void WriteWholeFile(const AnsiString& path, const Buffer& data);
Buffer ReadWholeFile(const AnsiString& path);
// A file of the given size whose bytes are all zero, written without holding it in memory.
void WriteZeroFile(const AnsiString& path, std::int64_t size);
// Deterministic bytes that do not compress.
Buffer NoiseBytes(std::size_t size, std::uint32_t seed);
// Deterministic text that packs as real text does: words from a small vocabulary in a changing order.
Buffer TextLike(std::size_t size, std::uint32_t seed);
Buffer TextBytes(const char* text);
std::string TextOf(const Buffer& bytes);

// The path as the build machine's own file functions (std::filesystem) take it.
std::string NativePath(const AnsiString& path);
// Removes the folder and everything in it, if there. An empty path, left by a
// fixture whose set-up stopped early, removes nothing: on the host it would
// name the current folder.
void RemoveTree(const AnsiString& path);
// Creates the folder and its missing parents (test fixtures only).
void MakeFolders(const AnsiString& path);
// A symbolic link at link to the folder target; false when the system refuses
// one, or when QVP_TEST_NO_LINKS is set.
bool MakeFolderLink(const AnsiString& link, const AnsiString& target);
// A symbolic link to a file, and a second name (hard link) of a file; false when refused.
bool MakeFileLink(const AnsiString& link, const AnsiString& target);
bool MakeHardLink(const AnsiString& link, const AnsiString& target);

// The stub executable given on the command line as --stub=PATH.
const AnsiString& StubPath();
void SetStubPath(const AnsiString& path);
// The builder given as --builder=PATH.
const AnsiString& BuilderPath();
void SetBuilderPath(const AnsiString& path);
// The finaliser program given as --finaliser=PATH.
const AnsiString& FinaliserPath();
void SetFinaliserPath(const AnsiString& path);

}  // namespace qvp::test

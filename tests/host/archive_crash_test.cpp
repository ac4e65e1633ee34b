// Both archive patchers stopped at every change they make to the disk: one
// change failing, the disk filling up, the process dying. Whatever the point,
// the next run opens the archive, finds every file whole in its old or its
// new form, and completes the update when run again. Also the memory a
// hostile archive can make them take, measured at its peak.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>

#include <zlib.h>

#include "base/endian.h"
#include "gamearchive/game_archive_fixture.h"
#include "gamearchive/pak_system.h"
#include "gamearchive/restore_seal.h"
#include "platform/file.h"
#include "platform/host/change_faults.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "support/vfs_reader.h"
#include "vfs/create.h"
#include "vfs/vfs_file.h"

// Every allocation of this program is counted, so that a test can read the
// peak: through the sanitizer's hooks where it owns the heap, else by taking
// over operator new.
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void Count(std::size_t size) {
  const std::size_t now = g_live += size;
  for (std::size_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
namespace {
void OnMalloc(const volatile void*, std::size_t size) { Count(size); }
void OnFree(const volatile void* p) { g_live -= __sanitizer_get_allocated_size(p); }
const int g_hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace
#else
namespace {
void* Allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  Count(malloc_usable_size(p));
  return p;
}
void Release(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
#endif

namespace qvp {
namespace {

using platform::host::ChangeFault;

constexpr ChangeFault kFaults[] = {ChangeFault::Fails, ChangeFault::DiskFull, ChangeFault::Killed};

const char* FaultName(ChangeFault fault) {
  switch (fault) {
    case ChangeFault::Fails:
      return "one change fails";
    case ChangeFault::DiskFull:
      return "the disk fills";
    case ChangeFault::Killed:
      return "the process dies";
    case ChangeFault::None:
      break;
  }
  return "none";
}

// Runs step with the fault at change n; nothing when the step made fewer changes than n.
template <typename Step>
std::optional<bool> WithFault(ChangeFault fault, std::int64_t n, Step step) {
  platform::host::SetChangeFault(fault, n);
  const bool completed = step();
  const std::int64_t made = platform::host::ChangeCount();
  platform::host::SetChangeFault(ChangeFault::None, 0);
  if (made < n) return std::nullopt;
  return completed;
}

class VfsCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    path = platform::TempFolder() + test::UniqueName("crash") + ".vfs";
    ASSERT_TRUE(vfs::CreateVfsArchive(path, {512, 256, 8, "crash test"}));
    old = {{"maps\\a.txt", Text(3000, "old map text ")},
           {"maps\\deep\\b.bin", test::NoiseBytes(1500, 1)},
           {"c.txt", test::TextBytes("c")}};
    fresh = {{"maps\\a.txt", Text(5000, "the new map text ")},
             {"maps\\deep\\b.bin", test::NoiseBytes(700, 2)},
             {"c.txt", {}},  // emptied
             {"maps\\new\\d.txt", test::TextBytes("d")},
             {"e.txt", test::NoiseBytes(2000, 3)}};
    Store(old);
    initial = test::ReadWholeFile(path);
    initialIndex = test::ReadWholeFile(vfs::HashIndexPath(path));
  }
  void TearDown() override {
    platform::RemoveFile(path);
    platform::RemoveFile(vfs::HashIndexPath(path));
  }

  static Buffer Text(std::size_t size, const char* words) {
    Buffer b(size);
    const std::string text = words;
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(text[i % text.size()]);
    return b;
  }
  // One update as the vfsupdate command makes it: open, store each, save.
  void Store(const std::map<std::string, Buffer>& files) {
    vfs::TVFSFile archive;
    archive.Open(path, true);
    for (const auto& [name, content] : files)
      archive.Tree().StoreFile(name, content.empty() ? nullptr : content.data(), content.size());
    archive.Save(false);
  }
  // Every file has its record in the index, and every record leads to a file's blocks.
  void ExpectIndexMatches(const test::VfsImage& image, const std::string& where) const {
    const auto index = test::ReadHashIndex(vfs::HashIndexPath(path));
    std::size_t files = 0;
    for (const test::VfsRecord& r : image.Records) {
      if (!(r.Flags & vfs::kFlagFile)) continue;
      ++files;
      const std::uint32_t hash = test::VfsPathHash(r.Path);
      EXPECT_TRUE(std::any_of(index.begin(), index.end(),
                              [&](const auto& x) { return x.Hash == hash && x.FirstBlock == r.FirstBlock; }))
          << where << ": " << r.Path << " is not in the index as stored";
    }
    EXPECT_EQ(index.size(), files) << where;
  }
  bool TryStore(const std::map<std::string, Buffer>& files) {
    try {
      Store(files);
      return true;
    } catch (const vfs::VfsError&) {
      return false;
    }
  }

  AnsiString path;
  std::map<std::string, Buffer> old, fresh;
  Buffer initial, initialIndex;
};

TEST_F(VfsCrash, AnUpdateStoppedAtAnyChangeLeavesOldOrNewAndCompletesWhenRunAgain) {
  int points = 0;
  for (const ChangeFault fault : kFaults) {
    for (std::int64_t n = 1;; ++n) {
      test::WriteWholeFile(path, initial);
      test::WriteWholeFile(vfs::HashIndexPath(path), initialIndex);
      const std::optional<bool> completed = WithFault(fault, n, [&] { return TryStore(fresh); });
      if (!completed) break;
      const std::string where = std::string(FaultName(fault)) + " at change " + std::to_string(n);
      ++points;
      try {
        const test::VfsImage left = test::ReadVfs(path);
        for (const auto& [name, content] : fresh) {
          const test::VfsRecord* r = left.Find(name);
          const auto before = old.find(name);
          if (!r) {
            EXPECT_EQ(before, old.end()) << where << ": " << name << " went missing";
            continue;
          }
          const Buffer now = left.Content(*r);
          EXPECT_TRUE(now == content || (before != old.end() && now == before->second))
              << where << ": " << name << " is neither old nor new";
        }
        // An index left beside it leads a reader only to what the tree holds.
        if (platform::FileExists(vfs::HashIndexPath(path))) ExpectIndexMatches(left, where);
      } catch (const std::exception& e) {
        ADD_FAILURE() << where << ": the archive no longer reads: " << e.what();
        continue;
      }
      ASSERT_TRUE(TryStore(fresh)) << where << ": the update does not complete when run again";
      const test::VfsImage done = test::ReadVfs(path);
      for (const auto& [name, content] : fresh) {
        ASSERT_TRUE(done.Find(name)) << where << ": " << name;
        EXPECT_EQ(done.Content(*done.Find(name)), content) << where << ": " << name;
      }
      EXPECT_TRUE(done.BadBlocks().empty()) << where;
      EXPECT_EQ(done.UsedBlocks, done.InUseCount()) << where;
      EXPECT_EQ(done.Digest, test::DigestFrom44(done.Bytes)) << where;
      ASSERT_TRUE(platform::FileExists(vfs::HashIndexPath(path))) << where;
      ExpectIndexMatches(done, where);
    }
  }
  std::printf("VFS update: %d points of failure tried\n", points);
  EXPECT_GT(points, 30);
}

class PakCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    one = test::FileEntry("Data\\One.txt", test::TextBytes("first file"));
    two = test::FileEntry("Data\\Two.bin", test::NoiseBytes(700, 2));
    initial = test::MakeGameArchive({one, two}, test::CurrentTrailer("pw", false, 3, 4));
    fresh = {{"Data\\One.txt", test::TextBytes("first file, newer")},
             {"new.bin", test::NoiseBytes(3000, 5)},
             {"empty.txt", {}}};
  }
  void TearDown() override { Reset(); }
  void Reset() {
    platform::RemoveFile(gamearchive::SideFilePath(path()));
    gamearchive::BreakSeal(platform::RegRoot::LocalMachine, path());
  }
  const AnsiString& path() const { return scratch.Path(); }
  Buffer Bytes() const { return test::ReadWholeFile(path()); }

  // One update as qvpupdate makes it; what ending it said, or empty when it completed.
  std::optional<AnsiString> Update() {
    try {
      gamearchive::TPakSystem system;
      system.OpenArchive(path());
      system.CutTable();
      for (const auto& [name, content] : fresh)
        system.PatchEntry(name, static_cast<std::uint32_t>(content.size()), content);
      const bool saved = system.SaveTable();
      system.FreeEntries();
      return saved ? std::optional<AnsiString>() : AnsiString("the table could not be written");
    } catch (const Error& e) {
      return AnsiString(e.what());
    }
  }
  // The archive holds exactly the old entries or exactly the new ones.
  std::string Form(const Buffer& bytes) const {
    const test::ParsedArchive a = test::ParseGameArchive(bytes);
    if (!a.Valid) return "unreadable";
    if (a.Password != "pw") return "without its password";
    auto content = [&](const char* name) -> std::optional<Buffer> {
      const test::ParsedEntry* e = test::FindParsed(a, name);
      if (!e) return std::nullopt;
      return test::UnpackEntry(bytes, *e);
    };
    if (a.Entries.size() == 2 && content("Data\\One.txt") == test::TextBytes("first file") &&
        content("Data\\Two.bin") == test::NoiseBytes(700, 2))
      return "old";
    bool isNew = a.Entries.size() == 4 && content("Data\\Two.bin") == test::NoiseBytes(700, 2);
    for (const auto& [name, data] : fresh) isNew = isNew && content(name.c_str()) == data;
    return isNew ? "new" : "a mix";
  }

  test::ScratchFile scratch{"crash", ".pak"};
  test::FixtureEntry one, two;
  Buffer initial;
  std::map<std::string, Buffer> fresh;
};

TEST_F(PakCrash, AnUpdateStoppedAtAnyChangeLeavesOldOrNewAndCompletesWhenRunAgain) {
  int points = 0;
  for (const ChangeFault fault : kFaults) {
    for (std::int64_t n = 1;; ++n) {
      Reset();
      test::WriteWholeFile(path(), initial);
      std::optional<AnsiString> ended;
      const std::optional<bool> reached = WithFault(fault, n, [&] {
        ended = Update();
        return !ended;
      });
      if (!reached) break;
      ++points;
      const std::string where = std::string(FaultName(fault)) + " at change " + std::to_string(n);
      // What the user was told is what the file shows.
      if (ended && ended->find("was left as it was") != AnsiString::npos) {
        EXPECT_EQ(Bytes(), initial) << where << ": " << *ended;
      }
      // The next run opens it: an update that died is put back first.
      {
        gamearchive::TPakSystem next;
        try {
          next.OpenArchive(path());
        } catch (const Error& e) {
          ADD_FAILURE() << where << ": the archive is refused afterwards: " << e.what();
          continue;
        }
        next.FreeEntries();
      }
      const std::string form = Form(Bytes());
      EXPECT_TRUE(form == "old" || form == "new")
          << where << ": the archive holds " << form << (ended ? " after: " + *ended : AnsiString());
      EXPECT_FALSE(platform::FileExists(gamearchive::SideFilePath(path()))) << where;
      EXPECT_FALSE(Update()) << where << ": the update does not complete when run again";
      EXPECT_EQ(Form(Bytes()), "new") << where;
    }
  }
  std::printf("game archive update: %d points of failure tried\n", points);
  EXPECT_GT(points, 15);
}

TEST_F(PakCrash, ASideFileThatCannotBeRemovedNeverUndoesTheUpdateSilently) {
  // The first update on a fresh machine also makes its registry file; the
  // changes are counted on a second, as the runs below find the machine.
  test::WriteWholeFile(path(), initial);
  ASSERT_FALSE(Update());
  Reset();
  test::WriteWholeFile(path(), initial);
  platform::host::SetChangeFault(ChangeFault::None, 0);
  ASSERT_FALSE(Update());
  const std::int64_t changes = platform::host::ChangeCount();

  // The side file stays, its seal is broken: ignored when next opened.
  Reset();
  test::WriteWholeFile(path(), initial);
  ASSERT_TRUE(WithFault(ChangeFault::Fails, changes, [&] { return !Update(); }).value_or(false));
  ASSERT_TRUE(platform::FileExists(gamearchive::SideFilePath(path())));
  {
    gamearchive::TPakSystem next;
    next.OpenArchive(path());
    next.FreeEntries();
  }
  EXPECT_EQ(Form(Bytes()), "new");
  EXPECT_FALSE(platform::FileExists(gamearchive::SideFilePath(path())));

  // Neither the seal nor the file can go: the update says so instead of claiming success.
  Reset();
  test::WriteWholeFile(path(), initial);
  std::optional<AnsiString> ended;
  platform::host::SetChangeFault(ChangeFault::Fails, changes - 1, 2);
  ended = Update();
  platform::host::SetChangeFault(ChangeFault::None, 0);
  ASSERT_TRUE(ended);
  EXPECT_NE(ended->find("is complete, but"), AnsiString::npos) << *ended;
  EXPECT_NE(ended->find(gamearchive::SideFilePath(path())), AnsiString::npos) << *ended;
}

TEST_F(PakCrash, ADiskFullMessageSaysWhetherTheArchiveWasPutBack) {
  test::WriteWholeFile(path(), initial);
  // The disk fills as the new entries go in: the old end cannot be written back either.
  platform::host::SetChangeFault(ChangeFault::None, 0);
  gamearchive::TPakSystem system;
  system.OpenArchive(path());
  system.CutTable();
  platform::host::SetChangeFault(ChangeFault::DiskFull, 1);
  AnsiString text;
  try {
    system.PatchEntry("new.bin", 3000, test::NoiseBytes(3000, 5));
  } catch (const gamearchive::ArchiveEnded& e) {
    text = e.what();
  }
  platform::host::SetChangeFault(ChangeFault::None, 0);
  EXPECT_EQ(text.rfind("Disk full, " + path() + " could not be put back as it was.", 0), 0u) << text;
  EXPECT_NE(Bytes(), initial);
  gamearchive::TPakSystem next;  // once there is room, the next opening puts it back
  next.OpenArchive(path());
  next.FreeEntries();
  EXPECT_EQ(Bytes(), initial);
}

// The peak of what this program holds while f runs, beyond what it held before.
template <typename F>
std::size_t PeakDuring(F f) {
  const std::size_t before = g_live;
  g_peak = before;
  f();
  return g_peak - before;
}

constexpr std::size_t kMiB = 1024 * 1024;

TEST(ArchiveMemory, HostileTablesAndContentsTakeNoMoreThanTheirBytesHold) {
  const AnsiString pak = platform::TempFolder() + test::UniqueName("bomb") + ".pak";
  const auto refused = [&](const Buffer& bytes) {
    test::WriteWholeFile(pak, bytes);
    gamearchive::TPakSystem system;
    AnsiString text;
    const std::size_t peak = PeakDuring([&] {
      try {
        system.OpenArchive(pak);
      } catch (const gamearchive::ArchiveEnded& e) {
        text = e.what();
      }
    });
    EXPECT_EQ(text, "File " + pak + " has corrupted header.");
    EXPECT_EQ(test::ReadWholeFile(pak), bytes);
    return peak;
  };
  // 4 MB claiming 28 million entries (4.2 GB of table).
  Buffer claim = test::MakeGameArchive({test::FileEntry("big.bin", test::NoiseBytes(4 * kMiB, 8))});
  StoreLE32(claim.data() + claim.size() - 16, 28000000u * 152u);
  StoreLE32(claim.data() + claim.size() - 8, 28000000u);
  const std::size_t claimPeak = refused(claim);
  EXPECT_LT(claimPeak, 8 * kMiB);

  // A table stream that truly inflates to 256 MB of zeros, claiming a million entries.
  Buffer zeros;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    Buffer in(kMiB, 0), out(kMiB);
    for (int i = 0; i < 256; ++i) {
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(in.size());
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, i == 255 ? Z_FINISH : Z_NO_FLUSH);
        zeros.insert(zeros.end(), out.data(), out.data() + (out.size() - z.avail_out));
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  test::AppendFooter(zeros, zeros.size(), 1000000);
  // A million records are what the stream holds, at most; never its 256 MB at once.
  const std::size_t zerosPeak = refused(zeros);
  EXPECT_LT(zerosPeak, 160 * kMiB);
  platform::RemoveFile(pak);

  // 1.4 KB of VFS archive whose root folder claims 2 GB.
  const AnsiString vfsPath = platform::TempFolder() + test::UniqueName("bomb") + ".vfs";
  ASSERT_TRUE(vfs::CreateVfsArchive(vfsPath, {vfs::kMaxBlockSize, 128, 1, ""}));
  Buffer bytes = test::ReadWholeFile(vfsPath);
  const std::size_t table = 52 + vfs::kInfoTextSize;
  for (std::uint32_t b = 0; b < 128; ++b) {
    StoreLE32(bytes.data() + table + 8 * b, 1);
    StoreLE32(bytes.data() + table + 8 * b + 4, b == 127 ? 0xFFFFFFFFu : b + 2);
  }
  const std::size_t root = table + 8 * 128;
  bytes[root] = 'b';
  StoreLE32(bytes.data() + root + 68, vfs::kFlagDirectory);
  StoreLE32(bytes.data() + root + 76, 1);
  StoreLE32(bytes.data() + root + 80, 88u * 24403223u);
  test::WriteWholeFile(vfsPath, bytes);
  vfs::TVFSFile archive;
  const std::size_t peak = PeakDuring([&] { EXPECT_THROW(archive.Open(vfsPath, true), vfs::VfsError); });
  EXPECT_LT(peak, kMiB);
  std::printf(
      "peaks: 28 million entries claimed %zu KiB, a stream of zeros %zu KiB, 2 GB of VFS list %zu KiB\n",
      claimPeak / 1024, zerosPeak / 1024, peak / 1024);
  EXPECT_EQ(test::ReadWholeFile(vfsPath), bytes);
  platform::RemoveFile(vfsPath);
}

}  // namespace
}  // namespace qvp

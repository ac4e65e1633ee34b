#include "builder/listing.h"

#include <cstdio>

#include "archive/pak.h"
#include "gamearchive/listing.h"
#include "vfs/listing.h"

namespace qvp::builder {
namespace {

AnsiString OneLine(AnsiString text) {
  for (char& c : text)
    if (c == '\r') c = ' ';
  return text;
}

// Opens the archive's data files too; one that cannot be used is told, and
// the entries in it then count as damaged.
bool Open(archive::TPak& pak, const std::string& path, std::ostream& err) {
  if (!pak.IsArchive()) {
    err << "qvpbuild: " << path << " holds no setup archive"
        << (pak.TableDamaged() ? " (its table is damaged)" : "") << "\n";
    return false;
  }
  if (const auto problem = pak.OpenDataFiles()) err << "qvpbuild: " << OneLine(problem->Message()) << "\n";
  return true;
}

}  // namespace

int ListSetup(const std::string& path, std::ostream& out, std::ostream& err) {
  archive::TPak pak(path);
  if (!Open(pak, path, err)) return 1;
  char line[128];
  std::snprintf(line, sizeof line, "%6s %6s %10s %10s %-8s %s\n", "index", "group", "size", "stored", "crc",
                "name");
  out << line;
  for (int i = 0; i < pak.FileCount(); ++i) {
    const archive::TPakFile& e = *pak.Entry(i);
    std::snprintf(line, sizeof line, "%6d %6u %10llu %10llu %08x ", i, e.Group,
                  static_cast<unsigned long long>(e.OrigSize),
                  static_cast<unsigned long long>(e.StoredLength()), e.CRC);
    out << line << e.Name << "\n";
  }
  if (pak.UsesBlocks()) {
    // In blocks, "stored" is each entry's share of its blocks; the blocks themselves, summed up:
    std::uint64_t stored = 0, content = 0;
    int byMethod[4] = {0, 0, 0, 0};
    for (const archive::TPakBlock& b : pak.Blocks()) {
      stored += b.StoredSize;
      content += b.OrigSize;
      if (static_cast<unsigned>(b.Method) < 4) ++byMethod[static_cast<unsigned>(b.Method)];
    }
    out << pak.Blocks().size() << " blocks (" << byMethod[2] << " LZMA, " << byMethod[3]
        << " LZMA with the x86 filter, " << byMethod[1] << " zlib, " << byMethod[0] << " raw): " << stored
        << " bytes stored for " << content << "\n";
    const bool hashed = pak.Header().Version == archive::kPakVersionHashed;
    out << (hashed ? "each block checked by the SHA-256 of every 256 KiB of its stored bytes"
                   : "blocks checked by CRC-32 alone (a setup built before blocks were hashed)")
        << "\n";
  }
  if (pak.DataFileCount() > 0)
    out << pak.DataFileCount() << " data files beside it: " << archive::DataFilePath(path, 1) << " to "
        << archive::DataFilePath(path, pak.DataFileCount()) << "\n";
  return 0;
}

// What the archive tells while it is checked, one line each on the error stream.
class ErrorStreamChannel : public UserChannel {
 public:
  explicit ErrorStreamChannel(std::ostream& err) : err_(err) {}
  void Tell(const AnsiString& text, const AnsiString&) override { err_ << OneLine(text) << "\n"; }
  bool AskRetry(const AnsiString& text, const AnsiString& caption) override {
    Tell(text, caption);
    return false;
  }
  bool AskOkCancel(const AnsiString&, const AnsiString&) override { return true; }
  void EndFatally(const AnsiString& text, bool) override { Tell(text, ""); }

 private:
  std::ostream& err_;
};

int CheckSetup(const std::string& path, std::ostream& out, std::ostream& err) {
  archive::TPak pak(path);
  if (!Open(pak, path, err)) return 1;
  ErrorStreamChannel channel(err);
  pak.SetChannel(&channel);
  int failed = 0;
  for (int i = 0; i < pak.FileCount(); ++i) {
    const archive::TPakFile& e = *pak.Entry(i);
    bool good = true;
    try {
      good = pak.RecordIntact(i) && (e.OrigSize == 0 || pak.VerifyEntry(i));
    } catch (const std::exception& ex) {
      err << "entry " << i << " " << e.Name << ": " << ex.what() << "\n";
      good = false;
    }
    if (!good) {
      err << "entry " << i << " " << e.Name << " is damaged"
          << (pak.DataFileCount() > 0 ? " (in " + pak.LastDamagedFile() + ")" : "") << "\n";
      ++failed;
    }
  }
  out << path << ": " << pak.FileCount() - failed << " of " << pak.FileCount() << " entries intact\n";
  return failed == 0 ? 0 : 1;
}

int ListArchive(const std::string& path, std::ostream& out, std::ostream& err) {
  // A game archive is told by its end, a VFS archive by its header; the
  // header test is the looser one, so it comes second.
  if (!gamearchive::LooksLikeGameArchive(path) && vfs::LooksLikeVfsArchive(path))
    return vfs::ListVfsArchive(path, out, err);
  return gamearchive::ListGameArchive(path, out, err);  // tells a file that is neither why
}

}  // namespace qvp::builder

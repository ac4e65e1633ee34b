/*
 * Examines a VFS archive without writing to it and turns what it finds into text. A quick probe
 * decodes the first 48 bytes and weighs the table sizes against the file length, while the full
 * listing opens the archive read-only in tree mode and walks the live tree entries. The same open
 * archive then serves the hash index, digest and block checks in turn, so an Error raised in one
 * of them ends the listing there.
 */
#include "vfs/listing.h"

#include <cstdio>

#include "platform/file.h"
#include "vfs/vfs_file.h"

namespace qvp::vfs {
namespace {

std::string Hex(const Md5Value& digest) {
  std::string text;
  // Two hex digits and the terminating null that snprintf adds.
  char two[3];
  for (const std::uint8_t b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

std::string FlagText(std::uint32_t flags) {
  // Each flag has a fixed column, so a compressed file reads "-FZ" and a plain directory "D--".
  std::string text = "---";
  if (flags & kFlagDirectory) text[0] = 'D';
  if (flags & kFlagFile) text[1] = 'F';
  if (flags & kFlagCompressed) text[2] = 'Z';
  return text;
}

}  // namespace

bool LooksLikeVfsArchive(const AnsiString& path) {
  auto file = platform::File::Open(path, platform::FileAccess::Read, platform::FileShare::Shared,
                                   platform::FileCreation::OpenExisting);
  if (!file) return false;
  Buffer start(48);
  if (file->Read(start.data(), start.size()) != start.size()) return false;
  try {
    ByteReader reader(start);
    TVFSHeader header;
    DecodeHeaderStart(reader, header);
    // The counts are widened to 64 bits before they are multiplied, so large ones from a foreign
    // file cannot wrap round to a small end that would pass the test.
    const std::uint64_t end = header.TableOffset() +
                              static_cast<std::uint64_t>(header.BlockCount) * kBlockEntrySize +
                              static_cast<std::uint64_t>(header.RootCount) * kRecordSize;
    return end <= static_cast<std::uint64_t>(file->Length());
  } catch (const Error&) {
    return false;
  }
}

std::vector<std::string> BlockProblems(const TVFSFile& archive) {
  const std::vector<TBlockEntry>& table = archive.BlockTable();
  // Counts, for each block, how many chains pass through it; Chain gives 0-based numbers that
  // index this vector directly.
  std::vector<int> owners(table.size(), 0);
  const TVFSTree& tree = archive.Tree();
  for (std::size_t i = 0; i < tree.Entries().size(); ++i) {
    if (!tree.Live(static_cast<std::int32_t>(i))) continue;
    for (const std::int32_t b : archive.Chain(*tree.Entries()[i].Entry))
      ++owners[static_cast<std::size_t>(b)];
  }
  std::vector<std::string> problems;
  std::int64_t inUse = 0;
  for (std::size_t b = 0; b < table.size(); ++b) {
    if (table[b].Free()) continue;
    ++inUse;
    // Messages add one because the block numbers stored in the archive start at 1: table index 0
    // is reported as block 1.
    if (owners[b] == 0)
      problems.push_back("block " + std::to_string(b + 1) + " is in use but no chain reaches it");
    if (owners[b] > 1)
      problems.push_back("block " + std::to_string(b + 1) + " belongs to " + std::to_string(owners[b]) +
                         " chains");
  }
  if (inUse != archive.Header().UsedBlocks)
    problems.push_back(std::to_string(inUse) + " blocks are in use but the header counts " +
                       std::to_string(archive.Header().UsedBlocks));
  return problems;
}

int ListVfsArchive(const AnsiString& path, std::ostream& out, std::ostream& err) {
  TVFSFile archive;
  try {
    // Opening without write access matters here: a writable opening would free the unreached
    // blocks before BlockProblems could report them.
    archive.OpenForReading(path, true);
    const TVFSHeader& h = archive.Header();
    out << "VFS archive " << path << ": block size " << h.BlockSize << ", " << h.BlockCount << " blocks ("
        << h.UsedBlocks << " in use), " << h.RootCount << " root slots\n";
    char line[160];
    std::snprintf(line, sizeof line, "%-5s %10s %10s %10s %7s  %s\n", "flags", "stored", "unpacked", "first",
                  "blocks", "path");
    out << line;
    const TVFSTree& tree = archive.Tree();
    for (std::size_t i = 0; i < tree.Entries().size(); ++i) {
      if (!tree.Live(static_cast<std::int32_t>(i))) continue;
      const TTreeFileInfo& node = tree.Entries()[i];
      const TVFSEntry& e = *node.Entry;
      std::snprintf(line, sizeof line, "%-5s %10d %10d %10d %7zu  ", FlagText(e.Flags).c_str(), e.StoredSize,
                    e.UnpackedSize, e.FirstBlock, archive.Chain(e).size());
      // The path is streamed rather than formatted, since a long one would be cut off at the 160
      // bytes of line.
      out << line << node.FullPath << "\n";
    }

    const AnsiString indexPath = HashIndexPath(path);
    // Tree mode does not load the index while opening, so it is read here.
    archive.HashFile().Load();
    if (!archive.HashFile().Loaded()) {
      out << "hash index " << indexPath << ": none\n";
    } else {
      // Sizes are compared first because std::equal is given no end for the tree's index and would
      // read past it if the file held more records.
      const std::vector<THashRecord>& records = archive.HashFile().Records();
      out << "hash index " << indexPath << ": " << records.size() << " records"
          << (records.size() == tree.BuildHashIndex().size() &&
                      std::equal(records.begin(), records.end(), tree.BuildHashIndex().begin(),
                                 [](const THashRecord& a, const THashRecord& b) {
                                   return a.Hash == b.Hash && a.FirstBlock == b.FirstBlock &&
                                          a.StoredSize == b.StoredSize && a.Unique == b.Unique;
                                 })
                  ? ", as the tree holds them\n"
                  : ", differing from the tree\n");
      for (const THashRecord& r : records) {
        std::snprintf(line, sizeof line, "  %08x %-5s %10d %10d %10d %s\n", r.Hash, FlagText(r.Flags).c_str(),
                      r.StoredSize, r.UnpackedSize, r.FirstBlock, r.Unique ? "unique" : "shared");
        out << line;
      }
    }

    // Save stores an all-zero digest when it is told not to compute one.
    const Md5Value zero{};
    if (h.Digest == zero) {
      out << "digest: none stored\n";
    } else if (const auto computed = archive.ComputeDigest()) {
      out << "digest: " << Hex(h.Digest)
          << (*computed == h.Digest ? " matches" : " differs from " + Hex(*computed)) << "\n";
    } else {
      out << "digest: " << Hex(h.Digest) << " (cannot be computed here)\n";
    }
    const std::vector<std::string> problems = BlockProblems(archive);
    if (problems.empty()) out << "blocks: every block in use belongs to exactly one chain\n";
    for (const std::string& p : problems) out << "blocks: " << p << "\n";
    // A differing digest, index or block count is reported in the text and still returns 0.
    return 0;
  } catch (const Error& e) {
    err << "qvpbuild: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace qvp::vfs

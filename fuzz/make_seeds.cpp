// Writes the setup-archive target's seeds in the form the builder writes
// today, so that they can never fall behind the format: blocks packed with
// LZMA and with zlib, a program packed through the x86 filter, a table large
// enough to be packed itself, and the entry-by-entry form. Each is a bare archive (no stub before it), small
// enough for the fuzzer to change byte by byte.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "archive/setup_info.h"
#include "base/endian.h"
#include "builder/setup_writer.h"

namespace {

using qvp::Buffer;
using qvp::builder::ArchiveSettings;
using qvp::builder::PlannedEntry;

Buffer Text(const std::string& text) { return Buffer(text.begin(), text.end()); }

// Bytes that do not pack, from a fixed seed.
Buffer Noise(std::size_t size, std::uint32_t seed) {
  Buffer bytes(size);
  for (std::uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

std::vector<PlannedEntry> SmallProduct() {
  qvp::archive::TSetupInfo info;
  info.SetupName = "Fuzz Seed";
  info.SetupShortName = "Seed";
  info.InstallDir = "C:\\Seed";
  std::vector<qvp::archive::TCompLine> lines = {{1, {"1"}, 1, 0}};
  return {{"SetupInfo", 0, qvp::Encoded(qvp::archive::EncodeSetupInfo, info), {}},
          {"CompiledLines", 0, qvp::Encoded(qvp::archive::EncodeCompiledLines, lines), {}},
          {"readme.txt", 1, Text("A text that packs: the the the the the the the the.\r\n"), {}},
          {"empty.dat", 1, {}, {}},
          {"bin\\noise.bin", 1, Noise(300, 7), {}},
          {"docs\\a.txt", 2, Text("another group, another block"), {}}};
}

// A block of a program for x86, which is packed through the call filter.
std::vector<PlannedEntry> Program() {
  std::vector<PlannedEntry> entries = SmallProduct();
  entries.resize(2);
  Buffer program = Text("MZ");
  for (std::uint32_t i = 0; i < 64; ++i) {
    const std::uint8_t call[] = {0x55, 0x8B, 0xEC, 0xE8, static_cast<std::uint8_t>(i * 16),
                                 0x01, 0x00, 0x00, 0xC3};
    program.insert(program.end(), std::begin(call), std::end(call));
  }
  entries.push_back({"bin\\tool.exe", 1, program, {}});
  return entries;
}

// Enough entries that the table passes 4 KiB and is stored packed.
std::vector<PlannedEntry> ManyEntries() {
  std::vector<PlannedEntry> entries = SmallProduct();
  for (int i = 0; i < 160; ++i)
    entries.push_back({"data\\levels\\level-" + std::to_string(i) + ".map", 1, Text(std::to_string(i)), {}});
  return entries;
}

// Content that does not pack in a raw block between packed ones, and files
// that come twice: the raw one and a packed one large enough to be stored once.
std::vector<PlannedEntry> Repeats() {
  std::vector<PlannedEntry> entries = SmallProduct();
  entries.resize(3);
  Buffer text;
  for (int i = 0; text.size() < 70000; ++i) {
    const Buffer line = Text("line " + std::to_string(i % 97) + " of a long manual\r\n");
    text.insert(text.end(), line.begin(), line.end());
  }
  entries.push_back({"media\\clip.ogg", 1, Noise(5000, 9), {}});
  entries.push_back({"manual.txt", 1, text, {}});
  entries.push_back({"copy\\clip.ogg", 2, Noise(5000, 9), {}});
  entries.push_back({"copy\\manual.txt", 2, text, {}});
  return entries;
}

bool Write(const std::filesystem::path& file, const std::vector<PlannedEntry>& entries,
           const ArchiveSettings& settings) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  {
    std::FILE* empty = std::fopen(file.string().c_str(), "wb");
    if (!empty) return false;
    std::fclose(empty);
  }
  try {
    qvp::builder::AppendSetupArchive(file, entries, 1, settings, file);
    // A seed the reader refuses early reaches nothing behind the table: each
    // must open, and every entry verify and read back.
    qvp::archive::TPak pak(file.string());
    bool intact = pak.IsArchive() && pak.FileCount() == static_cast<int>(entries.size());
    for (int i = 0; intact && i < pak.FileCount(); ++i) {
      const Buffer& content = entries[static_cast<std::size_t>(i)].Content;
      // As start-up checks: an empty entry has nothing stored to verify.
      intact =
          pak.RecordIntact(i) && (content.empty() || pak.VerifyEntry(i)) && pak.ReadContent(i) == content;
    }
    if (!intact) {
      std::fprintf(stderr, "%s: the archive just written does not open and read back intact\n",
                   file.string().c_str());
      return false;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", file.string().c_str(), e.what());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ArchiveSettings lzma;
  ArchiveSettings zlib;
  zlib.Method = qvp::archive::Compression::Zlib;
  ArchiveSettings entryByEntry = zlib;
  entryByEntry.Solid = false;
  const bool written = Write(folder / "blocks-lzma.bin", SmallProduct(), lzma) &&
                       Write(folder / "blocks-zlib.bin", SmallProduct(), zlib) &&
                       Write(folder / "packed-table.bin", ManyEntries(), lzma) &&
                       Write(folder / "x86-program.bin", Program(), lzma) &&
                       Write(folder / "repeats-lzma.bin", Repeats(), lzma) &&
                       Write(folder / "repeats-zlib.bin", Repeats(), zlib) &&
                       Write(folder / "entry-by-entry.bin", SmallProduct(), entryByEntry);
  return written ? 0 : 1;
}

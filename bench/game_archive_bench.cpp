// Game archive benchmark: patching many small entries into a large archive
// (entries per second, for two archive sizes, to show the cost stays linear)
// and IMA ADPCM coding of 16-bit PCM (MB of PCM per second, one core).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "base/endian.h"
#include "gamearchive/adpcm.h"
#include "gamearchive/format.h"
#include "gamearchive/pak_system.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

qvp::Buffer Content(int i, int round) {
  const std::string text =
      "entry " + std::to_string(i) + " of round " + std::to_string(round) + " with some text";
  return qvp::Buffer(text.begin(), text.end());
}

// Patches count entries named by round into the archive; returns the seconds taken.
double Patch(qvp::gamearchive::TPakSystem& system, const qvp::AnsiString& path, int count, int round) {
  const auto start = Clock::now();
  system.OpenArchive(path);
  system.CutTable();
  for (int i = 0; i < count; ++i) {
    const qvp::Buffer content = Content(i, round);
    system.PatchEntry("Data\\Round" + std::to_string(round) + "\\File" + std::to_string(i) + ".txt",
                      static_cast<std::uint32_t>(content.size()), content);
  }
  system.SaveTable();
  system.FreeEntries();
  return Seconds(start);
}

void PatchBench(int size) {
  const qvp::AnsiString path =
      qvp::platform::TempFolder() + "qvp-bench-game-" + std::to_string(size) + ".pak";
  const qvp::Buffer empty = *qvp::gamearchive::EncodeTail({}, "", false, 2, 2);
  qvp::platform::WriteWholeFile(path, empty.data(), empty.size());
  qvp::gamearchive::TPakSystem system;
  Patch(system, path, size, 0);  // an archive of size entries
  const double seconds = Patch(system, path, size, 1);
  std::printf("patch %5d new entries into %5d: %.3f s, %.0f entries/s\n", size, size, seconds,
              size / seconds);
  qvp::platform::RemoveFile(path);
}

// One entry replaced in an archive whose table is as full as the reader
// takes: time and the process's peak memory (run alone for a true peak).
void FullTableBench() {
  const qvp::AnsiString path = qvp::platform::TempFolder() + "qvp-bench-game-full.pak";
  {
    std::vector<qvp::gamearchive::TPakSystemEntry> entries(qvp::gamearchive::kMaxTableEntries);
    std::vector<const qvp::gamearchive::TPakSystemEntry*> table;
    table.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].Name = "Data\\Entry" + std::to_string(i);
      table.push_back(&entries[i]);
    }
    const qvp::Buffer tail = *qvp::gamearchive::EncodeTail(table, "", false, 2, 2);
    qvp::platform::WriteWholeFile(path, tail.data(), tail.size());
  }
  long before = 0;
#ifndef _WIN32
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  before = usage.ru_maxrss;
#endif
  qvp::gamearchive::TPakSystem system;
  const auto start = Clock::now();
  system.OpenArchive(path);
  system.CutTable();
  const qvp::Buffer content = Content(17, 1);
  system.PatchEntry("Data\\Entry17", static_cast<std::uint32_t>(content.size()), content);
  system.SaveTable();
  system.FreeEntries();
  const double seconds = Seconds(start);
  long after = before;
#ifndef _WIN32
  getrusage(RUSAGE_SELF, &usage);
  after = usage.ru_maxrss;
#endif
  std::printf("replace 1 entry in a table of %u: %.3f s, peak %ld MB (%ld MB before)\n",
              qvp::gamearchive::kMaxTableEntries, seconds, after / 1024, before / 1024);
  qvp::platform::RemoveFile(path);
}

void CoderBench() {
  constexpr std::size_t kBytes = 64u << 20;
  qvp::Buffer pcm(kBytes);
  for (std::size_t i = 0; i < kBytes / 4; ++i) {
    const auto v =
        static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(static_cast<double>(i) / 7.3)));
    qvp::StoreLE16(pcm.data() + 4 * i, v);
    qvp::StoreLE16(pcm.data() + 4 * i + 2, static_cast<std::uint16_t>(v / 2));
  }
  qvp::Buffer out(qvp::gamearchive::AdpcmCodedSize(kBytes));
  const auto run = [&](const char* what, bool stereo) {
    const auto start = Clock::now();
    qvp::gamearchive::EncodeAdpcmBlocks(pcm.data(), kBytes, stereo, out.data());
    const double seconds = Seconds(start);
    std::printf("ADPCM %-12s: %zu MB of PCM in %.3f s, %.0f MB/s\n", what, kBytes >> 20, seconds,
                static_cast<double>(kBytes) / 1048576.0 / seconds);
  };
  run("sine, mono", false);
  run("sine, stereo", true);
  // Noise: no pattern for the coder's comparisons to follow.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < kBytes; ++i) {
    state = state * 1664525u + 1013904223u;
    pcm[i] = static_cast<std::uint8_t>(state >> 24);
  }
  run("noise, mono", false);
  run("noise, stereo", true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--full-table") {
    FullTableBench();
    return 0;
  }
  PatchBench(1000);
  PatchBench(10000);
  CoderBench();
  return 0;
}

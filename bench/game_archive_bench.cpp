// Game archive benchmark: patching many small entries into a large archive
// (entries per second, for two archive sizes, to show the cost stays linear)
// and IMA ADPCM coding of 16-bit PCM (MB of PCM per second, one core).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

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
  const qvp::Buffer empty = qvp::gamearchive::EncodeTail({}, "", false, 2, 2);
  qvp::platform::WriteWholeFile(path, empty.data(), empty.size());
  qvp::gamearchive::TPakSystem system;
  Patch(system, path, size, 0);  // an archive of size entries
  const double seconds = Patch(system, path, size, 1);
  std::printf("patch %5d new entries into %5d: %.3f s, %.0f entries/s\n", size, size, seconds,
              size / seconds);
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

int main() {
  PatchBench(1000);
  PatchBench(10000);
  CoderBench();
  return 0;
}

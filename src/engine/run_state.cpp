#include "engine/run_state.h"

namespace qvp::engine {

std::atomic<std::int32_t> CurrentLine{-1};
std::atomic<bool> SetupFailed{false};
std::atomic<bool> ArchiveFailed{false};
std::atomic<bool> ApplicationTerminating{false};
std::atomic<std::uint64_t> InstalledBytes{0};

}  // namespace qvp::engine

/*
 * Holds the registered maker function in an atomic and calls it on request.
 */
#include "base/run_maker.h"

#include <atomic>

namespace qvp {
namespace {

constinit std::atomic<void (*)()> maker{nullptr};

}  // namespace

void SetRunMaker(void (*make)()) { maker = make; }

void MakeRunIfAny() {
  if (void (*make)() = maker.load()) make();
}

}  // namespace qvp

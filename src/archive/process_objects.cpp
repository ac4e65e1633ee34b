/*
 * Holds the pointers through which the rest of the program reaches the current run's archive
 * objects; BindRunObjects sets them and the accessors resolve them through BoundToRun. They own
 * nothing, so the bound objects must outlive their binding.
 */
#include "archive/process_objects.h"

#include <atomic>

#include "base/run_maker.h"

namespace qvp::archive {
namespace {

constinit std::atomic<TSetupInfoFile*> boundInfo{nullptr};
constinit std::atomic<TCompLines*> boundLines{nullptr};
constinit std::atomic<TProductInfo*> boundProduct{nullptr};
constinit std::atomic<std::unique_ptr<TPak>*> boundArchive{nullptr};

}  // namespace

TSetupInfoFile& SetupInfoFile() { return BoundToRun(boundInfo); }

TCompLines& CompiledLines() { return BoundToRun(boundLines); }

TProductInfo& ProductInfo() { return BoundToRun(boundProduct); }

TPak* SetupArchive() { return BoundToRun(boundArchive).get(); }

// Assigning destroys the archive held before, so pointers obtained earlier from SetupArchive no
// longer hold.
void SetSetupArchive(std::unique_ptr<TPak> pak) { BoundToRun(boundArchive) = std::move(pak); }

void BindRunObjects(const RunObjects& objects) {
  boundInfo = objects.SetupInfoFile;
  boundLines = objects.CompiledLines;
  boundProduct = objects.ProductInfo;
  boundArchive = objects.SetupArchive;
}

}  // namespace qvp::archive

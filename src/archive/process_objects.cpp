#include "archive/process_objects.h"

#include <atomic>

#include "base/run_maker.h"

namespace qvp::archive {
namespace {

// Constant-initialised, so that a run can let go of them at any point of the process's end.
constinit std::atomic<TSetupInfoFile*> boundInfo{nullptr};
constinit std::atomic<TCompLines*> boundLines{nullptr};
constinit std::atomic<TProductInfo*> boundProduct{nullptr};
constinit std::atomic<std::unique_ptr<TPak>*> boundArchive{nullptr};

template <typename T>
T& BoundOr(const std::atomic<T*>& bound) {
  if (!bound.load()) MakeRunIfAny();
  if (T* object = bound.load()) return *object;
  static T own;
  return own;
}

}  // namespace

TSetupInfoFile& SetupInfoFile() { return BoundOr(boundInfo); }

TCompLines& CompiledLines() { return BoundOr(boundLines); }

TProductInfo& ProductInfo() { return BoundOr(boundProduct); }

TPak* SetupArchive() { return BoundOr(boundArchive).get(); }

void SetSetupArchive(std::unique_ptr<TPak> pak) { BoundOr(boundArchive) = std::move(pak); }

void BindRunObjects(const RunObjects& objects) {
  boundInfo = objects.SetupInfoFile;
  boundLines = objects.CompiledLines;
  boundProduct = objects.ProductInfo;
  boundArchive = objects.SetupArchive;
}

}  // namespace qvp::archive

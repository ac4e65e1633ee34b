#pragma once
// The objects of a setup run (its setup information, uninstall list,
// languages, ...) are members of one run object that the engine makes and
// binds into each layer's accessor. An accessor that finds nothing bound asks
// for the run to be made first, so that what is read or filled before anyone
// made the run is not lost to an object of the accessor's own. A program
// without the engine has no maker: its accessors keep objects of their own.
#include <atomic>

namespace qvp {

// Set once, while the program starts (the engine registers it).
void SetRunMaker(void (*make)());
// Makes the run when there is a maker and no run yet.
void MakeRunIfAny();

// A layer's accessor: the object the run bound (the run made first when
// there is none yet), or, in a program without a run, an object of its own.
// The binding is a constant-initialised atomic, so that a run can let go of
// it at any point of the process's end.
template <typename T>
T& BoundToRun(const std::atomic<T*>& bound) {
  if (!bound.load()) MakeRunIfAny();
  if (T* object = bound.load()) return *object;
  static T own;
  return own;
}

}  // namespace qvp

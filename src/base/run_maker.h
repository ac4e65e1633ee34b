#pragma once
// The objects of a setup run (its setup information, uninstall list,
// languages, ...) are members of one run object that the engine makes and
// binds into each layer's accessor. An accessor that finds nothing bound asks
// for the run to be made first, so that what is read or filled before anyone
// made the run is not lost to an object of the accessor's own. A program
// without the engine has no maker: its accessors keep objects of their own.
namespace qvp {

// Set once, while the program starts (the engine registers it).
void SetRunMaker(void (*make)());
// Makes the run when there is a maker and no run yet.
void MakeRunIfAny();

}  // namespace qvp

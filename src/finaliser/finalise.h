#pragma once
// What finalise.exe does, apart from how it starts: written without the C++
// runtime (no allocation, no exceptions), so the program stays a few
// kilobytes in every setup that carries it.

namespace qvp::finaliser {

// argv[1]: the uninstaller; argv[2...]: the folders the installation created
// above its folder. Returns the exit code: 0 done, 1 the uninstaller never
// ended, 2 the arguments name no program by its full path, or its folder is
// a link.
int Finalise(int argc, char** argv);

}  // namespace qvp::finaliser

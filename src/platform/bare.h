#pragma once
// The few file and process calls a program needs when it carries no C++
// runtime (the finaliser, which rides in every setup): plain strings in the
// system code page, nothing allocated, nothing thrown. The full layer's
// AnsiString calls do the same for everything else.
//
// The file calls, ExecutablePath and LeaveCurrentFolder (qvp_platform_bare)
// are for programs with one thread: on Windows they convert their path in one
// shared buffer. HardenDllSearch and SplitCommandLine (qvp_platform_core) hold
// no state; the full layer uses them too.
#include <cstddef>
#include <cstdint>

namespace qvp::platform::bare {

// The most characters a path or a command line can hold on Windows.
constexpr std::size_t kMaxText = 32768;

bool FileExists(const char* path);
bool RemoveFile(const char* path);
// Removes the file name from the folder, through the folder opened without
// following links: nothing goes when the folder is, or has just become, a link.
bool RemoveFileIn(const char* folder, const char* name);
// Only an empty folder goes.
bool RemoveFolder(const char* path);
bool IsLink(const char* path);
bool RemoveAtRestart(const char* path);
std::uint32_t TickCount();
void SleepMs(std::uint32_t ms);
// The running program's path, into out; false when it does not fit or has
// characters the system code page cannot hold.
bool ExecutablePath(char* out, std::size_t capacity);
// Makes the system folder the current one, so that no folder the program
// removes is held as its current folder.
void LeaveCurrentFolder();
// Libraries load from the system folder only, never from the program's or the current folder.
void HardenDllSearch();

// Splits a Windows command line in place as the C runtime does. The program's
// name comes first, always: quotes open and close in it, backslashes are
// plain, a blank outside quotes ends it (so a leading blank leaves it empty).
// After it blanks separate arguments outside quotes; 2n backslashes before a
// quote give n and the quote opens or closes, 2n+1 give n and a literal quote.
// At most capacity arguments are kept; returns their count.
int SplitCommandLine(char* line, char** argv, int capacity);

}  // namespace qvp::platform::bare

#pragma once
// How the host backend places Windows paths on the Linux file system:
// drive paths (C:\Games\X) live below the host root (QVP_HOST_ROOT/C/Games/X),
// names are found case-insensitively as Windows finds them, and 8-bit text
// of code page 1252 becomes UTF-8.
#include <string>

#include "base/types.h"

namespace qvp::platform::host {

// The folder that stands for the machine's drives; created when missing.
std::string HostRoot();
// The host path for a Windows path. Existing folders and files are matched
// case-insensitively; the rest of the path is kept as written.
std::string MapPath(const AnsiString& windowsPath);
// The host name of a component in an open folder: the existing entry that
// matches it case-insensitively, else the component as written.
std::string HostNameIn(int folderFd, const AnsiString& component);
// The Windows path of a host path below a drive of the root (HOSTROOT/C/x ->
// C:\x); any other path as it is.
AnsiString WindowsPathFor(const std::string& hostPath);
// A regular file (name relative to the open folder, or AT_FDCWD) that
// someone holds open with a share mode (File::Open's lock): Windows deletes
// no such file. errno tells a file in use afterwards.
bool HeldOpen(int folderFd, const std::string& hostName);

}  // namespace qvp::platform::host

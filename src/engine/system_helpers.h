#pragma once
// System services shared by the engine, the commands and the wizard.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/types.h"

namespace qvp::engine {

// Creates every missing folder of an absolute drive path (C:\A\B) and records
// each one it created for the uninstaller. Other paths create nothing.
void ForceDirectoriesLogged(const AnsiString& path);
// Creates the file's folders (recorded), then the file with count bytes of
// data (an empty file when data is absent). False when the file cannot be
// created or written whole, with the system's reason in *reason when given;
// a file cut short is removed rather than left looking complete.
bool WriteBufferToFile(const AnsiString& fileName, const std::uint8_t* data, std::size_t count,
                       AnsiString* reason = nullptr);
// Deletes a folder with everything below it. Links (symbolic links,
// junctions) are removed themselves and never walked into. What cannot be
// removed (a file in use, a read-only file) is left behind and the walk goes
// on; the paths left behind are returned. Below ownFolder (the installation
// folder) the tree is reached through the folders opened on the way from it,
// never by path; a way through a link leaves the tree alone (returned).
std::vector<AnsiString> DeleteFolderTree(const AnsiString& path, const AnsiString& ownFolder = {});
// Writes a shell link whose working folder is the target's folder, normal window, icon
// index 0; the icon location is set only when iconFile differs from target.
void CreateShortcut(const AnsiString& linkFile, const AnsiString& target, const AnsiString& arguments,
                    const AnsiString& iconFile);
void CreateShortcut(const AnsiString& linkFile, const AnsiString& target, const AnsiString& arguments);
// Records an installed file for the uninstaller, its path contracted with the path variables.
void LogInstalledFile(const AnsiString& path);
// Deletes the files the uninstall list names, their path variables expanded;
// before(k) is called ahead of the k-th (from 1). Returns the entries refused.
std::vector<AnsiString> RemoveLoggedFiles(const std::function<void(std::uint32_t k)>& before);
// The folder part of a path: everything before its last backslash.
AnsiString FolderOf(const AnsiString& path);

}  // namespace qvp::engine

#pragma once
// The files an installation writes and records, and their removal from the
// uninstall list.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/types.h"

namespace qvp::engine {

class TSetupRun;

// Creates the file's folders (recorded in the run's list), then the file with count bytes of
// data (an empty file when data is absent). False when the file cannot be
// created or written whole, with the system's reason in *reason when given;
// a file cut short is removed rather than left looking complete.
bool WriteBufferToFile(TSetupRun& run, const AnsiString& fileName, const std::uint8_t* data,
                       std::size_t count, AnsiString* reason = nullptr);
// Records an installed file in the run's uninstall list, its path contracted with the path variables.
void LogInstalledFile(TSetupRun& run, const AnsiString& path);
// Whether the installation records the file: the run's uninstall list, or
// the log of the installed copy the run updates (the path as on disk).
bool IsRecordedFile(const TSetupRun& run, const AnsiString& path);
// Deletes the files the run's uninstall list names, their path variables
// expanded; before(k) is called ahead of the k-th (from 1). Returns the entries refused.
std::vector<AnsiString> RemoveLoggedFiles(TSetupRun& run, const std::function<void(std::uint32_t k)>& before);
}  // namespace qvp::engine

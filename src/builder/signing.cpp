/*
 * Runs the signing command through the system shell, both for a given file and for an uninstaller
 * built here. That uninstaller is written to a temporary file beside the target, signed there,
 * read back into memory and added to a copy of the entries. A failing command raises Error before
 * that copy is made.
 */
#include "builder/signing.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "base/errors.h"
#include "builder/native_files.h"
#include "builder/uninstaller_program.h"
#include "engine/uninstaller.h"

namespace qvp::builder {

namespace fs = std::filesystem;

void Sign(const std::string& signCommand, const fs::path& file, Reporter& report) {
#ifdef _WIN32
  const std::string quoted = "\"" + file.string() + "\"";
#else
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so each closes the string, adds \' and
  // reopens it: a'b becomes 'a'\''b'.
  for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
#endif
  std::string command = signCommand;
  // The search resumes past the inserted path, so a path that itself holds "{}" is not expanded
  // again, which would never end.
  for (std::size_t at = command.find("{}"); at != std::string::npos;
       at = command.find("{}", at + quoted.size()))
    command.replace(at, 2, quoted);
  report.Info("signing: " + command);
  std::cout.flush();
#ifdef _WIN32
  const int status = std::system(("\"" + command + "\"").c_str());  // cmd.exe drops the outer quotes
#else
  const int status = std::system(command.c_str());
#endif
  if (status != 0)
    throw Error("the signing command failed (status " + std::to_string(status) + "): " + signCommand);
  if (!fs::is_regular_file(file)) throw Error("the signing command left no setup: " + signCommand);
}

std::vector<PlannedEntry> WithSignedUninstaller(const std::string& signCommand, const fs::path& target,
                                                const Buffer& image, const archive::TSetupInfo& info,
                                                const std::vector<PlannedEntry>& entries, unsigned threads,
                                                Reporter& report) {
  if (signCommand.empty() || info.MakeUninstaller != 1) return entries;
  const fs::path program = target.string() + ".uninstaller.partial";
  // Declared before the program is written, so the temporary file also goes when writing or
  // signing throws.
  struct Removed {
    const fs::path& file;
    ~Removed() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } removed{program};
  if (!WriteUninstallerProgram(program, image, info, entries, threads))
    report.Warning(
        "the uninstall icon does not fit where the stub's icon lies; the uninstaller keeps the stub's icon");
  Sign(signCommand, program, report);
  std::vector<PlannedEntry> carried = entries;
  const auto firstOfAGroup =
      std::find_if(carried.begin(), carried.end(), [](const PlannedEntry& e) { return e.Group != 0; });
  // With groups 0, 0, 1 it lands at index 2; with group 0 alone, at the end.
  carried.insert(firstOfAGroup, PlannedEntry{engine::kBuiltUninstallerEntry, 0, ReadNativeFile(program), {}});
  return carried;
}

}  // namespace qvp::builder

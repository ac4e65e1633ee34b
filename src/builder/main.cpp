// qvpbuild: compiles a setup script into a setup executable, and looks into setups.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "builder/build.h"
#include "builder/listing.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

// The exit code is returned rather than applied, so a caller can refuse the command line with one
// return statement. A null problem prints the summary alone.
int Usage(const char* problem) {
  if (problem) std::cerr << "qvpbuild: " << problem << "\n";
  std::cerr << "usage: qvpbuild SCRIPT [-o OUTPUT] [--stub FILE] [--languages DIR] [--layouts DIR]\n"
               "                [--finaliser FILE] [--codepage N] [--threads N] [--compression lzma|zlib]\n"
               "                [--data-file-size SIZE] [--sign \"COMMAND {}\"] [-v]\n"
               "       qvpbuild --list SETUP\n"
               "       qvpbuild --check SETUP\n"
               "       qvpbuild --list-archive FILE\n";
  return qvp::builder::kBuildUsageOrIoError;
}

}  // namespace

// Tries the three looking modes first and returns their exit code unchanged. Otherwise the
// arguments are read from left to right into one BuildOptions, and RunBuild starts only once the
// whole command line has been accepted.
int main(int argc, char** argv) {
  qvp::platform::HardenDllSearch();
  try {
    // Each looking mode needs exactly one argument after it. "--list a b" falls through to the
    // option loop and is refused there as an unknown option.
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0)
      return qvp::builder::ListSetup(argv[2], std::cout, std::cerr);
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
      return qvp::builder::CheckSetup(argv[2], std::cout, std::cerr);
    if (argc == 3 && std::strcmp(argv[1], "--list-archive") == 0)
      return qvp::builder::ListArchive(argv[2], std::cout, std::cerr);

    // Everything the builder ships with lies beside it.
    const fs::path home = fs::path(qvp::platform::ExecutablePath()).parent_path();
    qvp::builder::BuildOptions options;
    // Set before the loop, so that an option on the command line simply replaces its default.
    options.Stub = home / "qvpsetup.exe";
    options.Languages = home / "languages";
    options.Layouts = home / "layout";
    options.Finaliser = home / "finalise.exe";
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // Moves i onto the value, so that the loop's own ++i then steps past it; hence the capture
      // by reference. The value is taken as it stands: "-o -v" names an output file "-v".
      auto value = [&](fs::path& target) {
        if (i + 1 >= argc) return false;
        target = argv[++i];
        return true;
      };
      if (arg == "-o" || arg == "--output") {
        if (!value(options.Output)) return Usage("-o needs a file");
      } else if (arg == "--stub") {
        if (!value(options.Stub)) return Usage("--stub needs a file");
      } else if (arg == "--languages") {
        if (!value(options.Languages)) return Usage("--languages needs a folder");
      } else if (arg == "--layouts") {
        if (!value(options.Layouts)) return Usage("--layouts needs a folder");
      } else if (arg == "--finaliser") {
        if (!value(options.Finaliser)) return Usage("--finaliser needs a file");
      } else if (arg == "--codepage") {
        if (i + 1 >= argc) return Usage("--codepage needs a number");
        char* end = nullptr;
        const unsigned long page = std::strtoul(argv[++i], &end, 10);
        // *end refuses trailing text such as "1252x". The upper bound also catches "-1", which
        // strtoul wraps to a huge unsigned number.
        if (*end || page == 0 || page > 65535) return Usage("--codepage needs a number");
        options.CodePage = static_cast<std::uint32_t>(page);
      } else if (arg == "--threads") {
        if (i + 1 >= argc) return Usage("--threads needs a number");
        char* end = nullptr;
        const unsigned long threads = std::strtoul(argv[++i], &end, 10);
        if (*end || threads == 0 || threads > 256) return Usage("--threads needs a number from 1 to 256");
        options.Threads = static_cast<unsigned>(threads);
      } else if (arg == "--compression") {
        const std::string method = i + 1 < argc ? argv[++i] : "";
        if (method != "lzma" && method != "zlib") return Usage("--compression takes lzma or zlib");
        // Just two words pass the test above, so whatever is not lzma here is zlib.
        options.Compression =
            method == "lzma" ? qvp::archive::Compression::Lzma : qvp::archive::Compression::Zlib;
      } else if (arg == "--data-file-size") {
        const auto size = qvp::builder::ParseDataFileSize(i + 1 < argc ? argv[++i] : "");
        if (!size) return Usage("--data-file-size takes a size of at least 1M (such as 4700M, 2G or 650MiB)");
        options.DataFileSize = *size;
      } else if (arg == "--sign") {
        if (i + 1 >= argc || std::string(argv[i + 1]).empty()) return Usage("--sign needs a command");
        options.SignCommand = argv[++i];
      } else if (arg == "-v" || arg == "--verbose") {
        options.Verbose = true;
      } else if (arg == "-h" || arg == "--help") {
        // The result is dropped on purpose: asking for help is no error and exits with 0.
        Usage(nullptr);
        return 0;
      } else if (!arg.empty() && arg[0] == '-') {
        // Must stay below the known options, as it takes whatever else starts with a dash. The
        // joined string lives until Usage returns, which keeps c_str() valid.
        return Usage(("unknown option " + arg).c_str());
      } else if (options.Script.empty()) {
        options.Script = arg;
      } else {
        return Usage("one script at a time");
      }
    }
    if (options.Script.empty()) return Usage("no script given");
    return qvp::builder::RunBuild(options, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "qvpbuild: " << e.what() << "\n";
    // A failure thrown during the build or a listing ends with the same exit code as a wrong
    // command line.
    return qvp::builder::kBuildUsageOrIoError;
  }
}

#include "builder/directives.h"

#include <cstdlib>

#include "archive/pak.h"
#include "base/text.h"

namespace qvp::builder {
namespace {

// Sets what value (the first argument, lower-cased) chooses; false when the
// directive does not take it.
using Setter = bool (*)(const std::string& value, DirectiveTargets& targets);

struct Directive {
  const char* Keyword;
  const char* Usage;                        // the line as an author writes it
  const char* Takes;                        // "\"KEYWORD\" takes ...", for a value it refuses
  Setter Set;                               // a choice, or
  AnsiString archive::TProductInfo::*Text;  // a text of the product's, taken as written
};

bool SetPrivileges(const std::string& value, DirectiveTargets& t) {
  if (value != "admin" && value != "user") return false;
  t.Info.PerUser = value == "user" ? 1 : 0;
  return true;
}

bool SetCompression(const std::string& value, DirectiveTargets& t) {
  if (value != "lzma" && value != "zlib") return false;
  t.Archive.Method = value == "lzma" ? archive::Compression::Lzma : archive::Compression::Zlib;
  return true;
}

bool SetSolid(const std::string& value, DirectiveTargets& t) {
  if (value != "yes" && value != "no") return false;
  t.Archive.Solid = value == "yes";
  return true;
}

bool SetDictionary(const std::string& value, DirectiveTargets& t) {
  char* end = nullptr;
  const unsigned long mib = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || *end || mib < 1 || mib > archive::kMaxBlockSize / (1024 * 1024)) return false;
  t.Archive.Dictionary = static_cast<std::uint32_t>(mib) * 1024 * 1024;
  return true;
}

bool SetShortcuts(const std::string& value, DirectiveTargets& t) {
  if (value != "allusers" && value != "user") return false;
  t.Info.AllUsersShortcuts = value == "allusers" ? 1 : 0;
  return true;
}

bool SetMinimumWindows(const std::string& value, DirectiveTargets& t) {
  if (!archive::ParseWindowsVersion(value)) return false;
  t.Product.MinimumWindows = value;
  return true;
}

bool SetDowngrades(const std::string& value, DirectiveTargets& t) {
  if (value != "allow" && value != "refuse") return false;
  t.Product.Downgrades = value == "allow" ? "allow" : "";
  return true;
}

bool SetOldFiles(const std::string& value, DirectiveTargets& t) {
  if (value != "remove" && value != "keep") return false;
  t.Product.OldFiles = value == "keep" ? "keep" : "";
  return true;
}

constexpr Directive kDirectives[] = {
    {"privileges", "privileges admin|user", "admin or user", SetPrivileges, nullptr},
    {"compression", "compression lzma|zlib", "lzma or zlib", SetCompression, nullptr},
    {"solid", "solid yes|no", "yes or no", SetSolid, nullptr},
    {"dictionary", "dictionary MIB", "a size in MiB from 1 to 64", SetDictionary, nullptr},
    {"version", "version TEXT", nullptr, nullptr, &archive::TProductInfo::Version},
    {"publisher", "publisher TEXT", nullptr, nullptr, &archive::TProductInfo::Publisher},
    {"url", "url TEXT", nullptr, nullptr, &archive::TProductInfo::Url},
    {"shortcuts", "shortcuts allusers|user", "allusers or user", SetShortcuts, nullptr},
    {"minwindows", "minwindows VERSION", "a Windows version such as 6.1, 10.0 or 10.0.22000",
     SetMinimumWindows, nullptr},
    {"patchfor", "patchfor SHORTNAME", nullptr, nullptr, &archive::TProductInfo::PatchFor},
    {"downgrades", "downgrades allow|refuse", "allow or refuse", SetDowngrades, nullptr},
    {"oldfiles", "oldfiles remove|keep", "remove or keep", SetOldFiles, nullptr},
};

}  // namespace

std::vector<DirectiveUsage> DirectiveUsages() {
  std::vector<DirectiveUsage> usages;
  for (const Directive& d : kDirectives) usages.push_back({d.Keyword, d.Usage});
  return usages;
}

bool ApplyDirective(const ScriptLine& line, DirectiveTargets& targets, Reporter& report) {
  const AnsiString keyword = AsciiLowerCase(line.Keyword);
  for (const Directive& d : kDirectives) {
    if (keyword != d.Keyword) continue;
    if (d.Text) {
      if (line.Args.empty())
        report.Error(line.FileLine, "\"" + line.Keyword + "\" needs 1 argument: " + line.Keyword + " TEXT");
      else
        targets.Product.*d.Text = targets.Convert(line, line.Args[0]);
    } else if (!d.Set(line.Args.empty() ? std::string() : AsciiLowerCase(line.Args[0]), targets)) {
      report.Error(line.FileLine, "\"" + std::string(d.Keyword) + "\" takes " + d.Takes);
    }
    return true;
  }
  return false;
}

}  // namespace qvp::builder

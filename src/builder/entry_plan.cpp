#include "builder/entry_plan.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "archive/setup_info.h"
#include "base/codepage.h"
#include "base/text.h"
#include "commands/definition_commands.h"

namespace qvp::builder {
namespace {

namespace fs = std::filesystem;

// The files of a layout set, relative to its folder with "\" between folders, sorted.
std::vector<std::pair<AnsiString, fs::path>> ListSetFiles(const fs::path& folder, const CodePagePaths& paths,
                                                          Reporter& report) {
  std::error_code ec;
  std::vector<std::pair<AnsiString, fs::path>> found;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const auto name = paths.FromNative(fs::relative(it->path(), folder));
    if (!name) {
      report.Warning("layout file " + it->path().string() +
                     " has a name the code page cannot hold; left out");
      continue;
    }
    AnsiString archiveName = *name;
    for (char& c : archiveName)
      if (c == '/') c = '\\';
    found.emplace_back(archiveName, it->path());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const AnsiString la = LowerCaseCp1252(a.first), lb = LowerCaseCp1252(b.first);
    return la != lb ? la < lb : a.first < b.first;
  });
  return found;
}

// The setup reads the lines of its page and layout files up to each CR: a
// file saved with LF alone would be one long line and show no controls. Such
// a text file is stored with CR LF; anything with a CR in it stays as it is.
std::optional<Buffer> WithCrLf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const Buffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return std::nullopt;
  if (std::find(bytes.begin(), bytes.end(), '\r') != bytes.end() ||
      std::find(bytes.begin(), bytes.end(), '\n') == bytes.end())
    return std::nullopt;
  Buffer converted;
  converted.reserve(bytes.size() + bytes.size() / 8);
  for (std::uint8_t b : bytes) {
    if (b == '\n') converted.push_back('\r');
    converted.push_back(b);
  }
  return converted;
}

bool IsTextFile(const AnsiString& name) {
  const AnsiString lower = LowerCaseCp1252(name);
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".txt") == 0;
}

class Planner {
 public:
  Planner(const EntrySources& sources, Reporter& report, std::vector<PlannedEntry>& entries)
      : sources_(sources), report_(report), entries_(entries) {}

  void AddFile(const commands::TFile& file) {
    const auto source = sources_.Paths.ToNative(file.SourcePath);
    if (!source) {
      report_.Error("cannot name the source file " + file.SourcePath);
      return;
    }
    entries_.push_back({file.ArchiveName, file.Group, {}, *source});
  }

  void AddLayoutSet(const AnsiString& set, const AnsiString& prefix, bool carryIcon) {
    const auto name = sources_.Paths.ToNative(set);
    const fs::path folder = sources_.Layouts / name.value_or(fs::path());
    std::error_code ec;
    if (!name || !fs::is_directory(folder, ec)) {
      report_.Error("layout set \"" + set + "\" not found in " + sources_.Layouts.string());
      return;
    }
    for (const auto& [archiveName, source] : ListSetFiles(folder, sources_.Paths, report_)) {
      if (LowerCaseCp1252(archiveName) == "icon.ico") {
        // The set's icon is the uninstaller's icon, never a page file.
        if (carryIcon) entries_.push_back({"UNINSTALL_ICON.ICO", 0, {}, source});
        continue;
      }
      if (IsTextFile(archiveName)) {
        if (std::optional<Buffer> converted = WithCrLf(source)) {
          report_.Info("layout file " + source.string() + " has LF line ends: stored with CR LF");
          entries_.push_back({prefix + archiveName, 0, std::move(*converted), {}});
          continue;
        }
      }
      entries_.push_back({prefix + archiveName, 0, {}, source});
    }
  }

  // A text the wizard shows (the change log, the license); one that is not there is left out.
  void AddShownText(const char* what, const AnsiString& storedName, const AnsiString& file) {
    const auto source = sources_.Paths.ToNative(file);
    std::error_code ec;
    if (source && fs::is_regular_file(*source, ec))
      entries_.push_back({storedName, 0, {}, *source});
    else
      report_.Warning(std::string(what) + " " + (source ? source->string() : file) + " not found; left out");
  }

  void AddFinaliser() {
    std::error_code ec;
    if (fs::is_regular_file(sources_.Finaliser, ec))
      entries_.push_back({"UNINSTALL_FINALISE.EXE", 0, {}, sources_.Finaliser});
    else
      report_.Warning("finaliser " + sources_.Finaliser.string() +
                      " not found: the uninstaller will not be able to remove itself");
  }

 private:
  const EntrySources& sources_;
  Reporter& report_;
  std::vector<PlannedEntry>& entries_;
};

}  // namespace

bool PlanEntries(const commands::TCompiler& compiler, const archive::TProductInfo& product,
                 const EntrySources& sources, Reporter& report, std::vector<PlannedEntry>& entries) {
  const int errorsBefore = report.Errors();
  Planner plan(sources, report, entries);
  const archive::TSetupInfo& info = compiler.SetupInfo.Info;
  entries.push_back({"SetupInfo", 0, Encoded(archive::EncodeSetupInfo, info), {}});
  entries.push_back({"CompiledLines", 0, Encoded(archive::EncodeCompiledLines, compiler.Lines.Lines), {}});
  if (!product.Empty())
    entries.push_back({archive::kProductInfoEntry, 0, Encoded(archive::EncodeProductInfo, product), {}});
  for (const commands::TFile& file : compiler.Files.Groups[0].Files) plan.AddFile(file);
  if (!info.PagesName.empty()) plan.AddLayoutSet(info.PagesName, "", false);
  if (!info.UninstallPagesName.empty()) plan.AddLayoutSet(info.UninstallPagesName, "UNINSTALL_", true);
  if (!info.Changelog.empty()) plan.AddShownText("change log", info.Changelog, compiler.ChangelogSource);
  if (!compiler.LicenseSource.empty())
    plan.AddShownText("license", commands::kLicenseEntry, compiler.LicenseSource);
  if (info.MakeUninstaller) plan.AddFinaliser();
  const std::size_t ownEntries = entries.size();
  for (std::size_t g = 1; g < compiler.Files.Groups.size(); ++g)
    for (const commands::TFile& file : compiler.Files.Groups[g].Files) plan.AddFile(file);
  if (entries.size() > archive::kMaxPakEntries) {
    const std::size_t groupFiles = entries.size() - ownEntries;
    report.Error("a setup holds at most 65535 entries; this one needs " + std::to_string(entries.size()) +
                 " (" + std::to_string(groupFiles) + " files to install, " + std::to_string(ownEntries) +
                 " for the setup itself)");
  }
  return report.Errors() == errorsBefore;
}

}  // namespace qvp::builder

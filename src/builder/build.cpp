/*
 * Turns a setup script into a finished setup program. A run compiles the script in two passes,
 * settles the output name, plans the entries, and then writes the stub, the archive and any data
 * files under temporary names that are exchanged for the real ones at the end. The steps meet in
 * the object that commands::Compiler() returns: compiling fills it, and choosing the output,
 * planning and writing read it, so their order matters. Script problems are collected in the
 * reporter, so that one run can show many of them; failures while writing are thrown and end the
 * run with a different exit code.
 */
#include "builder/build.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

#include "archive/pak.h"
#include "archive/pe_image.h"
#include "archive/product_info.h"
#include "archive/setup_info.h"
#include "base/codepage.h"
#include "base/errors.h"
#include "base/path_variables.h"
#include "base/text.h"
#include "builder/choice_blocks.h"
#include "builder/directives.h"
#include "builder/entry_plan.h"
#include "builder/manifest.h"
#include "builder/native_files.h"
#include "builder/reporter.h"
#include "builder/script_reader.h"
#include "builder/setup_writer.h"
#include "builder/signing.h"
#include "builder/version_resource.h"
#include "commands/command.h"
#include "commands/compiler.h"
#include "engine/registration.h"
#include "engine/uninstaller.h"
#include "platform/code_pages.h"
#include "platform/registry.h"
#include "platform/threads.h"

namespace qvp::builder {
namespace {

namespace fs = std::filesystem;

// Opened as binary so that line ends and bytes reach the script reader unchanged. An empty file
// counts as read; false means only that the file could not be opened, and text is then left as it
// was.
bool ReadTextFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Holds the state of one build and is meant for a single Run: fileLines_, notices_ and the
// directive results only grow or are overwritten, and nothing here clears them.
class Build {
 public:
  // Options are kept by reference, so they must outlive the object; RunBuild sees to that by
  // running the build within one expression.
  Build(const BuildOptions& options, std::ostream& out, std::ostream& err)
      : options_(options),
        paths_(options.CodePage),
        fileSystem_(paths_),
        report_(out, err, options.Script.string(), options.Verbose) {}

  int Run() {
    // Checked before anything else because every argument, folder and message below is converted
    // through this code page.
    if (!platform::CodePageAvailable(options_.CodePage)) {
      report_.Error("code page " + std::to_string(options_.CodePage) + " is not available");
      return kBuildUsageOrIoError;
    }
    std::string text;
    if (!ReadTextFile(options_.Script, text)) {
      report_.Error("cannot read the script");
      return kBuildUsageOrIoError;
    }
    if (!Compile(text)) return kBuildScriptError;
    // The output is chosen first: it may give the setup information its file name.
    fs::path output;
    // A missing name does not end the run at once: PlanEntries still runs, so its errors are
    // reported together with this one.
    const bool named = ChooseOutput(output);
    std::vector<PlannedEntry> entries;
    if (!PlanEntries(entries) || !named) return kBuildScriptError;
    return Write(output, entries);
  }

 private:
  // The first pass stores every line, the second lets each command compile itself by its index.
  // The split is needed because CompileProcess gets only that index and finds its line among the
  // stored ones.
  bool Compile(const std::string& text) {
    std::vector<ScriptError> syntaxErrors;
    const std::vector<ScriptLine> script = ReadScript(text, syntaxErrors);
    // Syntax errors do not stop the pass; the lines that could be read are still checked, and the
    // error count ends the work after the loop.
    for (const ScriptError& e : syntaxErrors) report_.Error(e.FileLine, e.Message);

    commands::RegisterCommands(commands_);
    commands::TCompiler& compiler = commands::Compiler();
    compiler.Reset();
    compiler.FileSystem = &fileSystem_;
    // The count lets the second pass see whether a command has already explained itself, which
    // silences the general warning that it adds no file. Progress texts are printed the same way
    // but not counted.
    compiler.OnNotice = [this](const AnsiString& t) {
      ++notices_;
      report_.Info(t);
    };
    compiler.OnProgress = [this](const AnsiString& t) { report_.Info(t); };
    // A folder name that cannot be converted comes back empty with an error recorded, so the
    // second pass never works with such a path.
    compiler.ScriptFolder = FolderText(options_.Script.parent_path(), "the script's folder");
    compiler.LanguagesFolder = FolderText(options_.Languages, "the languages folder") + "\\";
    compiler.LayoutsFolder = FolderText(options_.Layouts, "the layout folder") + "\\";

    // Command numbers are stored one higher than their position in the list, here and in every
    // compiled line, which leaves 0 free for lines that hold no command.
    ChoiceBlocks blocks(commands_.Find("ifchosen") + 1);
    for (const ScriptLine& line : script) {
      archive::TCompLine compiled;
      // The index this line gets if it is stored. Directives and refused lines are skipped before
      // the push, so they leave no gap in the numbering.
      compiled.LineIndex = static_cast<std::int32_t>(compiler.Lines.Lines.size());
      // A label is never taken for a block line, whatever its name. Only the first argument is
      // converted here, and a block line without arguments passes an empty text.
      const ChoiceBlocks::Result block =
          line.IsLabel || !ChoiceBlocks::IsBlockLine(line)
              ? ChoiceBlocks::Result::NotABlockLine
              : blocks.Compile(line, line.Args.empty() ? AnsiString() : Convert(line, line.Args[0]), compiled,
                               report_);
      if (block == ChoiceBlocks::Result::Refused) continue;
      if (block == ChoiceBlocks::Result::Compiled) {
        // stored as it stands
      } else if (line.IsLabel) {
        // A label carries its name as its only argument and gets no command number.
        compiled.Args.push_back(Convert(line, line.Keyword));
      } else {
        DirectiveTargets targets{archive_, product_, compiler.SetupInfo.Info,
                                 [this](const ScriptLine& l, const std::string& a) { return Convert(l, a); }};
        // Noted before the directive is applied, since directives leave no compiled line from
        // which the script line could be found later.
        if (AsciiLowerCase(line.Keyword) == "patchfor") patchForLine_ = line.FileLine;
        // Directives are tried before commands, so a keyword known to both would be taken as a
        // directive. A handled directive stores nothing.
        if (ApplyDirective(line, targets, report_)) continue;
        const int position = commands_.Find(line.Keyword);
        if (position < 0) {
          report_.Error(line.FileLine, "unknown command \"" + line.Keyword + "\"");
          continue;
        }
        const commands::TCommandClass& command = commands_.At(position);
        // Too few arguments are refused here, so a command in the second pass can count on its
        // minimum being present.
        if (static_cast<int>(line.Args.size()) < command.MinArgs()) {
          report_.Error(line.FileLine, "\"" + command.Keyword() + "\" needs at least " +
                                           std::to_string(command.MinArgs()) + " argument" +
                                           (command.MinArgs() == 1 ? "" : "s") + ": " + command.Usage());
          continue;
        }
        compiled.Command = position + 1;
        // An argument that cannot be converted is stored as an empty text to keep the positions of
        // the others; the recorded error prevents the second pass from using it.
        for (const std::string& arg : line.Args) compiled.Args.push_back(Convert(line, arg));
      }
      compiled.ArgCount = static_cast<std::int32_t>(compiled.Args.size());
      // Pushed together with the compiled line, so fileLines_[i] is the script line of Lines[i]. A
      // line added to one list without the other would shift every later message.
      fileLines_.push_back(line.FileLine);
      compiler.Lines.Lines.push_back(std::move(compiled));
    }
    blocks.Finish(report_);
    if (compiler.Lines.Lines.size() > archive::kMaxCompiledLines)
      report_.Error("the script has more than 65535 lines with commands or labels");
    // The second pass needs a complete and correct list of lines, so any error so far, even one
    // from setting the folders, ends the compilation here.
    if (report_.Errors() > 0) return false;

    int uninstallPagesLine = 0;
    for (std::size_t i = 0; i < compiler.Lines.Lines.size(); ++i) {
      const int commandNumber = compiler.Lines.Lines[i].Command;
      if (commandNumber <= 0) continue;
      commands::TCommandClass& command = commands_.At(commandNumber - 1);
      // Both counts are taken just before the command runs; comparing them afterwards shows what
      // this one command did.
      const std::int32_t filesBefore = compiler.Files.TotalFiles;
      const int noticesBefore = notices_;
      command.CompileProcess(static_cast<int>(i));
      if (compiler.Error.IsSet()) {
        // The error names a compiled line, which may be another than the current one. A negative
        // number becomes a huge one in the cast, fails the range test and falls back to the
        // current line.
        const std::size_t at = static_cast<std::size_t>(compiler.Error.Line);
        report_.Error(at < fileLines_.size() ? fileLines_[at] : fileLines_[i], compiler.Error.Message);
        // Cleared so that the next command does not report the same error again; the loop goes on
        // to find further ones.
        compiler.Error = commands::TCompilerError{};
      }
      ReportUnknownVariables(command, compiler.Lines.Lines[i], fileLines_[i]);
      ReportUnknownRoots(command, compiler.Lines.Lines[i], fileLines_[i]);
      // A command that normally brings files but brought none is probably a mistyped path. It is
      // only a warning, and left out when the command gave a notice of its own.
      if (AddsFiles(command) && compiler.Files.TotalFiles == filesBefore && notices_ == noticesBefore)
        report_.Warning(fileLines_[i], NothingAddedMessage(command, compiler.Lines.Lines[i]));
      // Remembered for the checks after the loop, which concern the whole setup but should point
      // at this line. It stays 0 when the script has no such command.
      if (command.Keyword() == "uninstallpages") uninstallPagesLine = fileLines_[i];
    }
    ReportForeignLogPrefixes(compiler);
    // The uninstaller registers, and later deletes, the key of the short name:
    // without one it would be the list of every installed program.
    const AnsiString& shortName = compiler.SetupInfo.Info.SetupShortName;
    if (compiler.SetupInfo.Info.MakeUninstaller == 1 && !engine::IsValidShortName(shortName))
      report_.Error(uninstallPagesLine,
                    shortName.empty()
                        ? "\"uninstallpages\" needs a short name to register the uninstaller under: add "
                          "\"shortname\" (or \"name\") to the script"
                        : "the short name \"" + shortName + "\" cannot name a registry key of its own");
    ReportPatchProblems(compiler, uninstallPagesLine);
    return report_.Errors() == 0;
  }

  // A patch adds to the installed product's log and keeps its uninstaller.
  void ReportPatchProblems(const commands::TCompiler& compiler, int uninstallPagesLine) {
    if (product_.PatchFor.empty()) return;
    if (!engine::IsValidShortName(product_.PatchFor))
      report_.Error(patchForLine_,
                    "\"patchfor\" needs the short name of the product it patches, without a backslash");
    if (compiler.SetupInfo.Info.MakeUninstaller == 1)
      report_.Error(uninstallPagesLine,
                    "a patch keeps the uninstaller of the product it patches: \"uninstallpages\" cannot go "
                    "with \"patchfor\"");
  }

  // A log prefix is the start of the log's file name: "FDRPG" names
  // FDRPGinstall.log, never the FDRPG_install.log that "prefix FDRPG" makes.
  // A line that cannot reach the product's own log is worth a warning.
  void ReportForeignLogPrefixes(const commands::TCompiler& compiler) {
    // With the product's prefix "ABC_", a given "abc_" passes, since case is ignored, while an
    // empty one is reported because it names plain "install.log".
    const AnsiString& own = compiler.SetupInfo.Info.UninstallPrefix;
    for (std::size_t i = 0; i < compiler.Lines.Lines.size(); ++i) {
      const archive::TCompLine& line = compiler.Lines.Lines[i];
      if (line.Command <= 0) continue;
      const AnsiString& keyword = commands_.At(line.Command - 1).Keyword();
      if (keyword != "uninstalllogload" && keyword != "uninstalllogsave") continue;
      const AnsiString given = line.ArgCount >= 2 ? line.Args[1] : AnsiString();
      if (AsciiLowerCase(given) == AsciiLowerCase(own)) continue;
      // A given "ABC" lacks the underscore, so the warning also suggests "ABC_". This is reported
      // even when the product has no prefix of its own.
      const bool noUnderscore = !given.empty() && given.back() != '_';
      if (!noUnderscore && own.empty()) continue;  // another product's log, by its full prefix
      report_.Warning(
          fileLines_[i],
          "\"" + keyword + "\" names the log \"" + Utf8Text(given) + "install.log\"" +
              (own.empty() ? AnsiString() : ", not this product's \"" + Utf8Text(own) + "install.log\"") +
              (noUnderscore ? "; a prefix is the start of the file name: \"" + Utf8Text(given) +
                                  "_\" names \"" + Utf8Text(given) + "_install.log\""
                            : AnsiString()));
    }
  }

  // A "$NAME" no variable has would stay in the path as written: a folder
  // named "$PROGRAMFILESX" beside the setup, say.
  void ReportUnknownVariables(const commands::TCommandClass& command, const archive::TCompLine& line,
                              int fileLine) {
    // Bit a of the mask stands for argument a: a mask of 5 (binary 101) checks the first and third
    // arguments. The loop stops at 32 because shifting a 32-bit value further is undefined.
    const std::uint32_t expanded = command.ExpandedArguments();
    for (std::size_t a = 0; a < line.Args.size() && a < 32; ++a) {
      if (!(expanded >> a & 1u)) continue;
      for (const PathVariableUse& use : PathVariableUses(line.Args[a]))
        if (!use.Variable)
          report_.Error(fileLine, "\"" + Utf8Text(line.Args[a].substr(use.At, use.Length)) +
                                      "\" is no path variable (they are listed in the README)");
    }
  }

  void ReportUnknownRoots(const commands::TCommandClass& command, const archive::TCompLine& line,
                          int fileLine) {
    // The same kind of mask, but asked for with the line at hand, so which arguments are roots may
    // depend on what the line says.
    const std::uint32_t roots = command.RootArguments(line);
    for (std::size_t a = 0; a < line.Args.size() && a < 32; ++a)
      if ((roots >> a & 1u) && !platform::IsRegRootName(line.Args[a]))
        report_.Error(fileLine, "\"" + Utf8Text(line.Args[a]) +
                                    "\" is no registry root: write HKLM, HKCU, HKCR, HKU or HKCC");
  }

  // The two language keywords are named apart because their commands belong to no file group and
  // yet are expected to add a file.
  static bool AddsFiles(const commands::TCommandClass& command) {
    const AnsiString& k = command.Keyword();
    return command.GroupKind() != commands::kNoGroup || k == "language" || k == "uninstalllanguage";
  }

  // Text of the setup's code page, for messages.
  std::string Utf8Text(const AnsiString& text) const {
    // Text that cannot be decoded becomes a single "?" as a whole, so a message can always be put
    // together.
    return Utf16ToUtf8(platform::DecodeCodePage(options_.CodePage, text).value_or(u"?"));
  }

  std::string NothingAddedMessage(const commands::TCommandClass& command, const archive::TCompLine& line) {
    const std::string source = Utf8Text(line.Args[0]);
    if (command.GroupKind() == commands::kNoGroup)
      return "language file " + (options_.Languages / (source + ".wri")).string() + " not found; left out";
    std::string hint;
    // Looks for the source as a folder, relative to the script's folder if that is known. A hit
    // suggests that "data" was written where "data\" was meant.
    if (fileSystem_.FolderExists(commands::Compiler().ScriptFolder.empty()
                                     ? line.Args[0]
                                     : commands::Compiler().ScriptFolder + "\\" + line.Args[0]))
      hint = " (a folder is written with a trailing backslash)";
    return "source path \"" + source + "\" adds no file" + hint;
  }

  // An argument in the setup's code page; a character it cannot hold is an error.
  AnsiString Convert(const ScriptLine& line, const std::string& utf8) {
    // The error is recorded here and an empty text returned, so callers need no check of their own
    // as long as the error count is tested before the result is used.
    const auto converted = platform::EncodeCodePage(options_.CodePage, Utf8ToUtf16(utf8));
    if (converted) return *converted;
    report_.Error(line.FileLine, "\"" + utf8 + "\" holds a character that code page " +
                                     std::to_string(options_.CodePage) + " cannot hold");
    return {};
  }

  AnsiString FolderText(const fs::path& folder, const char* what) {
    const auto text = paths_.FromNative(folder);
    if (!text)
      report_.Error(std::string(what) + " has a name that code page " + std::to_string(options_.CodePage) +
                    " cannot hold: " + folder.string());
    return text.value_or(AnsiString());
  }

  bool PlanEntries(std::vector<PlannedEntry>& entries) {
    return builder::PlanEntries(commands::Compiler(), product_,
                                {paths_, options_.Layouts, options_.Finaliser}, report_, entries);
  }

  // The setup refuses to start under any file name but the one stored in it:
  // -o gives that name when the script has no outfile. A script's outfile
  // stays the stored name even when -o writes elsewhere (it is the name the
  // product ships under), but a differing file name is worth a warning.
  bool ChooseOutput(fs::path& output) {
    // A reference into the setup information: assigning to it below changes the name that is
    // stored in the setup.
    AnsiString& outfile = commands::Compiler().SetupInfo.Info.SetupExeName;
    if (!options_.Output.empty()) {
      output = options_.Output;
      const auto name = paths_.FromNative(output.filename());
      if (outfile.empty()) {
        if (!name || name->empty()) {
          report_.Error("the output file name " + output.filename().string() +
                        " cannot be a setup's name in code page " + std::to_string(options_.CodePage));
          return false;
        }
        // Done before the entries are planned, so the setup information already holds its final
        // name by then.
        outfile = *name;
      } else if (!name || AsciiLowerCase(FileNamePart(outfile)) != AsciiLowerCase(*name)) {
        // Only the file name is compared, without case: outfile "out\Setup.exe" agrees with -o
        // "D:\x\setup.exe".
        report_.Warning(LastLineOf("outfile"), "-o writes \"" + output.filename().string() +
                                                   "\", but the setup keeps the name of outfile, \"" +
                                                   Utf8Text(outfile) + "\", and starts only under that name");
      }
      return true;
    }
    const auto name = paths_.ToNative(outfile);
    if (outfile.empty() || !name) {
      report_.Error("no output file: name it with \"outfile\" in the script or with -o");
      return false;
    }
    // A relative outfile is taken from the script's folder, not from the current one; an absolute
    // one replaces that folder, as the path operator defines.
    output = options_.Script.parent_path() / *name;
    return true;
  }

  // The script line of the last command with that keyword.
  int LastLineOf(const char* keyword) {
    const auto& lines = commands::Compiler().Lines.Lines;
    // Counts down by testing before the decrement, so index 0 is visited and an empty list ends at
    // once without the unsigned index wrapping.
    for (std::size_t i = lines.size(); i-- > 0;) {
      const int command = lines[i].Command;
      if (command > 0 && commands_.At(command - 1).Keyword() == keyword) return fileLines_[i];
    }
    return 0;
  }

  // Undecodable text becomes empty here, not "?" as in messages, because the result goes into the
  // finished program.
  WideString Decoded(const AnsiString& text) const {
    return platform::DecodeCodePage(options_.CodePage, text).value_or(WideString());
  }

  // The stub, with the product's texts in its version resource; its image is returned.
  Buffer WriteStub(const fs::path& partial) {
    // All changes are made to this copy in memory, and the file is written once at the end, so the
    // stub itself stays untouched.
    Buffer image = ReadNativeFile(options_.Stub);
    const archive::TSetupInfo& info = commands::Compiler().SetupInfo.Info;
    VersionTexts texts;
    texts.ProductName = Decoded(info.SetupName);
    texts.FileDescription = texts.ProductName.empty() ? u"Setup" : texts.ProductName + u" Setup";
    texts.ProductVersion = Decoded(product_.Version);
    texts.CompanyName = Decoded(product_.Publisher);
    texts.OriginalFilename = Decoded(info.SetupExeName);
    // A stub that is no Windows image skips both the warning about a missing version resource and
    // the elevation request, so such a stub can still be used.
    const bool windowsStub = archive::ReadPeLayout(image.data(), image.size()).has_value();
    if (FindVersionResource(image))
      WriteVersionResource(image, EncodeVersionInfo(texts));
    else if (windowsStub)  // a Windows stub without one
      report_.Warning("the stub " + options_.Stub.string() +
                      " has no version resource; the setup shows none of the product's");
    // A setup for one user runs with that user's rights: no elevation prompt.
    if (info.PerUser != 0 && windowsStub && !RequestNoElevation(image))
      throw Error("the stub " + options_.Stub.string() +
                  " has no manifest asking for an administrator, so \"privileges user\" cannot be set");
    // Must come after the version and manifest changes, so that the file and the returned image
    // hold the same bytes.
    WriteNativeFile(partial, image);
    std::error_code ec;  // the host's stub must stay a program
    fs::permissions(partial, fs::status(options_.Stub, ec).permissions(), ec);
    return image;
  }

  int Write(const fs::path& output, const std::vector<PlannedEntry>& entries) {
    std::error_code ec;
    const fs::path target = fs::absolute(output, ec);
    // "Setup.exe" is built as "Setup.exe.partial" in the same folder, so that the final step is a
    // mere rename and an existing setup stays in place until then.
    const fs::path partial = target.string() + ".partial";
    // Stays 0 until the archive is complete; the clean-up below reads it by reference and so sees
    // the value of the moment it is called.
    unsigned dataFiles = 0;
    // Whatever fails, no partial file stays behind, the setup's or a data file's.
    const auto removePartials = [&] {
      // Removing a missing file returns false without throwing. With dataFiles at 3, numbers 1 to
      // 3 are tried even if one is missing, then 4 and on until the first gap; with 0 the loop
      // ends at the first missing number.
      fs::remove(partial, ec);
      // This build's data files, and after them any a writer that stopped left.
      for (unsigned n = 1;; ++n)
        if (!fs::remove(DataFilePath(target, n, true), ec) && n > dataFiles) break;
    };
    try {
      if (!fs::is_regular_file(options_.Stub, ec))
        throw IoError("Cannot read the stub", options_.Stub.string());
      // Clears what an earlier, interrupted build left under these names before anything new is
      // written.
      removePartials();
      const Buffer image = WriteStub(partial);
      const unsigned threads = options_.Threads ? options_.Threads : platform::HardwareThreads();
      // Needs the finished stub image, so it follows WriteStub; the archive below is made from the
      // list it returns, not from the planned entries.
      const std::vector<PlannedEntry> carried =
          WithSignedUninstaller(options_.SignCommand, target, image, commands::Compiler().SetupInfo.Info,
                                entries, threads, report_);
      // A copy of what the script's directives set, so that the command line's values can override
      // it.
      ArchiveSettings settings = archive_;
      if (options_.Compression)
        settings.Method = *options_.Compression;  // the command line has the last word
      settings.DataFileSize = options_.DataFileSize;
      // Adds the archive behind the stub already in the partial file and returns how many data
      // files were written beside it.
      dataFiles = AppendSetupArchive(partial, carried, threads, settings, target);
      // Signed last: the certificate table must follow the complete archive.
      if (!options_.SignCommand.empty()) Sign(options_.SignCommand, partial, report_);
      // The setup first: when it cannot take its name (an older one is
      // running), the older data files beside it stay as they were.
      fs::rename(partial, target, ec);
      // Thrown rather than reported so that a failed rename takes the same way as any other write
      // error: partial files removed, then the message.
      if (ec) throw IoError(CannotWrite(ec.message()), target.string());
      NameDataFiles(target, dataFiles);
    } catch (const Error& e) {
      removePartials();
      report_.Error(e.what());
      return kBuildUsageOrIoError;
    }
    report_.Info("wrote " + target.string() + " with " + std::to_string(entries.size()) + " entries in " +
                 std::to_string(commands::Compiler().Files.Groups.size() - 1) + " groups" +
                 (dataFiles ? " and " + std::to_string(dataFiles) + " data files beside it" : ""));
    return kBuildDone;
  }

  const BuildOptions& options_;
  ArchiveSettings archive_;
  // Must stay declared before fileSystem_, which is built from it: members are initialised in the
  // order of their declaration.
  CodePagePaths paths_;
  NativeFileSystem fileSystem_;
  Reporter report_;
  commands::TCommandList commands_;
  std::vector<int> fileLines_;  // script line of every compiled line
  archive::TProductInfo product_;
  int patchForLine_ = 0;
  int notices_ = 0;
};

}  // namespace

// Reads digits followed directly by a unit in any case: "700MB" gives 700 × 1,000,000 =
// 700,000,000, and "1KiB" would count as 1024 bytes. A sign, a blank or an unknown unit gives
// nothing.
std::optional<std::uint64_t> ParseDataFileSize(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < 15 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // The scan stops after 15 digits; a digit still following means the number is too long and is
  // refused, rather than cut short.
  if (digits == 0 || (digits < text.size() && text[digits] >= '0' && text[digits] <= '9'))
    return std::nullopt;
  // Cannot throw, since the text is known to be 1 to 15 digits.
  const std::uint64_t number = std::stoull(text.substr(0, digits));  // below 10^15
  // Decimal units, as media and hosts count; the binary ones spelt out.
  static const std::map<std::string, std::uint64_t> units = {{"", 1},
                                                             {"K", 1000},
                                                             {"KB", 1000},
                                                             {"M", 1000'000},
                                                             {"MB", 1000'000},
                                                             {"G", 1000'000'000},
                                                             {"GB", 1000'000'000},
                                                             {"KIB", 1ull << 10},
                                                             {"MIB", 1ull << 20},
                                                             {"GIB", 1ull << 30}};
  const auto unit = units.find(AsciiUpperCase(text.substr(digits)));
  // Dividing the limit avoids a product that wraps around: 99,999,999,999 with "GB" would be about
  // 10^20, above the 64-bit maximum of about 1.8 × 10^19, and is refused before multiplying.
  if (unit == units.end() || number > UINT64_MAX / unit->second) return std::nullopt;
  const std::uint64_t size = number * unit->second;
  if (size < kMinDataFileSize) return std::nullopt;
  return size;
}

// Keeps standard exceptions from leaving the builder: what Write does not catch itself is printed
// here with the script's name but without a line, and returned as the same code as a usage or file
// error.
int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  try {
    return Build(options, out, err).Run();
  } catch (const std::exception& e) {
    err << options.Script.string() << ": error: " << e.what() << "\n";
    return kBuildUsageOrIoError;
  }
}

}  // namespace qvp::builder

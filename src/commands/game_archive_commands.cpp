// The install side of the game-archive commands: qvpupdate, qvpofficial and
// duplicateentry, each opening, changing and closing its archive in one go.
#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "commands/archive_commands.h"
#include "diagnostics/run_log.h"
#include "engine/per_user.h"
#include "engine/progress.h"
#include "engine/run_state.h"
#include "gamearchive/pak_system.h"
#include "platform/system.h"
#include "qvp_settings.h"
#include "texts/languages.h"
#include "uninstall/scrambler.h"

namespace qvp::commands {
namespace {

// The updater tells and asks through the engine's channel, and seals beside the product's registration.
gamearchive::TPakSystem& Updater(engine::TSetupRun& run) {
  gamearchive::TPakSystem& system = gamearchive::PakSystem();
  system.SetChannel(&run.Channel());
  system.SetSealRoot(engine::RegistrationRoot(run));
  return system;
}

void OpenNamed(engine::TSetupRun& run, gamearchive::TPakSystem& system, const AnsiString& name) {
  system.ArchiveName = name;
  const AnsiString path = run.InstallFolderWithSlash() + name;
  // A copy is kept until the run has ended well: a later failure puts the archive back.
  if (!run.Journal.BeforeArchiveChange(path)) {
    const AnsiString text = "No copy of " + name +
                            " can be kept to put it back should the installation fail "
                            "(is the drive full?); the archive was left as it was.";
    run.Channel().EndFatally(text, false);
    throw gamearchive::ArchiveEnded(text, false);
  }
  system.OpenArchive(path);
}

// The closing step of each command that changed an archive. The entries are freed whether or not
// the table could be written, and the path is fetched beforehand because the error needs it after
// they are gone.
void SaveOrFail(gamearchive::TPakSystem& system) {
  const AnsiString path = system.Path();
  const bool saved = system.SaveTable();
  system.FreeEntries();
  // The archive holds its old bytes again; the run must not count it as patched.
  if (!saved) throw IoError("Cannot write the table of the game archive, which was left as it was", path);
}

// Without the range check the cast would turn "65537" into group 1 and patch the wrong files; such
// a number throws instead.
std::uint16_t GroupOf(const AnsiString& text) {
  const auto value = ParseInteger(WideString(text.begin(), text.end()));
  if (!value || *value < 0 || *value > 0xFFFF)
    throw ConversionError("'" + text + "' is not a valid group number");
  return static_cast<std::uint16_t>(*value);
}

void ShowText(const engine::TSetupRun& run, int number, const AnsiString& archiveName, int count, int total) {
  WideString text =
      ReplaceAll(run.Languages.GetText(number), u"<%QVPNAME%>", platform::AnsiToWide(archiveName));
  if (count >= 0) {
    text = ReplaceAll(text, u"<%FNUM%>", platform::AnsiToWide(std::to_string(count)));
    text = ReplaceAll(text, u"<%FTOTAL%>", platform::AnsiToWide(std::to_string(total)));
  }
  engine::SetStatusText(run, text);
}

}  // namespace

void TQVPUpdateCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 4);  // the builder adds the group number
  archive::TPak* setup = run.SetupArchive.get();
  if (!line || !setup) return;
  const AnsiString password = uninstall::UnscrambleText(uninstall::ArchiveCommandKey(), line->Args[1]);
  const std::uint16_t group = GroupOf(line->Args.back());
  const AnsiString& name = line->Args[2];
  const int total = setup->CountInGroup(group);
  if (total == 0) return;

  gamearchive::TPakSystem& system = Updater(run);
  OpenNamed(run, system, name);
  if (system.Password.empty()) system.HasPassword = false;
  if (system.HasPassword && password != system.Password) {
    system.FreeEntries();
    run.Channel().EndFatally("Error Incorrect Password\rFile: " + name, false);
    throw gamearchive::ArchiveEnded("Error Incorrect Password\rFile: " + name, false);
  }
  if (password.size() > gamearchive::kMaxTrailerPassword) {
    system.FreeEntries();
    const AnsiString text = "The password for " + name + " is longer than " +
                            std::to_string(gamearchive::kMaxTrailerPassword) +
                            " characters; the archive was left as it was.";
    run.Channel().EndFatally(text, false);
    throw gamearchive::ArchiveEnded(text, false);
  }
  if (!system.HasPassword) {
    system.Password = password;
    system.HasPassword = true;
  }
  system.CutTable();

  int count = 0;
  int remembered = 0;
  int replaced = 0;
  ShowText(run, texts::kTextItemProgress, name, count, total);
  try {
    setup->ForEachInGroup(group, [&](int index) {
      const int percent = static_cast<int>(static_cast<long long>(count) * 100 / total);
      const bool visible = percent > remembered;
      if (visible) remembered = percent;
      ShowText(run, texts::kTextItemProgress, name, count, total);
      const AnsiString& entryName = setup->Entry(index)->Name;
      if (system.FindEntry(platform::AnsiLowerCase(entryName.substr(0, gamearchive::kMaxNameLength))))
        ++replaced;
      system.PatchEntry(*setup, index);
      engine::StepProgress(run, visible);
      ++count;
    });
  } catch (...) {
    // Nothing half-done stays behind: the archive gets back its bytes from before.
    ShowText(run, texts::kTextPatchingArchive, name, -1, 0);
    system.FreeEntries();
    throw;
  }
  ShowText(run, texts::kTextPatchingArchive, name, -1, 0);
  const AnsiString path = system.Path();
  SaveOrFail(system);
  diagnostics::RunLog("Game archive updated: " + path + " (" + std::to_string(count - replaced) +
                      " entries added, " + std::to_string(replaced) + " replaced)");
}

void TQVPOfficialCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 3);
  if (!line) return;
  const AnsiString word = uninstall::UnscrambleText(uninstall::ArchiveCommandKey(), line->Args[1]);
  if (AsciiLowerCase(word) != AsciiLowerCase(settings::kOfficialAccessWord)) return;
  gamearchive::TPakSystem& system = Updater(run);
  OpenNamed(run, system, line->Args[0]);
  system.CutTable();
  const AnsiString value = AsciiLowerCase(line->Args[2]);
  system.Official = value == "t" || value == "true" || value == "1";
  SaveOrFail(system);
}

void TDuplicateEntryCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 3);
  if (!line) return;
  gamearchive::TPakSystem& system = Updater(run);
  OpenNamed(run, system, line->Args[0]);
  const gamearchive::TPakSystemEntry* existing = system.FindEntry(line->Args[1]);
  gamearchive::TPakSystemEntry* target = system.FindEntry(line->Args[2]);
  if (!existing) {
    system.FreeEntries();
    return;
  }
  const gamearchive::TPakSystemEntry source = *existing;
  system.CutTable();
  if (!target) {
    gamearchive::TPakSystemEntry copy;
    copy.Name = platform::AnsiLowerCase(line->Args[2]).substr(0, gamearchive::kMaxNameLength);
    copy.Pad = 0;
    copy.Offset = source.Offset;
    copy.UnpackedSize = source.UnpackedSize;
    copy.StoredSize = source.StoredSize;
    copy.FileDate = source.FileDate;
    copy.Kind = source.Kind;
    copy.Marker = source.Marker;
    system.AppendEntry(std::move(copy));
  } else if (target->Offset == source.Offset && target->UnpackedSize == source.UnpackedSize &&
             target->StoredSize == source.StoredSize) {
    target->FileDate = source.FileDate;
    target->Kind = source.Kind;
    target->Marker = source.Marker;
  }
  SaveOrFail(system);
}

}  // namespace qvp::commands

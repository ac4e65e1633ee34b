#include "engine/uninstaller.h"

#include <algorithm>
#include <optional>
#include <string>

#include "archive/block_writer.h"
#include "archive/pe_image.h"
#include "base/endian.h"
#include "base/errors.h"
#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/per_user.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

// The base program: the bytes before the archive. Appended archives record
// their start; otherwise it is where the first stored entry begins.
std::uint32_t BaseProgramLength(const archive::TPak& setup) {
  if (setup.Header().ArchiveStart > 0) return setup.Header().ArchiveStart;
  for (const archive::TPakFile& entry : setup.Entries())
    if (entry.StoredLength() > 0) return static_cast<std::uint32_t>(entry.Offset);
  return 0;
}

bool CopyBaseProgram(const AnsiString& from, std::uint32_t length, const AnsiString& to) {
  auto source = platform::File::Open(from, platform::FileAccess::Read, platform::FileShare::Shared,
                                     platform::FileCreation::OpenExisting);
  if (!source) return false;
  Buffer program(length);
  if (source->Read(program.data(), program.size()) != program.size()) return false;
  // A signed setup's headers name a certificate table the copy does not carry.
  archive::ClearSignature(program);
  platform::RemoveFile(to);
  return platform::WriteWholeFile(to, program.data(), program.size());
}

void CarryEntry(archive::TPak& setup, int index, archive::EntryArchiveWriter& uninstaller,
                const AnsiString& newName) {
  const archive::TPakFile& entry = *setup.Entry(index);
  const int target = uninstaller.AddEntry(newName, newName, 0);
  if (entry.InBlocks()) {
    // A block holds other entries too: the content is unpacked and packed again
    // on its own, so that the uninstaller's archive keeps the entry-by-entry form.
    if (entry.OrigSize >= archive::LargeEntryLimit)
      throw Error("Cannot carry " + entry.Name + " into the uninstaller: it is too large");
    const std::optional<Buffer> content = setup.ReadContent(index);
    if (!content) throw Error("The setup file is damaged: cannot extract " + entry.Name);
    if (!uninstaller.WriteEntry(target, content->data(), content->size()))
      throw Error("Cannot write " + newName + " into the uninstaller");
    return;
  }
  if (entry.OrigSize >= archive::LargeEntryLimit) {
    // Too large to hold: carried over in chunks, raw, as it is stored.
    std::uint32_t done = 0;
    // Entry by entry, sizes are 32-bit.
    const auto size = static_cast<std::uint32_t>(entry.OrigSize);
    const bool ok = uninstaller.WriteRawEntry(target, size, [&](std::uint8_t* data, std::size_t n) {
      if (!setup.ReadStoredRange(index, done, data, static_cast<std::uint32_t>(n))) return std::size_t{0};
      done += static_cast<std::uint32_t>(n);
      return n;
    });
    if (!ok) throw Error("Cannot write " + newName + " into the uninstaller");
    // The copy took the CRC of what it read; a setup that kept none stored 0.
    if (entry.CRC != 0 && uninstaller.Entry(target)->CRC != entry.CRC)
      throw Error("The setup file is damaged: cannot extract " + entry.Name);
    return;
  }
  if (entry.OrigSize == 0) return;
  // Carried as it is stored: inflating and compressing it again took most of
  // the time of writing an uninstaller.
  const std::optional<archive::PackedEntry> packed = setup.ReadPackedEntry(index);
  if (!packed) throw Error("The setup file is damaged: cannot extract " + entry.Name);
  if (!uninstaller.WritePackedEntry(target, *packed))
    throw Error("Cannot write " + newName + " into the uninstaller");
}

}  // namespace

AnsiString GetTempFolder() { return platform::TempFolder(); }

void WriteUninstaller(TSetupRun& run, archive::TPak& setup, const AnsiString& logDigest) {
  archive::TSetupInfo& info = run.SetupInfoFile.Info;
  // Without a "prefix" the name would be empty and name the folder itself.
  if (info.UninstallExeName.empty()) info.UninstallExeName = "Uninstall.exe";
  const AnsiString uninstallerPath = run.InstallFolderWithSlash() + info.UninstallExeName;
  WriteRegistration(run, info.SetupShortName, uninstallerPath, logDigest);
  if (setup.FileCount() == 0) return;

  ForceDirectoriesLogged(run, run.InstallFolder());
  run.Journal.BeforeFileWrite(uninstallerPath);
  std::uint32_t builtSize = 0;
  if (const std::optional<Buffer> built = setup.ExtractByName(kBuiltUninstallerEntry, 0, builtSize)) {
    platform::RemoveFileOrLink(uninstallerPath);
    if (!platform::WriteWholeFile(uninstallerPath, built->data(), built->size()))
      throw Error("Cannot write the uninstaller " + uninstallerPath);
    info.UninstallMode = 1;
    diagnostics::RunLog("Uninstaller written (as built, signed): " + uninstallerPath);
    return;
  }
  if (!CopyBaseProgram(setup.FileName(), BaseProgramLength(setup), uninstallerPath)) {
    diagnostics::RunLog("Error: cannot write the uninstaller " + uninstallerPath + ": " +
                        platform::LastSystemErrorMessage());
    return;
  }

  // The icon goes in while the file is still the bare program: updating
  // resources rewrites the file and would drop an appended archive.
  for (int i = 0; i < setup.FileCount(); ++i) {
    const archive::TPakFile& entry = *setup.Entry(i);
    if (entry.Group != 0 || AsciiUpperCase(entry.Name) != "UNINSTALL_ICON.ICO") continue;
    if (std::optional<Buffer> icon = setup.ExtractEntry(i)) ReplaceUninstallerIcon(*icon, uninstallerPath);
  }

  archive::EntryArchiveWriter uninstaller(uninstallerPath, false);
  for (int i = 0; i < setup.FileCount(); ++i) {
    const archive::TPakFile& entry = *setup.Entry(i);
    const AnsiString upper = AsciiUpperCase(entry.Name);
    if (entry.Group != 0 || upper.rfind("UNINSTALL_", 0) != 0 || upper == "UNINSTALL_ICON.ICO") continue;
    CarryEntry(setup, i, uninstaller, entry.Name.substr(10));
  }
  info.UninstallMode = 1;
  // The uninstaller removes from the folder this run installed into.
  archive::TSetupInfo uninstalling = info;
  uninstalling.InstallDir = run.InstallFolder();
  const Buffer record = Encoded(archive::EncodeSetupInfo, uninstalling);
  uninstaller.WriteEntry(uninstaller.AddEntry("SetupInfo", "", 0), record.data(), record.size());
  if (!uninstaller.WriteDirectory()) throw Error("Cannot write the uninstaller " + uninstallerPath);
  uninstaller.Close();
  diagnostics::RunLog("Uninstaller written: " + uninstallerPath);
}

bool ReplaceUninstallerIcon(const AnsiString& iconFile, const AnsiString& exeFile) {
  std::uint32_t size = 0;
  try {
    std::optional<Buffer> icon = archive::LoadWholeFile(iconFile, size);
    return icon && ReplaceUninstallerIcon(*icon, exeFile);
  } catch (const IoError&) {
    return false;
  }
}

bool ReplaceUninstallerIcon(const Buffer& icon, const AnsiString& exeFile) {
  // Header (reserved, type 1, count) and the first directory entry.
  if (icon.size() < 22 || LoadLE16(icon.data() + 2) != 1 || LoadLE16(icon.data() + 4) == 0) return false;
  const std::uint8_t* entry = icon.data() + 6;
  const std::uint32_t imageSize = LoadLE32(entry + 8);
  const std::uint32_t imageOffset = LoadLE32(entry + 12);
  if (imageOffset > icon.size() || imageSize > icon.size() - imageOffset || imageSize == 0) return false;
  const Buffer image(icon.begin() + imageOffset, icon.begin() + imageOffset + imageSize);
  // The group directory that names image 1, so that the new icon is the one shown.
  Buffer group;
  ByteWriter writer(group);
  writer.U16(0);
  writer.U16(1);
  writer.U16(1);
  writer.Bytes(entry, 8);  // width, height, colours, reserved, planes, bit count
  writer.U32(imageSize);
  writer.U16(1);
  return platform::ReplaceMainIcon(exeFile, image, group);
}

std::vector<AnsiString> FoldersLeftAbove(const uninstall::TUninstallList& list,
                                         const AnsiString& uninstaller) {
  // Folders the installation created that hold the uninstaller's folder: they
  // could not go while the uninstaller was in them.
  const AnsiString folder = AsciiLowerCase(FolderOf(uninstaller));
  std::vector<AnsiString> parents;
  for (const AnsiString& recorded : list.Folders) {
    // No closing backslash: before a quote it would escape it.
    const AnsiString parent = ExcludeTrailingSlash(recorded);
    const AnsiString lower = AsciiLowerCase(parent);
    if (!uninstall::IsRemovablePath(recorded) || lower.size() >= folder.size() ||
        folder.compare(0, lower.size() + 1, lower + "\\") != 0 || !platform::FolderExists(parent))
      continue;
    if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
  }
  std::sort(parents.begin(), parents.end(),
            [](const AnsiString& a, const AnsiString& b) { return a.size() > b.size(); });  // inner first
  return parents;
}

void RunFinaliser(const TSetupRun& run, archive::TPak& pak) {
  std::uint32_t size = 0;
  std::optional<Buffer> finaliser = pak.ExtractByName("FINALISE.EXE", 0, size);
  if (!finaliser) return;
  // A folder of its own: a file of a fixed name in the shared temporary folder could be someone else's.
  const std::optional<AnsiString> folder = platform::CreateUniqueFolder(GetTempFolder(), "qvp-finalise-");
  if (!folder) return;
  // The folder and the program are held from the writing until the program
  // has started: the temporary folder is the user's, and what runs with
  // this program's rights must be what it wrote.
  auto pinned = platform::OpenFolder::Open(*folder, true);
  const AnsiString path = *folder + "\\FINALISE.exe";
  auto held = pinned ? platform::WriteAndHold(path, *finaliser) : std::nullopt;
  if (!held) {
    diagnostics::RunLog("Finaliser not started: " + path + " could not be written and held unchanged");
    // Its folder goes, with whatever was made in it: by name in a folder that is ours.
    held.reset();
    if (pinned) pinned->RemoveFile("FINALISE.exe");
    pinned.reset();
    platform::RemoveFolder(*folder);
    return;
  }
  // The uninstaller is the archive's own file; the running program may be a
  // setup that was handed the uninstaller as its first argument, and must stay.
  AnsiString parameters = "\"" + pak.FileName() + "\"";
  for (const AnsiString& parent : FoldersLeftAbove(run.UninstallList, pak.FileName()))
    parameters += " \"" + parent + "\"";
  platform::StartProgram(path, &parameters);
  diagnostics::RunLog("Finaliser started: it removes " + pak.FileName() +
                      " and its folder once this program ends");
}

WideString FormatUninstallProgress(const texts::TLanguages& languages, const WideString& name,
                                   std::uint32_t number, std::uint32_t total) {
  WideString text = languages.GetText(texts::kTextItemProgress);
  text = ReplaceAll(text, u"<%QVPNAME%>", name);
  text = ReplaceAll(text, u"<%FNUM%>", platform::AnsiToWide(std::to_string(number)));
  return ReplaceAll(text, u"<%FTOTAL%>", platform::AnsiToWide(std::to_string(total)));
}

}  // namespace qvp::engine

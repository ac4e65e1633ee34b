#pragma once
// Files as the system opens them. Paths are Windows paths in 8-bit text of
// the system code page (C:\Games\X); the host backend maps them below its root.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"

namespace qvp::platform {

enum class FileAccess { Read, ReadWrite };
// Shared: others may read and write the file while it is open; ReadOnly:
// others may read it, nobody may write, rename or remove it; Exclusive:
// nobody else may open it.
enum class FileShare { Shared, ReadOnly, Exclusive };
enum class FileCreation {
  OpenExisting,  // fail when the file is missing
  CreateAlways,  // create, or truncate an existing file
  CreateNew,     // fail when the file already exists
};

// Follow: a link at the path is gone through to what it names; Refuse: a
// path that is itself a link (symbolic link, junction, other reparse point)
// is not opened.
enum class FileLinks { Follow, Refuse };

// Which file a handle holds, whatever name reached it.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  std::uint32_t Links = 0;  // names the file has (more than one: hard links)
  bool SameFileAs(const FileIdentity& other) const { return Volume == other.Volume && Index == other.Index; }
};

// A move-only handle to an open file; closed when destroyed.
class File {
 public:
  static std::optional<File> Open(const AnsiString& path, FileAccess access, FileShare share,
                                  FileCreation creation, FileLinks links = FileLinks::Follow);
  // A new file (never one that was there) for reading and writing, nobody
  // else's to open meanwhile. Made by an administrator, only administrators
  // and the system may change it afterwards; everyone may read it.
  static std::optional<File> CreatePrivate(const AnsiString& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Length in bytes, or -1 when it cannot be read.
  std::int64_t Length() const;
  std::optional<FileIdentity> Identity() const;
  // The full path the system reaches the file by, short names, substituted
  // drives, links and letter case resolved; nothing when it cannot say.
  std::optional<AnsiString> FinalPath() const;
  // Current position, or -1.
  std::int64_t Position() const;
  // Absolute seek; false when the system refuses it.
  bool Seek(std::int64_t position);
  // Moves to the end; returns the new position, or -1.
  std::int64_t SeekEnd();
  // Reads up to size bytes; returns how many were read (fewer only at the end or on error).
  std::size_t Read(void* data, std::size_t size);
  // Reads up to size bytes from position, as Read does; threads may read one
  // file so at once. Where Read goes on from afterwards is not fixed.
  std::size_t ReadAt(std::int64_t position, void* data, std::size_t size);
  // Writes size bytes; returns how many were written.
  std::size_t Write(const void* data, std::size_t size);
  // Ends the file at the current position.
  bool Truncate();
  void Close();

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Creates the file (CreateAlways replaces one that is there, CreateNew never
// does) and writes size bytes to it. False when it cannot be created or
// written whole; a file cut short is removed rather than left looking complete.
bool WriteWholeFile(const AnsiString& path, const void* data, std::size_t size,
                    FileCreation creation = FileCreation::CreateAlways);
// Writes a new file and holds it open for reading so that nobody can change,
// rename or remove it while the handle lives (a program about to be started
// from it). Nothing when it cannot be made, or when what it holds is no
// longer those bytes: someone wrote to it between the writing and the hold.
std::optional<File> WriteAndHold(const AnsiString& path, const Buffer& content);

bool FileExists(const AnsiString& path);
// The full path of the file or folder at the path as the system resolves it
// (see File::FinalPath); nothing when nothing is there.
std::optional<AnsiString> FinalPathOf(const AnsiString& path);
// The identity of the file at the path, links followed; nothing when none is there.
std::optional<FileIdentity> IdentityOf(const AnsiString& path);
// The file carries the read-only attribute.
bool IsReadOnlyFile(const AnsiString& path);
// Clears every attribute of the file, read-only among them.
bool ClearFileAttributes(const AnsiString& path);
bool RemoveFile(const AnsiString& path);
bool FolderExists(const AnsiString& path);
// One folder whose parent exists; false when it cannot be made or is there already.
bool CreateFolder(const AnsiString& path);
// As CreateFolder; made by an administrator, only administrators and the
// system may change the folder or what is made in it.
bool CreatePrivateFolder(const AnsiString& path);
// An empty folder.
bool RemoveFolder(const AnsiString& path);
// The path itself is a symbolic link, junction or other reparse point.
bool IsLink(const AnsiString& path);
// Removes a link itself, whether it stands for a file or a folder; never what it points at.
bool RemoveLink(const AnsiString& path);
// Clears a name before a file of ours is made there: a link goes itself, a
// file goes. True when nothing stands there afterwards (a folder stays).
bool RemoveFileOrLink(const AnsiString& path);
// Has the system delete the file, or the empty folder, when it next starts.
bool RemoveAtRestart(const AnsiString& path);
// Has the system put source in target's place when it next starts, replacing
// the file there: for a file in use now. Both must lie in one folder. Needs
// administrator rights on Windows (the list of these moves is the system's).
bool ReplaceAtRestart(const AnsiString& source, const AnsiString& target);
// Copies a file, replacing an existing target.
bool CopyFileOver(const AnsiString& source, const AnsiString& target);
// Moves or renames a file; fails when the target exists.
bool MoveFileTo(const AnsiString& source, const AnsiString& target);

struct FolderEntry {
  AnsiString Name;
  bool IsFolder = false;
  // A symbolic link, junction or other reparse point: a walk that deletes
  // removes the link itself and never goes through it.
  bool IsLink = false;
};
// Everything in a folder ("." and ".." left out), in the system's order.
std::vector<FolderEntry> ListFolder(const AnsiString& folder);
// stem, eight random hex digits and extension: a name nobody can foretell,
// for files and folders the setup creates new.
AnsiString RandomName(const AnsiString& stem, const AnsiString& extension = AnsiString());
// A new, empty folder of our own below the given one (never one that was
// there before); its path without a trailing backslash, or nothing. Made by
// an administrator, only administrators and the system may change it.
std::optional<AnsiString> CreateUniqueFolder(const AnsiString& parent, const AnsiString& stem);
// Free bytes for the caller on the drive that holds the path, or nothing.
std::optional<std::uint64_t> FreeDiskSpace(const AnsiString& path);

}  // namespace qvp::platform

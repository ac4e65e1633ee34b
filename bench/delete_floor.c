/* The least an uninstaller can do: deletes a folder tree file by file with
   nothing else around it (no log, no checks, no window). The benchmark times
   it on the installed product to show what the file system itself costs.
   Built by bench/install_bench.sh with the mingw-w64 C compiler. */
#include <windows.h>

static void delete_tree(const wchar_t* folder) {
  wchar_t pattern[MAX_PATH];
  WIN32_FIND_DATAW found;
  HANDLE find;
  if (lstrlenW(folder) + 3 > MAX_PATH) return;
  lstrcpyW(pattern, folder);
  lstrcatW(pattern, L"\\*");
  find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    wchar_t path[MAX_PATH];
    if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L"..")) continue;
    if (lstrlenW(folder) + lstrlenW(found.cFileName) + 2 > MAX_PATH) continue;
    lstrcpyW(path, folder);
    lstrcatW(path, L"\\");
    lstrcatW(path, found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      delete_tree(path);
    else
      DeleteFileW(path);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  RemoveDirectoryW(folder);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  delete_tree(argv[1]);
  return GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES ? 0 : 1;
}

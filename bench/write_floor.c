/* The least an installer can do: writes a product's files from one
   uncompressed blob with nothing else around it (no checks, no log, no
   window). MANIFEST holds a line "SIZE PATH" per file (PATH relative, with
   backslashes, UTF-8), in the order their bytes follow each other in BLOB.
   The benchmark times it beside the setups to show what writing the files
   itself costs. Built by bench/real_payload_bench.sh with the mingw-w64 C
   compiler. Usage: write_floor BLOB MANIFEST FOLDER */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PIECE (256 * 1024)

/* Creates every folder above path (path is changed and restored on the way). */
static void make_parents(wchar_t* path) {
  wchar_t* p;
  for (p = path + 3; *p; ++p) {
    if (*p != L'\\') continue;
    *p = 0;
    CreateDirectoryW(path, NULL);
    *p = L'\\';
  }
}

int wmain(int argc, wchar_t** argv) {
  static unsigned char piece[PIECE];
  static char line[4 * MAX_PATH];
  wchar_t path[2 * MAX_PATH];
  FILE* manifest;
  HANDLE blob;
  int folder;
  if (argc != 4) return 2;
  blob = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  manifest = _wfopen(argv[2], L"rb");
  if (blob == INVALID_HANDLE_VALUE || !manifest) return 2;
  CreateDirectoryW(argv[3], NULL);
  folder = lstrlenW(argv[3]);
  lstrcpyW(path, argv[3]);
  path[folder++] = L'\\';
  while (fgets(line, sizeof line, manifest)) {
    char* name = strchr(line, ' ');
    unsigned long long left;
    HANDLE file;
    if (!name) return 2;
    left = _strtoui64(line, NULL, 10);
    name[strcspn(name, "\r\n")] = 0;
    if (!MultiByteToWideChar(CP_UTF8, 0, name + 1, -1, path + folder, 2 * MAX_PATH - folder)) return 2;
    file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
      make_parents(path);
      file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (file == INVALID_HANDLE_VALUE) return 1;
    }
    while (left > 0) {
      DWORD n = (DWORD)(left < PIECE ? left : PIECE), got = 0, put = 0;
      if (!ReadFile(blob, piece, n, &got, NULL) || got != n) return 1;
      if (!WriteFile(file, piece, n, &put, NULL) || put != n) return 1;
      left -= n;
    }
    CloseHandle(file);
  }
  return 0;
}

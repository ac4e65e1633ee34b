# Shared part of the mingw-w64 toolchain files; QVP_TRIPLE is set by the includer.
# The Win32 thread model: the programs use the system's threads and locks
# (platform/threads.h) and carry no POSIX threads library.
set(CMAKE_C_COMPILER ${QVP_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QVP_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${QVP_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QVP_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in: the programs must run on a bare Windows without mingw DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# Test programs built for Windows run here under Wine: 64-bit ones with its
# 64-bit loader, 32-bit ones with the 32-bit loader in the same prefix (WoW64).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${QVP_WINE_LOADER})

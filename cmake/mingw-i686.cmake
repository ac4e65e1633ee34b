# Cross toolchain: 32-bit Windows with mingw-w64 (Win32 thread model), the release target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QVP_TRIPLE i686-w64-mingw32)
set(QVP_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

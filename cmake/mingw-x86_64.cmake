# Cross toolchain: 64-bit Windows with mingw-w64 (Win32 thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QVP_TRIPLE x86_64-w64-mingw32)
set(QVP_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

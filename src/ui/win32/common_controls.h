#pragma once
// The common controls library, loaded when the first window needs it rather
// than with the program: loading it brings the visual styles with it, about
// 45 ms that an unattended run, which shows no window, does not pay. The
// manifest's activation context makes it version 6.
#include <windows.h>

#include <commctrl.h>

#include "platform/win32/owners.h"

namespace qvp::ui::win32 {

// Loads the library and registers its window classes, once; every window
// that holds common controls calls it before creating them.
void LoadCommonControls();

// ImageList_Create, _Add and _Destroy of the loaded library; a null list and
// failure when it could not be loaded.
HIMAGELIST ImageListCreate(int width, int height, UINT flags, int initial, int grow);
int ImageListAdd(HIMAGELIST list, HBITMAP image, HBITMAP mask);
BOOL ImageListDestroy(HIMAGELIST list);
// An image list that is destroyed with its owner.
using ImageList = platform::win32::Owner<platform::win32::NonNullTraits<HIMAGELIST, &ImageListDestroy>>;

}  // namespace qvp::ui::win32

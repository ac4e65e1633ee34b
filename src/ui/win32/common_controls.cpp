/*
 * Loads comctl32.dll on first use and passes image list calls on to it through pointers looked up
 * by name. Each public function goes through Loaded, so whichever is called first also loads the
 * library and registers the window classes. The pointers then stay in one static Library for later
 * calls.
 */
#include "ui/win32/common_controls.h"

namespace qvp::ui::win32 {
namespace {

struct Library {
  decltype(&::ImageList_Create) Create = nullptr;
  decltype(&::ImageList_Add) Add = nullptr;
  decltype(&::ImageList_Destroy) Destroy = nullptr;
};

template <typename Function>
Function Find(HMODULE module, const char* name) {
  // A library that failed to load gives a null module, which becomes a null pointer here and a
  // failure value in the wrappers below.
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                : nullptr;
}

const Library& Loaded() {
  // A local static is initialised once, even when several threads arrive together.
  static const Library library = [] {
    // Kept for the life of the program, as an imported library would be.
    const HMODULE module = ::LoadLibraryW(L"comctl32.dll");
    if (const auto init = Find<decltype(&::InitCommonControlsEx)>(module, "InitCommonControlsEx")) {
      INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
      init(&classes);
    }
    return Library{Find<decltype(&::ImageList_Create)>(module, "ImageList_Create"),
                   Find<decltype(&::ImageList_Add)>(module, "ImageList_Add"),
                   Find<decltype(&::ImageList_Destroy)>(module, "ImageList_Destroy")};
  }();
  return library;
}

}  // namespace

void LoadCommonControls() { Loaded(); }

HIMAGELIST ImageListCreate(int width, int height, UINT flags, int initial, int grow) {
  const auto create = Loaded().Create;
  return create ? create(width, height, flags, initial, grow) : nullptr;
}

int ImageListAdd(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  const auto add = Loaded().Add;
  // Failure is -1 because 0 is the valid index of a first image.
  return add ? add(list, image, mask) : -1;
}

BOOL ImageListDestroy(HIMAGELIST list) {
  const auto destroy = Loaded().Destroy;
  return destroy ? destroy(list) : FALSE;
}

}  // namespace qvp::ui::win32

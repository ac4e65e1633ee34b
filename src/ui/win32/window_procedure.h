#pragma once
// The window procedure of our window classes: a window belongs to an object,
// passed as CreateWindowExW's creation parameter and kept in the window's user
// data, whose OnMessage(window, message, wParam, lParam) handles its messages.
//
// This is also the edge between the system's message dispatch and our code.
// The system's frames in between cannot carry a C++ exception, so none leaves
// here: a handler that throws gets the default handling for its message.
#include <windows.h>

namespace qvp::ui::win32 {

template <typename T>
LRESULT CALLBACK ObjectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Messages before WM_NCCREATE find no object yet; after WM_NCDESTROY none is reached.
  T* object = reinterpret_cast<T*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (object) {
    try {
      return object->OnMessage(window, message, wParam, lParam);
    } catch (...) {
      // Falls through to the default handling.
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Registers the window class name for objects of T, once per process; icon
// and background are optional.
template <typename T>
void RegisterObjectClass(const wchar_t* name, HICON icon = nullptr, HBRUSH background = nullptr) {
  static const bool registered = [&] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &ObjectWindowProc<T>;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    type.hIcon = icon;
    type.hbrBackground = background;
    type.lpszClassName = name;
    return ::RegisterClassExW(&type) != 0;
  }();
  (void)registered;
}

}  // namespace qvp::ui::win32

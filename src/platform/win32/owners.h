#pragma once
// Owners of Win32 resources, one kind each, for every Win32 file. An owner
// holds one handle and releases it when it goes; it can be moved but never
// copied, so a handle is released once and only by the owner holding it.
#include <windows.h>

#include <utility>

namespace qvp::platform::win32 {

// The shape every owner shares; Traits names the handle type, its empty
// value, which values are real handles and how one is released.
template <typename Traits>
class Owner {
 public:
  using Handle = typename Traits::Handle;

  Owner() noexcept = default;
  explicit Owner(Handle handle) noexcept : handle_(handle) {}
  Owner(Owner&& other) noexcept : handle_(other.Detach()) {}
  Owner& operator=(Owner&& other) noexcept {
    Reset(other.Detach());
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { Reset(); }

  Handle Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return Traits::Valid(handle_); }

  // Releases the handle held, if any, and takes the given one.
  void Reset(Handle handle = Traits::kEmpty) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != handle && Traits::Valid(old)) Traits::Release(old);
  }
  // Gives the handle up without releasing it.
  [[nodiscard]] Handle Detach() noexcept { return std::exchange(handle_, Traits::kEmpty); }

 private:
  Handle handle_ = Traits::kEmpty;
};

// HANDLEs whose calls fail with either nullptr or INVALID_HANDLE_VALUE, so
// both count as empty.
template <auto ReleaseFunction>
struct EitherEmptyTraits {
  using Handle = HANDLE;
  static constexpr Handle kEmpty = nullptr;
  static bool Valid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Release(Handle h) { ReleaseFunction(h); }
};

// Kernel objects (files, processes, threads, pipes, events).
using KernelHandle = Owner<EitherEmptyTraits<&::CloseHandle>>;
// A search begun with FindFirstFileW.
using FindHandle = Owner<EitherEmptyTraits<&::FindClose>>;

// Handles for which nullptr alone means none, released by one function.
template <typename H, auto ReleaseFunction>
struct NonNullTraits {
  using Handle = H;
  static constexpr Handle kEmpty = nullptr;
  static bool Valid(Handle h) { return h != nullptr; }
  static void Release(Handle h) { ReleaseFunction(h); }
};

// A module loaded with LoadLibraryW or LoadLibraryExW.
using Module = Owner<NonNullTraits<HMODULE, &::FreeLibrary>>;
// A key opened or created below a root. The roots themselves are never held.
using RegKey = Owner<NonNullTraits<HKEY, &::RegCloseKey>>;
// A GDI object of one type (HFONT, HBITMAP, HBRUSH, ...).
template <typename T>
using GdiObject = Owner<NonNullTraits<T, &::DeleteObject>>;
// A device context made with CreateCompatibleDC.
using MemoryDc = Owner<NonNullTraits<HDC, &::DeleteDC>>;
// A window made with CreateWindowExW, destroyed with its children.
using WindowHandle = Owner<NonNullTraits<HWND, &::DestroyWindow>>;

// The device context of a window (nullptr: the screen) from GetDC; it goes
// back to the same window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
  WindowDc(WindowDc&& other) noexcept
      : window_(std::exchange(other.window_, nullptr)), dc_(std::exchange(other.dc_, nullptr)) {}
  WindowDc& operator=(WindowDc&& other) noexcept {
    if (this != &other) {
      Release();
      window_ = std::exchange(other.window_, nullptr);
      dc_ = std::exchange(other.dc_, nullptr);
    }
    return *this;
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() { Release(); }

  HDC Get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  void Release() noexcept {
    if (dc_) ::ReleaseDC(window_, dc_);
    dc_ = nullptr;
  }

  HWND window_;
  HDC dc_;
};

// An object selected into a device context; the one it replaced is selected
// again when this goes, so the object can then be deleted.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(::SelectObject(dc, object)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() {
    if (previous_ && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A COM interface pointer, released when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // For the calls that hand out an interface through a pointer (CoCreateInstance,
  // QueryInterface): releases the one held first, so nothing leaks.
  T** Out() noexcept {
    Reset();
    return &p_;
  }
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

 private:
  T* p_ = nullptr;
};

// Memory the system allocated with LocalAlloc for the caller (FormatMessageW's buffer).
template <typename T>
struct LocalMemoryTraits {
  using Handle = T*;
  static constexpr Handle kEmpty = nullptr;
  static bool Valid(Handle h) { return h != nullptr; }
  static void Release(Handle h) { ::LocalFree(h); }
};
template <typename T>
using LocalMemory = Owner<LocalMemoryTraits<T>>;

}  // namespace qvp::platform::win32

// The owners of Win32 resources: a handle is released once, by whichever
// owner holds it last, and never while another owner still holds it.
#include <windows.h>

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "platform/win32/owners.h"

namespace {

namespace win32 = qvp::platform::win32;

// Two copies of an owner would each release the same handle, so copying has to fail at compile
// time.
static_assert(!std::is_copy_constructible_v<win32::KernelHandle> &&
              !std::is_copy_assignable_v<win32::KernelHandle>);
static_assert(!std::is_copy_constructible_v<win32::RegKey> && !std::is_copy_assignable_v<win32::RegKey>);
static_assert(!std::is_copy_constructible_v<win32::WindowDc>);
// A move that could throw halfway might leave a handle with two owners or with none, so both moves
// have to be noexcept.
static_assert(std::is_nothrow_move_constructible_v<win32::KernelHandle> &&
              std::is_nothrow_move_assignable_v<win32::KernelHandle>);

// One kind of resource each: how to make one, and whether one is still there.
struct KernelCase {
  using Owner = win32::KernelHandle;
  static HANDLE Make() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  // GetHandleInformation fails once the handle is closed. Windows may give a closed value out
  // again, so the tests ask straight after the release, before they make another handle.
  static bool Alive(HANDLE h) {
    DWORD flags = 0;
    return ::GetHandleInformation(h, &flags) != 0;
  }
};

struct RegKeyCase {
  using Owner = win32::RegKey;
  // Gives null if the key cannot be opened; Alive then reports false, and the move test stops at
  // its first assertion.
  static HKEY Make() {
    HKEY key = nullptr;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key) == ERROR_SUCCESS ? key
                                                                                               : nullptr;
  }
  // The subkey count is thrown away. What matters is the status, which is an error for a closed
  // key.
  static bool Alive(HKEY key) {
    DWORD subkeys = 0;
    return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
};

struct FontCase {
  using Owner = win32::GdiObject<HFONT>;
  static HFONT Make() {
    return ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  }
  // GetObjectType returns 0 for a deleted object, so comparing it with the expected type also
  // shows whether the object still exists.
  static bool Alive(HFONT font) { return ::GetObjectType(font) == OBJ_FONT; }
};

struct MemoryDcCase {
  using Owner = win32::MemoryDc;
  static HDC Make() { return ::CreateCompatibleDC(nullptr); }
  static bool Alive(HDC dc) { return ::GetObjectType(dc) == OBJ_MEMDC; }
};

struct WindowCase {
  using Owner = win32::WindowHandle;
  // STATIC is a class of the system and needs no registration. Without WS_VISIBLE the window stays
  // off the screen, and without a parent no other window's end destroys it.
  static HWND Make() {
    return ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
  }
  static bool Alive(HWND window) { return ::IsWindow(window) != 0; }
};

// Each test body below is compiled once for every case in the list; TypeParam is the case, and its
// Owner is the class under test.
template <typename Case>
class OwnerTest : public ::testing::Test {};
using Cases = ::testing::Types<KernelCase, RegKeyCase, FontCase, MemoryDcCase, WindowCase>;
TYPED_TEST_SUITE(OwnerTest, Cases);

TYPED_TEST(OwnerTest, MovedHandleIsReleasedOnceByItsLastOwner) {
  using Owner = typename TypeParam::Owner;
  // The raw value is kept beside the owners so that the test can still ask about the handle after
  // they are gone.
  const auto handle = TypeParam::Make();
  ASSERT_TRUE(TypeParam::Alive(handle));
  {
    // Declared outside the inner block, so it outlives the two owners that pass the handle on to
    // it.
    Owner last;
    {
      Owner first(handle);
      Owner second(std::move(first));
      EXPECT_FALSE(first);
      last = std::move(second);
      EXPECT_FALSE(second);
    }
    EXPECT_TRUE(TypeParam::Alive(handle)) << "an owner that gave its handle away released it";
    EXPECT_EQ(last.Get(), handle);
  }
  EXPECT_FALSE(TypeParam::Alive(handle)) << "the last owner kept it";
}

TYPED_TEST(OwnerTest, TakingAnotherHandleReleasesTheOneHeld) {
  using Owner = typename TypeParam::Owner;
  // All three handles exist at the same time, so their values differ and a released one cannot
  // come back as the next.
  const auto first = TypeParam::Make(), second = TypeParam::Make(), third = TypeParam::Make();
  Owner owner(first);
  // The temporary is destroyed at the end of this statement. It must be empty by then, or the
  // handle just taken over would be released with it.
  owner = Owner(second);
  EXPECT_FALSE(TypeParam::Alive(first)) << "move assignment";
  owner.Reset(third);
  EXPECT_FALSE(TypeParam::Alive(second)) << "Reset";
  // An owner that released first and stored afterwards would be left here with a dead handle.
  owner.Reset(third);
  EXPECT_TRUE(TypeParam::Alive(third)) << "Reset with the handle already held";
  // The reference hides the self-move from compiler warnings; the move assignment still receives
  // its own object.
  Owner& same = owner;
  owner = std::move(same);
  EXPECT_TRUE(TypeParam::Alive(third)) << "moved onto itself";
  EXPECT_EQ(owner.Get(), third);
}

TYPED_TEST(OwnerTest, DetachedHandleIsLeftAlone) {
  using Owner = typename TypeParam::Owner;
  const auto handle = TypeParam::Make();
  {
    Owner owner(handle);
    EXPECT_EQ(owner.Detach(), handle);
    EXPECT_FALSE(owner);
  }
  // Nobody owns the handle now, so the short-lived owner on the next line takes it up again and
  // releases it.
  EXPECT_TRUE(TypeParam::Alive(handle));
  { const Owner again(handle); }
  EXPECT_FALSE(TypeParam::Alive(handle));
}

// Win32 has two failure values: CreateEventW gives null, CreateFileW gives INVALID_HANDLE_VALUE.
// An owner that took either for a handle would pass a failed call off as a success.
TEST(KernelHandle, FailureValuesOfEitherKindAreEmpty) {
  EXPECT_FALSE(win32::KernelHandle(nullptr));
  EXPECT_FALSE(win32::KernelHandle(INVALID_HANDLE_VALUE)) << "what CreateFileW returns on failure";
  EXPECT_FALSE(win32::FindHandle(INVALID_HANDLE_VALUE)) << "what FindFirstFileW returns on failure";
  WIN32_FIND_DATAW data;
  const win32::FindHandle missing(::FindFirstFileW(L"C:\\no such folder\\*", &data));
  EXPECT_FALSE(missing);
}

TEST(Selection, PutsBackWhatItReplaced) {
  const win32::MemoryDc dc(::CreateCompatibleDC(nullptr));
  const win32::GdiObject<HBITMAP> bitmap(::CreateCompatibleBitmap(dc.Get(), 4, 4));
  ASSERT_TRUE(dc);
  ASSERT_TRUE(bitmap);
  // A new memory DC already holds a default bitmap. That one has to return before the owners end,
  // because the bitmap is destroyed before the DC, in reverse order of declaration.
  const HGDIOBJ before = ::GetCurrentObject(dc.Get(), OBJ_BITMAP);
  {
    const win32::Selection selected(dc.Get(), bitmap.Get());
    EXPECT_EQ(::GetCurrentObject(dc.Get(), OBJ_BITMAP), bitmap.Get());
  }
  EXPECT_EQ(::GetCurrentObject(dc.Get(), OBJ_BITMAP), before) << "the bitmap is free to be deleted";
}

// Counts the releases a COM object receives.
struct Counted {
  // Returns the number of releases so far, not the references left as a real COM object would.
  // There is no AddRef, so a move that called it would not compile.
  ULONG Release() { return static_cast<ULONG>(++releases); }
  int releases = 0;
};
static_assert(!std::is_copy_constructible_v<win32::ComPtr<Counted>> &&
              !std::is_copy_assignable_v<win32::ComPtr<Counted>>);

TEST(ComPtr, ReleasesEachInterfaceOnce) {
  Counted first, second;
  {
    win32::ComPtr<Counted> a;
    *a.Out() = &first;
    win32::ComPtr<Counted> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(first.releases, 0);
    *b.Out() = &second;
    EXPECT_EQ(first.releases, 1) << "Out releases the interface held before it is overwritten";
    win32::ComPtr<Counted> c;
    // The interface passes from b to c without a release; c then releases it at the end of the
    // block, where a and b have nothing left to release.
    c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c.Get(), &second);
    EXPECT_EQ(second.releases, 0);
  }
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.releases, 1);
}

}  // namespace

#include <windows.h>

#include <exdisp.h>
#include <objbase.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/errors.h"
#include "platform/shell.h"
#include "platform/win32/owners.h"
#include "platform/win32/system_modules.h"
#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

using win32::ComPtr;

// The shell link's class and interfaces by their well-known values: the
// system's GUID library carries every GUID in one object, tens of kilobytes
// in the stub for these three.
constexpr GUID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kShellLinkInterface = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Holds the handle that StartProgram received, which may be null: a file can be opened by a
// program already running, and then there is no new process to wait for.
class Win32Program : public StartedProgram {
 public:
  explicit Win32Program(HANDLE process) : process_(process) {}
  bool HasProcess() const override { return static_cast<bool>(process_); }
  // Returns false just when the time runs out. With no process it returns true at once, and a
  // timeout of 0 polls without blocking.
  bool WaitFor(std::uint32_t timeoutMs) override {
    return !process_ || ::WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_TIMEOUT;
  }

 private:
  win32::KernelHandle process_;
};

}  // namespace

bool ShellOpenMaximised(const AnsiString& path) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", win32::ToWide(path).c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
  // ShellExecuteW returns a number dressed as a handle: above 32 means success, the rest are error
  // codes.
  return result > 32;
}

ComApartment::ComApartment() {
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread already initialised in the same mode, is a success too and must be
  // balanced by CoUninitialize. A thread already in the multithreaded mode gets an error, which
  // must not be balanced.
  initialised_ = SUCCEEDED(hr);
}

ComApartment::~ComApartment() {
  if (initialised_) ::CoUninitialize();
}

AnsiString SpecialFolderPath(SpecialFolder folder) {
  int csidl = CSIDL_PROGRAM_FILES;
  if (folder == SpecialFolder::Programs) csidl = CSIDL_PROGRAMS;
  if (folder == SpecialFolder::Desktop) csidl = CSIDL_DESKTOP;
  if (folder == SpecialFolder::Windows) csidl = CSIDL_WINDOWS;
  if (folder == SpecialFolder::System) csidl = CSIDL_SYSTEM;
  if (folder == SpecialFolder::ProgramData) csidl = CSIDL_COMMON_APPDATA;
  if (folder == SpecialFolder::ProgramFilesX86) csidl = CSIDL_PROGRAM_FILESX86;
  if (folder == SpecialFolder::SystemX86) csidl = CSIDL_SYSTEMX86;
  if (folder == SpecialFolder::LocalAppData) csidl = CSIDL_LOCAL_APPDATA;
  if (folder == SpecialFolder::AppData) csidl = CSIDL_APPDATA;
  if (folder == SpecialFolder::Documents) csidl = CSIDL_PERSONAL;
  if (folder == SpecialFolder::CommonDocuments) csidl = CSIDL_COMMON_DOCUMENTS;
  if (folder == SpecialFolder::CommonDesktop) csidl = CSIDL_COMMON_DESKTOPDIRECTORY;
  if (folder == SpecialFolder::CommonPrograms) csidl = CSIDL_COMMON_PROGRAMS;
  if (folder == SpecialFolder::CommonFiles) csidl = CSIDL_PROGRAM_FILES_COMMON;
  if (folder == SpecialFolder::CommonFilesX86) csidl = CSIDL_PROGRAM_FILES_COMMONX86;
  if (folder == SpecialFolder::Profiles) {
    // The folder that holds every user's profile, whoever this process runs as.
    using GetProfilesDirectoryFn = BOOL(WINAPI*)(LPWSTR, LPDWORD);
    const win32::Module userenv = win32::LoadSystemModule(L"userenv.dll");
    const auto get = userenv ? reinterpret_cast<GetProfilesDirectoryFn>(reinterpret_cast<void*>(
                                   ::GetProcAddress(userenv.Get(), "GetProfilesDirectoryW")))
                             : nullptr;
    wchar_t profiles[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH + 1;
    return get && get(profiles, &size) ? win32::FromWide(profiles) : AnsiString();
  }
  if (folder == SpecialFolder::ProgramFiles64 || folder == SpecialFolder::CommonFiles64) {
    // A 32-bit program is shown the x86 folders as Program Files; the native ones are named here.
    wchar_t native[MAX_PATH + 1] = {};
    const DWORD n = ::GetEnvironmentVariableW(
        folder == SpecialFolder::ProgramFiles64 ? L"ProgramW6432" : L"CommonProgramW6432", native,
        MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? win32::FromWide(native) : AnsiString();
  }
  wchar_t path[MAX_PATH + 1] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return win32::FromWide(path);
}

// Throws when the link object cannot be created, but returns false when the file cannot be
// written.
bool SaveShellLink(const AnsiString& linkFile, const ShellLink& link) {
  ComPtr<IShellLinkW> shellLink;
  if (FAILED(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkInterface,
                                reinterpret_cast<void**>(shellLink.Out()))))
    throw Error("Cannot create the shell link object");
  shellLink->SetPath(win32::ToWide(link.Target).c_str());
  shellLink->SetArguments(win32::ToWide(link.Arguments).c_str());
  shellLink->SetWorkingDirectory(win32::ToWide(link.WorkingFolder).c_str());
  shellLink->SetShowCmd(link.ShowCommand);
  if (link.HasIcon) shellLink->SetIconLocation(win32::ToWide(link.IconFile).c_str(), link.IconIndex);
  ComPtr<IPersistFile> file;
  if (FAILED(shellLink->QueryInterface(kPersistFileInterface, reinterpret_cast<void**>(file.Out()))))
    return false;
  return SUCCEEDED(file->Save(win32::ToWide(linkFile).c_str(), TRUE));
}

std::optional<ShellLink> LoadShellLink(const AnsiString& linkFile) {
  ComPtr<IShellLinkW> shellLink;
  if (FAILED(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkInterface,
                                reinterpret_cast<void**>(shellLink.Out()))))
    return std::nullopt;
  ComPtr<IPersistFile> file;
  if (FAILED(shellLink->QueryInterface(kPersistFileInterface, reinterpret_cast<void**>(file.Out()))) ||
      FAILED(file->Load(win32::ToWide(linkFile).c_str(), STGM_READ)))
    return std::nullopt;
  ShellLink link;
  wchar_t text[1024] = {};
  shellLink->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
  link.Target = win32::FromWide(text);
  // Emptied before the next call, so that one that fails without writing leaves an empty field,
  // not the previous field's text.
  text[0] = 0;
  shellLink->GetArguments(text, 1024);
  link.Arguments = win32::FromWide(text);
  text[0] = 0;
  shellLink->GetWorkingDirectory(text, 1024);
  link.WorkingFolder = win32::FromWide(text);
  shellLink->GetShowCmd(&link.ShowCommand);
  text[0] = 0;
  int index = 0;
  // A link without an icon of its own can answer with an empty location, so success alone does not
  // set HasIcon.
  if (SUCCEEDED(shellLink->GetIconLocation(text, 1024, &index)) && text[0]) {
    link.HasIcon = true;
    link.IconFile = win32::FromWide(text);
    link.IconIndex = index;
  }
  return link;
}

std::unique_ptr<StartedProgram> StartProgram(const AnsiString& file, const AnsiString* parameters) {
  // Kept in locals because info stores bare pointers, which must stay valid until ShellExecuteExW
  // returns.
  const std::wstring wideFile = win32::ToWide(file);
  const std::wstring wideParameters = parameters ? win32::ToWide(*parameters) : std::wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The first flag asks for the process handle, which hProcess would otherwise lack; the second
  // keeps error boxes off, so the caller learns of a failure from the nullptr.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpFile = wideFile.c_str();
  info.lpParameters = parameters ? wideParameters.c_str() : nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return nullptr;
  return std::make_unique<Win32Program>(info.hProcess);
}

namespace {

bool Elevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const win32::KernelHandle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// The shell object of the desktop's own folder view: what it starts runs in
// the desktop's process, with the rights of the user who is logged on.
win32::ComPtr<IShellDispatch2> DesktopShell() {
  win32::ComPtr<IShellWindows> windows;
  if (FAILED(
          ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(windows.Out()))))
    return {};
  VARIANT location{};
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  VARIANT empty{};
  long window = 0;
  win32::ComPtr<IDispatch> found;
  if (windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, found.Out()) !=
          S_OK ||
      !found)
    return {};
  win32::ComPtr<IServiceProvider> services;
  win32::ComPtr<IShellBrowser> browser;
  win32::ComPtr<IShellView> view;
  win32::ComPtr<IDispatch> background;
  win32::ComPtr<IShellFolderViewDual> folderView;
  win32::ComPtr<IDispatch> application;
  win32::ComPtr<IShellDispatch2> shell;
  if (FAILED(found->QueryInterface(IID_PPV_ARGS(services.Out()))) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(browser.Out()))) ||
      FAILED(browser->QueryActiveShellView(view.Out())) ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(background.Out()))) ||
      FAILED(background->QueryInterface(IID_PPV_ARGS(folderView.Out()))) ||
      FAILED(folderView->get_Application(application.Out())) ||
      FAILED(application->QueryInterface(IID_PPV_ARGS(shell.Out()))))
    return {};
  return shell;
}

VARIANT Text(BSTR text) {
  VARIANT value{};
  value.vt = VT_BSTR;
  value.bstrVal = text;
  return value;
}

}  // namespace

bool StartProgramForUser(const AnsiString& file, const AnsiString& parameters) {
  if (Elevated()) {
    const ComApartment apartment;
    if (const win32::ComPtr<IShellDispatch2> shell = DesktopShell()) {
      BSTR wideFile = ::SysAllocString(win32::ToWide(file).c_str());
      BSTR wideParameters = ::SysAllocString(win32::ToWide(parameters).c_str());
      VARIANT none{};
      VARIANT show{};
      show.vt = VT_I4;
      show.lVal = SW_SHOWNORMAL;
      const HRESULT started = shell->ShellExecute(wideFile, Text(wideParameters), none, none, show);
      ::SysFreeString(wideFile);
      ::SysFreeString(wideParameters);
      if (SUCCEEDED(started)) return true;
    }
  }
  return StartProgram(file, &parameters) != nullptr;
}

}  // namespace qvp::platform

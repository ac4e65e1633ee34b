/*
 * Runs a child program and gathers its stdout and stderr as one text without carriage returns.
 * Both runners use Start for the command line, the pipe and the process. RunChild reads until the
 * pipe closes and then waits for the exit code, while RunChildUntil polls, so that its stop
 * callback or the deadline can end a running child.
 */
#include <windows.h>

#include "platform/win32/owners.h"
#include "support/child_process.h"

namespace qvp::test {

std::string NativePath(const AnsiString& path) { return path; }
namespace {

// An empty argument gets quotes too, or it would vanish from the command line: x y becomes "x y",
// while x stays bare.
std::wstring Quote(const AnsiString& arg) {
  std::wstring w(arg.begin(), arg.end());
  if (!w.empty() && w.find_first_of(L" \t\"") == std::wstring::npos) return w;
  std::wstring out = L"\"";
  for (wchar_t c : w) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

// A started child whose stdout and stderr go into one pipe; process is empty when it could not start.
struct Started {
  platform::win32::KernelHandle readEnd, process, thread;
};

Started Start(const std::vector<AnsiString>& args) {
  using platform::win32::KernelHandle;
  Started started;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  if (!::CreatePipe(&pipeRead, &pipeWrite, &inherit, 0)) return started;
  // Both ends were created inheritable; the read end loses that again, so that the child gets no
  // copy of it.
  KernelHandle readEnd(pipeRead), writeEnd(pipeWrite);
  ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  std::wstring commandLine;
  for (const AnsiString& a : args) commandLine += (commandLine.empty() ? L"" : L" ") + Quote(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd.Get();
  si.hStdError = writeEnd.Get();
  PROCESS_INFORMATION pi{};
  // CreateProcessW may change the command line in place, hence the writable buffer; inheritance
  // must be on for the child to get the pipe.
  const BOOL created =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  writeEnd.Reset();  // the child holds the only write end now: reading ends when it does
  if (!created) return started;
  started.readEnd = std::move(readEnd);
  started.process = KernelHandle(pi.hProcess);
  started.thread = KernelHandle(pi.hThread);
  return started;
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (c != '\r') clean += c;
  return clean;
}

}  // namespace

ChildResult RunChild(const std::vector<AnsiString>& args, unsigned timeoutMs) {
  ChildResult result;
  Started child = Start(args);
  if (!child.process) return result;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(child.readEnd.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    result.Stderr.append(buffer, got);
  child.readEnd.Reset();
  // When the wait runs out, ExitCode keeps its initial value; 99 goes to the process, not into the
  // result.
  if (::WaitForSingleObject(child.process.Get(), timeoutMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(child.process.Get(), &code);
    result.ExitCode = static_cast<int>(code);
  } else {
    ::TerminateProcess(child.process.Get(), 99);
  }
  result.Stderr = WithoutCarriageReturns(result.Stderr);
  return result;
}

ChildResult RunChildUntil(const std::vector<AnsiString>& args, const std::function<bool()>& stop,
                          unsigned timeoutMs) {
  ChildResult result;
  Started child = Start(args);
  if (!child.process) return result;
  // Drained as it comes, so that a child that writes much never blocks on a full pipe.
  auto drain = [&] {
    char buffer[4096];
    DWORD available = 0, got = 0;
    // ReadFile would wait on an empty pipe, so the peek comes first. With 5000 bytes waiting, the
    // loop reads 4096 and then 904.
    while (::PeekNamedPipe(child.readEnd.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ::ReadFile(child.readEnd.Get(), buffer, sizeof buffer < available ? sizeof buffer : available,
                      &got, nullptr) &&
           got > 0)
      result.Stderr.append(buffer, got);
  };
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    drain();
    // These 2 ms are also the pause between polls. The check comes before stop, so a child that
    // has already ended reports its own exit code.
    if (::WaitForSingleObject(child.process.Get(), 2) == WAIT_OBJECT_0) {
      // Picks up what the child wrote between the last drain and its end.
      drain();
      DWORD code = 0;
      ::GetExitCodeProcess(child.process.Get(), &code);
      result.ExitCode = static_cast<int>(code);
      break;
    }
    const bool stopNow = stop && stop();
    if (stopNow || ::GetTickCount64() >= deadline) {
      ::TerminateProcess(child.process.Get(), 99);
      ::WaitForSingleObject(child.process.Get(), INFINITE);
      // False when the deadline alone ended the child.
      result.Killed = stopNow;
      break;
    }
  }
  result.Stderr = WithoutCarriageReturns(result.Stderr);
  return result;
}

}  // namespace qvp::test

#pragma once
// Where the host keeps what a restart would do: the key and value Windows
// keeps its list in, below HKEY_LOCAL_MACHINE of the host registry, as text.
namespace qvp::platform::host {

inline constexpr char kRestartOperationsKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char kRestartOperationsValue[] = "PendingFileRenameOperations";

}  // namespace qvp::platform::host

#pragma once
// Looking into a setup executable: its archive table, and a check of every entry.
#include <ostream>
#include <string>

namespace qvp::builder {

// Prints index, group, size, stored size, CRC and name of every entry. Exit code 0, or 1 without an archive.
int ListSetup(const std::string& path, std::ostream& out, std::ostream& err);
// Verifies every entry as the setup does when it starts; exit code 0 when all pass, 1 otherwise.
int CheckSetup(const std::string& path, std::ostream& out, std::ostream& err);
// Lists a product archive that a setup patches, chosen by what the file is.
// Exit code 0 when every entry checks out, 1 otherwise.
int ListArchive(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace qvp::builder

// The command table. The order is the compiled format: a line's command number
// is its class's position here plus one ("goto" 1 ... "execute" 32, then the
// commands added since, each at the end).
#include "commands/archive_commands.h"
#include "commands/choice_commands.h"
#include "commands/command.h"
#include "commands/definition_commands.h"
#include "commands/file_commands.h"
#include "commands/flow_commands.h"
#include "commands/system_commands.h"
#include "commands/uninstall_log_commands.h"
#include "commands/vfs_commands.h"

namespace qvp::commands {

void RegisterCommands(TCommandList& list) {
  list.Add(std::make_unique<TGotoCommand>());
  list.Add(std::make_unique<TNameCommand>());
  list.Add(std::make_unique<TOutFileCommand>());
  list.Add(std::make_unique<TInstallDirCommand>());
  list.Add(std::make_unique<TInstallDirRegKeyCommand>());
  list.Add(std::make_unique<TIfFileExistsCommand>());
  list.Add(std::make_unique<TFileCommand>());
  list.Add(std::make_unique<TDeleteCommand>());
  list.Add(std::make_unique<TWriteRegStrCommand>());
  list.Add(std::make_unique<TChangelogCommand>());
  list.Add(std::make_unique<TQVPUpdateCommand>());
  list.Add(std::make_unique<TRMDirCommand>());
  list.Add(std::make_unique<TCreateDirectoryCommand>());
  list.Add(std::make_unique<TCreateShortCutCommand>());
  list.Add(std::make_unique<TMessageCommand>());
  list.Add(std::make_unique<TMessageBoxCommand>());
  list.Add(std::make_unique<TCopyFileCommand>());
  list.Add(std::make_unique<TLanguageCommand>());
  list.Add(std::make_unique<TFailureCommand>());
  list.Add(std::make_unique<TPagesCommand>());
  list.Add(std::make_unique<TShortNameCommand>());
  list.Add(std::make_unique<TUninstallPagesCommand>());
  list.Add(std::make_unique<TUninstallLanguageCommand>());
  list.Add(std::make_unique<TUninstallPrefixCommand>());
  list.Add(std::make_unique<TUninstallLogLoadCommand>());
  list.Add(std::make_unique<TUninstallLogSaveCommand>());
  list.Add(std::make_unique<TQVPOfficialCommand>());
  list.Add(std::make_unique<TDuplicateEntryCommand>());
  list.Add(std::make_unique<TWriteRegStr_URLCommand>());
  list.Add(std::make_unique<TVFSUpdateCommand>());
  list.Add(std::make_unique<TRenameCommand>());
  list.Add(std::make_unique<TExecuteCommand>());
  list.Add(std::make_unique<TDeleteRegKeyCommand>());
  list.Add(std::make_unique<TLicenseCommand>());
  list.Add(std::make_unique<TRunAfterCommand>());
  list.Add(std::make_unique<TComponentCommand>());
  list.Add(std::make_unique<TTaskCommand>());
  list.Add(std::make_unique<TIfChosenCommand>());
}

}  // namespace qvp::commands

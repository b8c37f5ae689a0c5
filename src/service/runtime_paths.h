#pragma once
// Where the service keeps its sockets and the core's files.

#include <string>
#include <string_view>

#include "base/error.h"

namespace service {

// $PLOVER_RUNTIME_DIR when set, else /run/<name> (the unit's
// RuntimeDirectory): a directory only root may write.
std::string runtimeDirectory(const std::string& serviceName);

// The runtime directory, made (0755) when it is the default and missing, as
// in a console run without systemd; refused when it is not a directory of
// ours that only we may write.
base::Result<std::string> preparedRuntimeDirectory(const std::string& serviceName);

// <runtime directory>/<name>-<kind>.sock, kind "cmd" or "log".
std::string socketPath(const std::string& serviceName, std::string_view kind);

// The service's private directory inside its temporary directory ($TMPDIR,
// else /tmp): <tmp>/<name>, owner-only. Shared temporary directories let
// anyone plant files and links, so the directory is refused when it is not
// a real directory of ours that only we may write.
base::Result<std::string> coreWorkDirectory(const std::string& serviceName);

// The core's home (-d): systemd's state directory for the service
// ($STATE_DIRECTORY, /var/lib/<name>) when the unit gives one, else the
// work directory above. Never a folder a request names; held to the same
// rule as the work directory.
base::Result<std::string> coreHomeDirectory(const std::string& serviceName);

// The core log file's name, "<name>_core.log", and its path in the work directory.
std::string coreLogName(const std::string& serviceName);
std::string coreLogPath(const std::string& serviceName);

}  // namespace service

#pragma once
// Installing a service as a systemd unit of Type=notify that runs under an unprivileged account
// and starts at boot. The system's install also creates the account and the group of the users
// who may call the service (its socket belongs to that group).
#include "platform/service/ServiceHost.h"

#include <functional>
#include <string>
#include <vector>

namespace orvex {

// The account the installed service runs as, and the group whose members may use it.
constexpr const char* kServiceAccount = "orvex";
constexpr const char* kServiceUsersGroup = "orvex-scheduler";
constexpr const char* kSystemUnitFolder = "/etc/systemd/system";

struct TServiceUnitSettings {
    std::string Name; // the unit's name without ".service"
    std::string Description;
    std::vector<std::string> ExecStart; // the program (absolute) and its arguments
    std::string User = kServiceAccount;
    std::string UsersGroup = kServiceUsersGroup;
    std::string RuntimeDirectory = "orvex"; // /run/orvex: the system folder of running objects
    std::string StateDirectory = "orvex";   // /var/lib/orvex
    // Capabilities the service keeps under its account (and the only ones it may ever have),
    // such as CAP_SETUID; empty: none.
    std::vector<std::string> Capabilities;
    // Further lines of the [Service] section: sandboxing directives ("Name=value") and comments
    // ("# ...") that say why the service keeps what it keeps.
    std::vector<std::string> Hardening;
};

struct TInstallOptions {
    std::string UnitFolder = kSystemUnitFolder;
    bool CreateAccounts = true; // the service's account and the users' group, when missing
    bool EnableAtBoot = true;   // systemctl enable (and a reload when systemd runs)
    std::function<void(const std::string&)> Log;
    // Where a package puts its units. A unit of the service's name there that starts the same
    // program is the one used: the install only enables it, and an administrator's changes go
    // into a drop-in, so no copy in UnitFolder hides the package's later changes to it.
    std::vector<std::string> PackagedUnitFolders = {"/usr/lib/systemd/system", "/lib/systemd/system"};

    // The system's install when folder is empty; else only the unit file, written into folder.
    static TInstallOptions ForFolder(const std::string& folder);
};

// The text of the unit file; raises EServiceError for a name or argument a unit cannot hold.
std::string ServiceUnitText(const TServiceUnitSettings& settings);
std::string ServiceUnitPath(const std::string& folder, const std::string& name);

// The packaged unit of the service when one starts settings' program; empty when none does.
std::string PackagedUnitPath(const TServiceUnitSettings& settings, const TInstallOptions& options);

// With a packaged unit: removes a copy of it an earlier install left in UnitFolder (a changed one
// stays, with a warning) and enables the packaged one. Else writes the unit file (replacing an
// older one whole). Then does what the options ask.
void InstallService(const TServiceUnitSettings& settings, const TInstallOptions& options);
// Disables the unit and removes the file an install wrote; a packaged unit stays, disabled. The
// account and the group stay (files may belong to them).
void UninstallService(const std::string& name, const TInstallOptions& options);

} // namespace orvex

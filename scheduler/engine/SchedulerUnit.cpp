/*
 * Fills in the settings for the scheduler service's systemd unit: its name and description, the
 * command to start, the capabilities it holds and its sandbox lines. Nothing is written or checked
 * here; the caller gets a plain value that depends on the program path and the service name
 * constant.
 */
#include "scheduler/engine/SchedulerUnit.h"

#include "products/ProductConsts.h"

namespace orvex {

TServiceUnitSettings SchedulerUnitSettings(const std::string& program)
{
    TServiceUnitSettings settings;
    settings.Name = TSchedulerAppConsts::ServiceName();
    settings.Description = "Velmora Scheduler Service";
    // The program is the list's one element, so the service starts without switches, and a path
    // with a space in it is not split here.
    settings.ExecStart = {program};
    // Each run takes its owner's user and groups: its process changes to them.
    settings.Capabilities = {"CAP_SETGID", "CAP_SETUID"};
    // What the service and the runs it starts may not do, and why each right that stays is needed.
    settings.Hardening = {
        "# CAP_SETUID and CAP_SETGID: a run takes the user and groups of its task's owner, and the",
        "# service takes the owner's user for a moment to stop that run (abort, service stop).",
        "# No ProtectHome, PrivateTmp or PrivateUsers: runs read their owners' projects and ODBC",
        "# settings and write logs and scripts in their homes and wherever else their owners may.",
        "# Network: runs reach database servers (AF_INET, AF_INET6), local ones and the service's",
        "# socket (AF_UNIX); name lookups list interfaces (AF_NETLINK).",
        "# No MemoryDenyWriteExecute: a driver a task names may make code at run time.",
        "ProtectSystem=full",
        "ProtectKernelTunables=yes",
        "ProtectKernelModules=yes",
        "ProtectKernelLogs=yes",
        "ProtectControlGroups=yes",
        "ProtectClock=yes",
        "ProtectHostname=yes",
        "ProtectProc=invisible",
        "PrivateDevices=yes",
        "RestrictSUIDSGID=yes",
        "RestrictNamespaces=yes",
        "RestrictRealtime=yes",
        "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK",
        "LockPersonality=yes",
        "KeyringMode=private",
        "RemoveIPC=yes",
        "SystemCallArchitectures=native",
        "SystemCallFilter=@system-service",
        "SystemCallErrorNumber=EPERM",
    };
    // In Hardening a string that begins with # is a comment in systemd's unit syntax and explains
    // the directives after it. When runs need something new, such as another address family, the
    // directive and its explanation have to change together.
    return settings;
}

} // namespace orvex

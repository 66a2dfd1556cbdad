#pragma once
// Process-wide registry of SSH tunnels: a local port on 127.0.0.1 forwarded through an SSH
// gateway to a destination host and port. Objects with the same destination share one tunnel;
// the last user to let go closes it. Each tunnel has one forwarding thread that accepts local
// connections and opens one direct-tcpip channel per connection.
#include "platform/base/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvex {

// Failures of the SSH client and of the tunnel's local port.
ORVEX_EXCEPTION(ESSHError, Exception);

// Tunnel settings of a database or server object.
class ISSHTunnelSettings {
public:
    virtual ~ISSHTunnelSettings() = default;
    virtual std::string GetSSHLogin() const = 0;
    virtual void SetSSHLogin(const std::string& value) = 0;
    virtual std::string GetSSHPassword() const = 0;
    virtual void SetSSHPassword(const std::string& value) = 0;
    virtual std::string GetSSHHost() const = 0;
    virtual void SetSSHHost(const std::string& value) = 0;
    virtual int GetSSHPort() const = 0;
    virtual void SetSSHPort(int value) = 0;
    virtual std::string GetSSHKeyFile() const = 0;
    virtual void SetSSHKeyFile(const std::string& value) = 0;
    virtual std::string GetSSHKeyPassphrase() const = 0;
    virtual void SetSSHKeyPassphrase(const std::string& value) = 0;
    virtual int GetSSHLocalPort() const = 0;
    virtual void SetSSHLocalPort(int value) = 0;
    virtual bool GetUseSSH() const = 0;
    virtual void SetUseSSH(bool value) = 0;
    virtual bool GetSSHUseKeyFile() const = 0;
    virtual void SetSSHUseKeyFile(bool value) = 0;
};

class IHttpTunnelSettings {
public:
    virtual ~IHttpTunnelSettings() = default;
    virtual std::string GetHttpProxy() const = 0;
    virtual void SetHttpProxy(const std::string& value) = 0;
    virtual bool GetUseHttp() const = 0;
    virtual void SetUseHttp(bool value) = 0;
};

// Registry key (under the current user's hive) where gateways' host keys are kept, one string
// value per gateway host name.
inline constexpr const char* kSSHKeyPath = "Software\\Morvath Software\\SSH";

class TSSHItem;

class TSSHGlobal {
public:
    TSSHGlobal();
    ~TSSHGlobal();
    TSSHGlobal(const TSSHGlobal&) = delete;
    TSSHGlobal& operator=(const TSSHGlobal&) = delete;

    // Opens a tunnel or shares one with the same destination (and local port when one is set);
    // the settings' SSHLocalPort then holds the tunnel's local port.
    void AcquireTunnel(ISSHTunnelSettings& settings, const std::string& destHost, const std::string& destPort);
    // Lets go of the tunnel on that local port; an unknown port is ignored.
    void ReleaseTunnel(int localPort);

    void SetKeyPath(const std::string& path);
    const std::string& GetKeyPath() const { return FKeyPath; }
    int TunnelCount() const;
    int UseCount(int localPort) const;

    // Source of the local ports tried when none is configured: a number from 0 to 48126 is
    // added to 1024. Tests inject their own; an empty function restores the clock-seeded one.
    void SetRandomSource(std::function<int()> source);

private:
    TSSHItem* FindTunnel(const std::string& destHost, const std::string& destPort, int localPort) const;
    TSSHItem* FindByLocalPort(int localPort) const;
    // Compares the gateway's key with the one kept for the host; first contact stores it.
    void ValidateServerKey(const std::string& host, const std::string& keyType, const std::string& keyBase64,
                           const std::string& fingerprint);

    mutable std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TSSHItem>> FItems;
    std::string FKeyPath = kSSHKeyPath;
    std::function<int()> FRandom;

    friend class TSSHItem;
};

// The process-wide registry.
TSSHGlobal& SSHGlobal();
void OpenSSHTunnel(ISSHTunnelSettings& settings, const std::string& destHost, const std::string& destPort);
void CloseSSHTunnel(int localPort);
// No key file pass phrase is ever asked for.
inline int KeyPassphraseState(const void* /*database*/) { return 0; }

} // namespace orvex

#pragma once
// Published properties kept under a registry key (platform/registry), and a component that
// stores its own properties that way and reports failures as a text.
//
// Layout under the key: integers and characters as 32-bit numbers, enumerations as their
// identifier, floats as 8-byte binary values, texts as strings (always written), a set as a
// subkey with one 0/1 number per identifier, a string list as its comma text, a collection as
// a subkey rebuilt on every save with "Item0", "Item1", ... subkeys, any other object as a
// subkey (empty for a null object).
#include "framework/CommonStorage.h"
#include "platform/registry/Registry.h"

#include <optional>
#include <string>
#include <vector>

namespace orvex {

class TRegistryStorage {
public:
    TRegRootKey RootKey = HKEY_CURRENT_USER;
    std::string KeyPath;
    TPersistent* StoredObject = nullptr; // not owned
    TStorageStringEvent OnWriteString;
    TStorageStringEvent OnReadString;
    TPropKinds PropertyKinds = DefaultStoredKinds;
    TStoragePropertyEvent OnWriteProperty;
    TStoragePropertyEvent OnReadProperty;
    // Hive folders; the process default when unset.
    std::optional<TRegistryLocation> Location;

    // Opens (creates) the key and writes the object in one registry update. Only opening the
    // key raises; a property that fails is skipped and named in SkippedProperties.
    void Save();
    // Reads the object when the key exists; a missing key is not an error.
    void Load();
    // "<property>: <reason>" for each property the last Load or Save had to skip.
    const std::vector<std::string>& SkippedProperties() const { return FSkipped; }

private:
    bool Allowed(const TStoragePropertyEvent& veto, TPersistent& object, const TPropInfo& prop);
    void WriteObject(TPersistent* object);
    void WriteProperty(TPersistent& object, const TPropInfo& prop);
    void WriteSection(const std::string& name, TPersistent* object);
    void WriteSetProperty(TPersistent& object, const TPropInfo& prop);
    void ReadObject(TPersistent* object);
    void ReadProperty(TPersistent& object, const TPropInfo& prop);
    void ReadSection(const std::string& name, TPersistent* object);
    void ReadSetProperty(TPersistent& object, const TPropInfo& prop);
    void Reopen(const std::string& path);

    TRegistry* FRegistry = nullptr; // only during Load and Save
    std::vector<std::string> FSkipped;
};

class TCustomStoringComponent : public TPersistent {
    ORVEX_PERSISTENT(TCustomStoringComponent, TPersistent)
    virtual bool Load();
    virtual bool Save();
    const std::string& LastError() const { return FLastError; }

protected:
    std::string FLastError;
};

// Stores its own published properties (and its descendants') under RootKey\KeyPath.
class TRegStoringComponent : public TCustomStoringComponent {
    ORVEX_PERSISTENT(TRegStoringComponent, TCustomStoringComponent)
    TRegStoringComponent();
    TRegStoringComponent(const TRegStoringComponent&) = delete;
    TRegStoringComponent& operator=(const TRegStoringComponent&) = delete;

    TRegRootKey RootKey() const { return FStorage.RootKey; }
    void SetRootKey(TRegRootKey root) { FStorage.RootKey = root; }
    const std::string& KeyPath() const { return FStorage.KeyPath; }
    void SetKeyPath(const std::string& path) { FStorage.KeyPath = path; }
    TRegistryStorage& Storage() { return FStorage; }

    // False with LastError set when the storage raised.
    bool Load() override;
    bool Save() override;

private:
    TRegistryStorage FStorage;
};

} // namespace orvex

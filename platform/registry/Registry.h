#pragma once
// A registry of keys and typed values kept in files, standing in for the system registry the
// settings were designed for.
//
// Two hives: HKEY_CURRENT_USER lives in the user's config folder ($XDG_CONFIG_HOME/orvex, else
// ~/.config/orvex), HKEY_LOCAL_MACHINE in /etc/orvex; each hive is one XML file named after it.
// Key paths use "\" between names; names of keys and values ignore letter case and keep it.
//
// Writers are safe against each other, across threads and processes: every change takes the
// hive's lock file, re-reads the hive, applies itself, writes a temporary file and renames it
// into place. Between BeginUpdate and EndUpdate changes are collected and applied in one such
// step (re-applied to what is on disk then, so another writer's values are kept).
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

enum class TRegRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
inline constexpr TRegRootKey HKEY_CURRENT_USER = TRegRootKey::HKEY_CURRENT_USER;
inline constexpr TRegRootKey HKEY_LOCAL_MACHINE = TRegRootKey::HKEY_LOCAL_MACHINE;
std::string RootKeyName(TRegRootKey root);

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdInt64, rdMultiString };

ORVEX_EXCEPTION(ERegistryException, Exception);

struct TRegValue {
    TRegDataType Type = TRegDataType::rdUnknown;
    std::string Text;                 // rdString, rdExpandString
    std::int64_t Number = 0;          // rdInteger (32 bits), rdInt64
    TBytes Bytes;                     // rdBinary
    std::vector<std::string> Strings; // rdMultiString
};

// Folders of the two hives.
struct TRegistryLocation {
    std::filesystem::path CurrentUserFolder;
    std::filesystem::path LocalMachineFolder;

    // Both hives in one folder (tests use a temporary one).
    static TRegistryLocation InFolder(const std::filesystem::path& folder) { return {folder, folder}; }
    // The XDG folders above, or what SetDefault chose for this process.
    static TRegistryLocation Default();
    // Redirects every TRegistry created afterwards without a location (tests, tools).
    static void SetDefault(const TRegistryLocation& location);
    static void ResetDefault();

    std::filesystem::path HiveFile(TRegRootKey root) const;
};

class TRegistry {
public:
    explicit TRegistry(TRegRootKey root = HKEY_CURRENT_USER);
    TRegistry(TRegRootKey root, const TRegistryLocation& location);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRegRootKey RootKey() const { return FRoot; }
    void SetRootKey(TRegRootKey root); // closes the current key
    const std::filesystem::path& HiveFile() const { return FFile; }

    // A key starting with "\" is taken from the root, any other from the current key.
    bool OpenKey(std::string_view key, bool canCreate);
    bool OpenKeyReadOnly(std::string_view key);
    void CloseKey();
    bool HasCurrentKey() const { return FOpen; }
    // Path of the current key without a leading "\" ("" for the root).
    const std::string& CurrentPath() const { return FCurrentPath; }

    bool KeyExists(std::string_view key);
    bool CreateKey(std::string_view key);
    // Deletes the key with everything below it; false when it did not exist.
    bool DeleteKey(std::string_view key);
    std::vector<std::string> GetKeyNames();
    bool HasSubKeys();

    // Values of the current key (the root when no key is open).
    bool ValueExists(std::string_view name);
    bool DeleteValue(std::string_view name);
    std::vector<std::string> GetValueNames();
    TRegDataType GetDataType(std::string_view name);
    // Null when the value does not exist.
    const TRegValue* FindValue(std::string_view name);

    // Reading a value of another type raises "Invalid data type for '<name>'"; reading a
    // missing number, float or binary value raises "Failed to get data for '<name>'";
    // a missing string reads as "".
    std::string ReadString(std::string_view name);
    std::int32_t ReadInteger(std::string_view name);
    std::int64_t ReadInt64(std::string_view name);
    bool ReadBool(std::string_view name) { return ReadInteger(name) != 0; }
    double ReadFloat(std::string_view name); // 8-byte binary value
    TBytes ReadBinaryData(std::string_view name);
    std::vector<std::string> ReadMultiString(std::string_view name);

    void WriteString(std::string_view name, std::string_view value);
    void WriteExpandString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, std::int32_t value);
    void WriteInt64(std::string_view name, std::int64_t value);
    void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
    void WriteFloat(std::string_view name, double value);
    void WriteBinaryData(std::string_view name, const TBytes& value);
    void WriteMultiString(std::string_view name, const std::vector<std::string>& value);

    // Collects changes and writes them as one step at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    struct TKeyNode;

private:
    using TOp = std::function<bool(TKeyNode& root)>;
    bool Change(TOp op);
    void WriteValue(std::string_view name, TRegValue value);
    const TRegValue& ValueOfType(std::string_view name, std::initializer_list<TRegDataType> types);
    TKeyNode& Snapshot();
    TKeyNode* CurrentNode();
    std::string Resolve(std::string_view key) const;

    TRegRootKey FRoot;
    TRegistryLocation FLocation;
    std::filesystem::path FFile;
    bool FOpen = false;
    bool FReadOnly = false;
    std::string FCurrentPath;
    std::unique_ptr<TKeyNode> FCache;
    std::string FCacheStamp;
    int FUpdateCount = 0;
    std::vector<TOp> FPending;
};

} // namespace orvex

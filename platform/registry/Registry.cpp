/*
 * Keeps a registry of nested keys and typed values, with one XML file for each root key. Reads go
 * through Snapshot, which reloads the in-memory tree when the stamp of the file has changed.
 * Writes are closures handed to Change, which locks the hive, loads it again, applies the closure
 * and saves the result. Between BeginUpdate and EndUpdate the closures run on the cached tree and
 * are queued, then replayed on a freshly loaded tree and saved once. The open key is remembered as
 * a path and not as a node, because the trees are replaced.
 */
#include "platform/registry/Registry.h"

#include "platform/base/PlatformText.h"
#include "platform/base/Utf.h"
#include "platform/registry/SafeFile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace fs = std::filesystem;

// Any root other than HKEY_LOCAL_MACHINE gets the name of the current user's one. The name is used
// for the file and for the hive attribute in it.
std::string RootKeyName(TRegRootKey root)
{
    return root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// ---- locations

namespace {
std::mutex gDefaultMutex;
// Empty unless SetDefault was called; Default then works the folders out from the environment on
// each call.
std::optional<TRegistryLocation> gDefault;
} // namespace

TRegistryLocation TRegistryLocation::Default()
{
    {
        std::lock_guard lock(gDefaultMutex);
        if (gDefault) return *gDefault;
    }
    fs::path config;
    // Only an absolute XDG_CONFIG_HOME is used, so an empty or relative one falls through to HOME.
    // With HOME=/home/u the user's folder becomes /home/u/.config/orvex.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) config = fs::path(home) / ".config";
    else config = "/tmp";
    return {config / "orvex", "/etc/orvex"};
}

void TRegistryLocation::SetDefault(const TRegistryLocation& location)
{
    std::lock_guard lock(gDefaultMutex);
    gDefault = location;
}

void TRegistryLocation::ResetDefault()
{
    std::lock_guard lock(gDefaultMutex);
    gDefault.reset();
}

// For the current user this gives HKEY_CURRENT_USER.xml in CurrentUserFolder.
fs::path TRegistryLocation::HiveFile(TRegRootKey root) const
{
    const fs::path& folder = root == HKEY_LOCAL_MACHINE ? LocalMachineFolder : CurrentUserFolder;
    return folder / (RootKeyName(root) + ".xml");
}

// ---- the in-memory hive

struct TRegistry::TKeyNode {
    std::string Name;
    // Kept in the order of adding, which is also the order in the file and in the lists of names.
    std::vector<std::pair<std::string, TRegValue>> Values;
    // Held by pointer, so a node keeps its address when further keys are added beside it.
    std::vector<std::unique_ptr<TKeyNode>> Keys;

    // The node stays owned by this one; the pointer is good until that key is erased or the tree
    // is dropped.
    TKeyNode* FindKey(std::string_view name)
    {
        for (auto& k : Keys)
            if (SameTextAscii(k->Name, name)) return k.get();
        return nullptr;
    }
    // A key that already matches is returned as it is, so the spelling first used for it is kept.
    TKeyNode& AddKey(std::string_view name)
    {
        if (TKeyNode* k = FindKey(name)) return *k;
        Keys.push_back(std::make_unique<TKeyNode>());
        Keys.back()->Name = std::string(name);
        return *Keys.back();
    }
    // Points into the Values vector, so adding or erasing a value makes the pointer invalid.
    TRegValue* FindValue(std::string_view name)
    {
        for (auto& [n, v] : Values)
            if (SameTextAscii(n, name)) return &v;
        return nullptr;
    }
};

namespace {
using TKeyNode = TRegistry::TKeyNode;

// Empty parts are dropped, so leading, trailing and doubled separators make no difference:
// \Software\\App gives Software and App.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

// An empty path has no parts and yields the root itself. The result is null as soon as one part is
// missing.
TKeyNode* FindPath(TKeyNode& root, std::string_view path)
{
    TKeyNode* node = &root;
    for (const auto& part : SplitPath(path)) {
        node = node->FindKey(part);
        if (!node) return nullptr;
    }
    return node;
}

// Adds the parts that are missing along the way and leaves the existing ones alone.
TKeyNode& CreatePath(TKeyNode& root, std::string_view path)
{
    TKeyNode* node = &root;
    for (const auto& part : SplitPath(path)) node = &node->AddKey(part);
    return *node;
}

// These names are stored in the type attribute of the hive file, and TypeFromName reads them back
// through this same function. Changing one makes files written before fail to load.
const char* TypeName(TRegDataType type)
{
    switch (type) {
    case TRegDataType::rdString: return "string";
    case TRegDataType::rdExpandString: return "expand-string";
    case TRegDataType::rdInteger: return "dword";
    case TRegDataType::rdBinary: return "binary";
    case TRegDataType::rdInt64: return "qword";
    case TRegDataType::rdMultiString: return "multi-string";
    default: return "unknown";
    }
}

std::optional<TRegDataType> TypeFromName(std::string_view name)
{
    // rdUnknown is not in the list, so the text "unknown" gives no type and LoadKey reports the
    // file as damaged.
    for (auto t : {TRegDataType::rdString, TRegDataType::rdExpandString, TRegDataType::rdInteger,
                   TRegDataType::rdBinary, TRegDataType::rdInt64, TRegDataType::rdMultiString})
        if (name == TypeName(t)) return t;
    return std::nullopt;
}

std::string NotHexadecimal(const std::string& name)
{
    return FormatPlatformText("sRegistryNotHexadecimal", "value \"{}\" is not hexadecimal", name);
}

std::string CannotLock(const fs::path& file, int err)
{
    return FormatPlatformText("sRegistryCannotLock", "Cannot lock registry file \"{}\": {}", file.string(),
                              std::strerror(err));
}

std::string InvalidDataType(std::string_view name)
{
    return FormatPlatformText("sRegistryInvalidDataType", "Invalid data type for '{}'", name);
}

// Raising here also protects the file: Change and EndUpdate load before they save, so a hive that
// cannot be read is not overwritten with an almost empty one.
[[noreturn]] void Damaged(const fs::path& file, const std::string& why)
{
    throw ERegistryException(
        FormatPlatformText("sRegistryDamaged", "Registry file \"{}\" is damaged: {}", file.string(), why));
}

// Fills node from the children of one XML element and calls itself for nested keys. Elements other
// than key and value are skipped. Keys repeated under one name are merged by AddKey, and of
// repeated values the last one wins.
void LoadKey(const fs::path& file, const pugi::xml_node& x, TKeyNode& node)
{
    for (pugi::xml_node child : x.children()) {
        std::string_view tag = child.name();
        if (tag == "key") {
            TKeyNode& k = node.AddKey(child.attribute("name").value());
            LoadKey(file, child, k);
        } else if (tag == "value") {
            std::string name = child.attribute("name").value();
            auto type = TypeFromName(child.attribute("type").value());
            if (!type)
                Damaged(file, FormatPlatformText("sRegistryUnknownType", "value \"{}\" has an unknown type", name));
            TRegValue v;
            v.Type = *type;
            std::string_view text = child.text().get();
            // The whole text must be the number. from_chars takes no leading blank or plus sign
            // and fails on empty text, and the pointer check refuses anything left after the
            // digits.
            auto number = [&](std::int64_t& out) {
                auto r = std::from_chars(text.data(), text.data() + text.size(), out);
                if (r.ec != std::errc() || r.ptr != text.data() + text.size())
                    Damaged(file, FormatPlatformText("sRegistryNotANumber", "value \"{}\" is not a number", name));
            };
            switch (*type) {
            case TRegDataType::rdInteger:
                number(v.Number);
                // SaveKey writes the 32 bits as an unsigned number, so they are turned back into a
                // signed one here: 4294967295 becomes -1.
                v.Number = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.Number));
                break;
            case TRegDataType::rdInt64: number(v.Number); break;
            case TRegDataType::rdBinary:
                if (text.size() % 2) Damaged(file, NotHexadecimal(name));
                // Two digits make one byte: 0aff gives 10 and 255. For a pair such as 1g
                // from_chars stops after the first digit without an error, which only the pointer
                // check notices.
                for (std::size_t i = 0; i < text.size(); i += 2) {
                    unsigned b = 0;
                    auto r = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
                    if (r.ec != std::errc() || r.ptr != text.data() + i + 2)
                        Damaged(file, NotHexadecimal(name));
                    v.Bytes.push_back(static_cast<std::uint8_t>(b));
                }
                break;
            case TRegDataType::rdMultiString:
                // An item without text still counts and gives an empty string.
                for (pugi::xml_node item : child.children("item")) v.Strings.emplace_back(item.text().get());
                break;
            // Both string types share this form; an expand-string is kept as written and not
            // expanded.
            default: v.Text = std::string(text); break;
            }
            if (TRegValue* existing = node.FindValue(name)) *existing = std::move(v);
            else node.Values.emplace_back(std::move(name), std::move(v));
        }
    }
}

// The counterpart of LoadKey: a form changed here must be changed there too. Values are written
// before the subkeys, both in the order of the tree.
void SaveKey(pugi::xml_node x, const TKeyNode& node)
{
    for (const auto& [name, v] : node.Values) {
        pugi::xml_node e = x.append_child("value");
        e.append_attribute("name") = name.c_str();
        e.append_attribute("type") = TypeName(v.Type);
        switch (v.Type) {
        case TRegDataType::rdInteger:
            // Written without a sign, so -1 is stored as 4294967295.
            e.text().set(std::to_string(static_cast<std::uint32_t>(v.Number)).c_str());
            break;
        case TRegDataType::rdInt64: e.text().set(std::to_string(v.Number).c_str()); break;
        case TRegDataType::rdBinary: {
            std::string hex;
            // The leading zero matters, because the loader reads fixed pairs: 10 must become 0a.
            for (std::uint8_t b : v.Bytes) hex += fmt::format("{:02x}", b);
            e.text().set(hex.c_str());
            break;
        }
        case TRegDataType::rdMultiString:
            for (const auto& s : v.Strings) e.append_child("item").text().set(s.c_str());
            break;
        default: e.text().set(v.Text.c_str()); break;
        }
    }
    for (const auto& k : node.Keys) {
        pugi::xml_node e = x.append_child("key");
        e.append_attribute("name") = k->Name.c_str();
        SaveKey(e, *k);
    }
}

// Identifies one state of the file by inode, size and modification time. As each write replaces
// the file, the inode helps to tell apart two writes of equal size that fall close together. The
// word "missing" matches no real stamp, so a file that appears later is noticed.
std::string FileStamp(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "missing";
    return fmt::format("{}:{}:{}.{}", st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::unique_ptr<TKeyNode> LoadHive(const fs::path& file)
{
    auto root = std::make_unique<TKeyNode>();
    std::error_code ec;
    // No file means an empty hive, so the first write can start from nothing.
    if (!fs::exists(file, ec)) return root;
    std::string data;
    try {
        data = ReadWholeFile(file);
    } catch (const Exception& e) {
        // File errors take on the registry's own exception type, which is the one OpenKey catches
        // when creating a key fails.
        throw ERegistryException(e.what());
    }
    // With parse_ws_pcdata_single a text of blanks is kept when it is the only content of its
    // element, so a value of one space survives, while the indentation between elements is
    // dropped.
    pugi::xml_document doc;
    // Line ends inside values are data: keep CR as written.
    auto result = doc.load_buffer(data.data(), data.size(),
                                  (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single);
    if (!result)
        Damaged(file, FormatPlatformText("sRegistryXmlError", "{} at offset {}", result.description(), result.offset));
    // The hive attribute is not read: the file's name alone decides which root the tree belongs
    // to.
    pugi::xml_node top = doc.child("registry");
    if (!top) Damaged(file, PlatformText("sRegistryNoRoot", "no registry element"));
    LoadKey(file, top, *root);
    return root;
}

// The whole document is built in memory first and handed over in one piece, so an error while
// building it leaves the old file untouched.
void SaveHive(const fs::path& file, TRegRootKey root, const TKeyNode& node)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node top = doc.append_child("registry");
    top.append_attribute("hive") = RootKeyName(root).c_str();
    SaveKey(top, node);
    std::ostringstream os;
    doc.save(os, "  ", pugi::format_indent, pugi::encoding_utf8);
    try {
        WriteFileAtomically(file, os.str());
    } catch (const Exception& e) {
        throw ERegistryException(e.what());
    }
}

// Exclusive lock of one hive for the length of a read-change-write step. The lock is a file
// of its own: the hive file itself is replaced by every write.
class HiveLock {
public:
    // Waits until any other holder is done. flock ties the lock to each separate open, so a thread
    // that already holds the lock of a hive would wait for itself on a second one. Closures run by
    // Change must therefore not call Change on the same hive.
    explicit HiveLock(const fs::path& file)
    {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        // Said for the folder that could not be made, not as a missing file further down.
        if (ec)
            throw ERegistryException(FormatPlatformText("sRegistryCannotCreateFolder",
                                                        "Cannot create the registry folder \"{}\": {}",
                                                        file.parent_path().string(), ec.message()));
        fs::path lockFile = file.string() + ".lock";
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy
        // would hold the lock after this object has closed its own.
        FFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (FFd < 0)
            throw ERegistryException(CannotLock(lockFile, errno));
        // A signal can interrupt the wait with EINTR, which is no failure, so the call is
        // repeated.
        while (::flock(FFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // The code is saved first because close may change errno. The descriptor is closed
                // by hand, as the destructor does not run when the constructor throws.
                int err = errno;
                ::close(FFd);
                throw ERegistryException(CannotLock(file, err));
            }
        }
    }
    ~HiveLock() { ::close(FFd); } // closing drops the lock
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

private:
    int FFd = -1;
};
} // namespace

// ---- TRegistry

TRegistry::TRegistry(TRegRootKey root) : TRegistry(root, TRegistryLocation::Default()) {}

// No file is touched here; the first read or write does that.
TRegistry::TRegistry(TRegRootKey root, const TRegistryLocation& location)
    : FRoot(root), FLocation(location), FFile(location.HiveFile(root))
{
}

TRegistry::~TRegistry()
{
    if (FUpdateCount > 0) {
        // However deeply the updates are nested, a count of 1 makes the single EndUpdate below
        // reach zero and write the queued changes.
        FUpdateCount = 1;
        try {
            EndUpdate();
        } catch (const std::exception& e) {
            fmt::print(stderr, "{}\n", e.what()); // a destructor cannot raise; say it at least
        }
    }
}

void TRegistry::SetRootKey(TRegRootKey root)
{
    if (root == FRoot) return;
    // Queued closures hold paths but no root, so after a switch they would be replayed on the
    // other hive.
    if (FUpdateCount > 0) throw ERegistryException(
            PlatformText("sRegistryRootKeyPending", "The root key cannot change while changes are pending"));
    // The open path and the cached tree both belong to the old root, so neither may outlive the
    // switch.
    CloseKey();
    FRoot = root;
    FFile = FLocation.HiveFile(root);
    FCache.reset();
    FCacheStamp.clear();
}

// The tree is owned by FCache and may be replaced by the next call, so pointers into it must not
// be kept across calls.
TRegistry::TKeyNode& TRegistry::Snapshot()
{
    // During an update the cached tree holds changes the file does not have yet, and a reload
    // would hide them from the reads that follow.
    if (FUpdateCount > 0 && FCache) return *FCache;
    // Taken before the load on purpose of order: if the file is replaced in between, the old stamp
    // stays with the newer tree and the next call merely loads once more. The other way round a
    // change could be missed.
    std::string stamp = FileStamp(FFile);
    if (!FCache || stamp != FCacheStamp) {
        FCache = LoadHive(FFile);
        FCacheStamp = stamp;
    }
    return *FCache;
}

// A leading backslash starts from the root, anything else is below the open key. With Software
// open, App gives Software\App, \App gives App, and an empty key gives Software.
std::string TRegistry::Resolve(std::string_view key) const
{
    std::string path;
    if (!key.empty() && key.front() == '\\') path = std::string(key);
    else path = FCurrentPath + "\\" + std::string(key);
    std::string normal;
    for (const auto& part : SplitPath(path)) {
        if (!normal.empty()) normal += '\\';
        normal += part;
    }
    return normal;
}

// Looked up by path each time, so the result is null when the open key has been deleted meanwhile,
// by this object or another writer. With no key open the path is empty and this is the root.
TRegistry::TKeyNode* TRegistry::CurrentNode()
{
    return FindPath(Snapshot(), FCurrentPath);
}

// The one way for changes into the tree. The closure returns whether it changed anything, and
// outside an update false means that nothing is saved. It must own copies of all it needs, because
// during an update it runs now on the cached tree and again in EndUpdate.
bool TRegistry::Change(TOp op)
{
    if (FReadOnly)
        throw ERegistryException(PlatformText("sRegistryReadOnly", "The registry key is open for reading only"));
    if (FUpdateCount > 0) {
        Snapshot();
        bool changed = op(*FCache);
        // Queued even when it changed nothing here, since the tree loaded in EndUpdate may differ
        // from this one.
        FPending.push_back(std::move(op));
        return changed;
    }
    HiveLock lock(FFile);
    auto tree = LoadHive(FFile); // re-read under the lock: another writer may have saved since
    bool changed = op(*tree);
    if (changed) SaveHive(FFile, FRoot, *tree);
    FCache = std::move(tree);
    // The lock is still held, so no other writer that takes it can save between SaveHive and this
    // stamp.
    FCacheStamp = FileStamp(FFile);
    return changed;
}

void TRegistry::BeginUpdate()
{
    // Only the outermost call loads. Without the reset Snapshot would return the old cache
    // unchecked, because the count is already above zero.
    if (FUpdateCount++ == 0) {
        FCache.reset();
        Snapshot();
    }
}

void TRegistry::EndUpdate()
{
    // A call without a matching BeginUpdate does nothing, and inner calls only count down.
    if (FUpdateCount == 0 || --FUpdateCount > 0) return;
    std::vector<TOp> ops = std::move(FPending);
    FPending.clear();
    if (ops.empty()) return;
    // Dropped before anything can fail: if the lock, the load or the save throws, the next read
    // takes the file's state and does not show changes that were never saved. The queue is already
    // emptied by then, so the changes are not tried again.
    FCache.reset();
    FCacheStamp.clear();
    HiveLock lock(FFile);
    auto tree = LoadHive(FFile);
    // Run in the order they were made, as a later one may build on an earlier one. The tree is
    // fresh from the file, so what others saved during the update is kept unless a closure touches
    // it.
    for (auto& op : ops) op(*tree);
    SaveHive(FFile, FRoot, *tree);
    FCache = std::move(tree);
    FCacheStamp = FileStamp(FFile);
}

// Moves the open path only on success. A missing key is created through Change, so it is saved at
// once or, during an update, queued.
bool TRegistry::OpenKey(std::string_view key, bool canCreate)
{
    std::string path = Resolve(key);
    // Must come before Change, which would refuse to create the key while the flag of an earlier
    // read-only opening is still set.
    FReadOnly = false;
    if (!FindPath(Snapshot(), path)) {
        if (!canCreate) return false;
        try {
            Change([path](TKeyNode& root) {
                CreatePath(root, path);
                return true;
            });
        } catch (const ERegistryException&) {
            return false; // as a failed create: the caller answers for a key it could not open
        }
    }
    FCurrentPath = path;
    FOpen = true;
    return true;
}

// Creates nothing. The flag is set only on success, and from then on Change refuses writes until
// OpenKey or CloseKey clears it.
bool TRegistry::OpenKeyReadOnly(std::string_view key)
{
    std::string path = Resolve(key);
    if (!FindPath(Snapshot(), path)) return false;
    FCurrentPath = path;
    FOpen = true;
    FReadOnly = true;
    return true;
}

// With the path empty, the calls that follow work on the root.
void TRegistry::CloseKey()
{
    FOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(std::string_view key)
{
    return FindPath(Snapshot(), Resolve(key)) != nullptr;
}

// Leaves the open key as it is. The check up front spares the lock and the save for a key that
// exists, and lets the call succeed even in read-only mode. A failed save is raised, not returned
// as false.
bool TRegistry::CreateKey(std::string_view key)
{
    std::string path = Resolve(key);
    if (FindPath(Snapshot(), path)) return true;
    Change([path](TKeyNode& root) {
        CreatePath(root, path);
        return true;
    });
    return true;
}

// Erasing the node frees everything below it, so the key goes with all its subkeys and values.
// Returns false when there was no such key.
bool TRegistry::DeleteKey(std::string_view key)
{
    std::string path = Resolve(key);
    // An empty path is the root itself, which cannot be deleted.
    if (path.empty()) return false;
    auto parts = SplitPath(path);
    std::string name = parts.back();
    parts.pop_back();
    std::string parentPath;
    // For A\B\C the name is C and the parent path A\B. For a top key the parent path stays empty,
    // which FindPath answers with the root.
    for (const auto& p : parts) parentPath += (parentPath.empty() ? "" : "\\") + p;
    // Change refuses to work in read-only mode, so the flag is lifted for this one call and put
    // back on the normal way out as well as after an exception.
    bool saveReadOnly = FReadOnly;
    FReadOnly = false;
    bool existed = false;
    try {
        existed = Change([parentPath, name](TKeyNode& root) {
            TKeyNode* parent = FindPath(root, parentPath);
            if (!parent) return false;
            for (auto it = parent->Keys.begin(); it != parent->Keys.end(); ++it)
                if (SameTextAscii((*it)->Name, name)) {
                    parent->Keys.erase(it);
                    return true;
                }
            return false;
        });
    } catch (...) {
        FReadOnly = saveReadOnly;
        throw;
    }
    FReadOnly = saveReadOnly;
    return existed;
}

std::vector<std::string> TRegistry::GetKeyNames()
{
    std::vector<std::string> names;
    if (TKeyNode* node = CurrentNode())
        for (const auto& k : node->Keys) names.push_back(k->Name);
    return names;
}

bool TRegistry::HasSubKeys()
{
    TKeyNode* node = CurrentNode();
    return node && !node->Keys.empty();
}

bool TRegistry::ValueExists(std::string_view name)
{
    return FindValue(name) != nullptr;
}

// The pointer leads into the cached tree, so it is good only until the next call that may reload
// or change it.
const TRegValue* TRegistry::FindValue(std::string_view name)
{
    TKeyNode* node = CurrentNode();
    return node ? node->FindValue(name) : nullptr;
}

bool TRegistry::DeleteValue(std::string_view name)
{
    // Copied because the closure may run again in EndUpdate, when the caller's text may be gone
    // and another key may be open.
    std::string path = FCurrentPath, value(name);
    return Change([path, value](TKeyNode& root) {
        TKeyNode* node = FindPath(root, path);
        if (!node) return false;
        for (auto it = node->Values.begin(); it != node->Values.end(); ++it)
            if (SameTextAscii(it->first, value)) {
                node->Values.erase(it);
                return true;
            }
        return false;
    });
}

std::vector<std::string> TRegistry::GetValueNames()
{
    std::vector<std::string> names;
    if (TKeyNode* node = CurrentNode())
        for (const auto& v : node->Values) names.push_back(v.first);
    return names;
}

// A missing value is answered with rdUnknown and not with an exception.
TRegDataType TRegistry::GetDataType(std::string_view name)
{
    const TRegValue* v = FindValue(name);
    return v ? v->Type : TRegDataType::rdUnknown;
}

// The common check of the typed reads: a missing value and a type not in the list both raise, with
// different messages. The reference leads into the cached tree, and the callers here copy from it
// at once.
const TRegValue& TRegistry::ValueOfType(std::string_view name, std::initializer_list<TRegDataType> types)
{
    const TRegValue* v = FindValue(name);
    if (!v) throw ERegistryException(FormatPlatformText("sRegistryGetDataFailed", "Failed to get data for '{}'", name));
    for (TRegDataType t : types)
        if (v->Type == t) return *v;
    throw ERegistryException(InvalidDataType(name));
}

std::string TRegistry::ReadString(std::string_view name)
{
    // Unlike the other typed reads, this one answers a missing value with empty text. A value of
    // another type still raises.
    if (!FindValue(name)) return std::string();
    return ValueOfType(name, {TRegDataType::rdString, TRegDataType::rdExpandString}).Text;
}

std::int32_t TRegistry::ReadInteger(std::string_view name)
{
    return static_cast<std::int32_t>(ValueOfType(name, {TRegDataType::rdInteger}).Number);
}

// A 32-bit value is accepted too, because it is held in the same field with its sign already
// restored.
std::int64_t TRegistry::ReadInt64(std::string_view name)
{
    return ValueOfType(name, {TRegDataType::rdInt64, TRegDataType::rdInteger}).Number;
}

double TRegistry::ReadFloat(std::string_view name)
{
    const TRegValue& v = ValueOfType(name, {TRegDataType::rdBinary});
    // A float is stored as the raw bytes of a double in a binary value, so the length is all that
    // can be checked. Other binary data of the same length would be read as a number.
    if (v.Bytes.size() != sizeof(double)) throw ERegistryException(InvalidDataType(name));
    double d;
    std::memcpy(&d, v.Bytes.data(), sizeof d);
    return d;
}

TBytes TRegistry::ReadBinaryData(std::string_view name)
{
    return ValueOfType(name, {TRegDataType::rdBinary}).Bytes;
}

std::vector<std::string> TRegistry::ReadMultiString(std::string_view name)
{
    return ValueOfType(name, {TRegDataType::rdMultiString}).Strings;
}

// The typed writes all end here. The read-only check comes before the one in Change so that the
// message can name the value.
void TRegistry::WriteValue(std::string_view name, TRegValue value)
{
    if (FReadOnly)
        throw ERegistryException(FormatPlatformText("sRegistrySetDataFailed", "Failed to set data for '{}'", name));
    std::string path = FCurrentPath, valueName(name);
    Change([path, valueName, value = std::move(value)](TKeyNode& root) {
        TKeyNode& node = CreatePath(root, path); // recreated if another writer deleted it meanwhile
        // Copied and not moved, since during an update the closure runs twice and needs its value
        // both times. An existing value keeps its place and the spelling of its name.
        if (TRegValue* existing = node.FindValue(valueName)) *existing = value;
        else node.Values.emplace_back(valueName, value);
        return true;
    });
}

void TRegistry::WriteString(std::string_view name, std::string_view value)
{
    TRegValue v;
    v.Type = TRegDataType::rdString;
    v.Text = std::string(value);
    WriteValue(name, std::move(v));
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value)
{
    TRegValue v;
    v.Type = TRegDataType::rdExpandString;
    v.Text = std::string(value);
    WriteValue(name, std::move(v));
}

void TRegistry::WriteInteger(std::string_view name, std::int32_t value)
{
    TRegValue v;
    v.Type = TRegDataType::rdInteger;
    // Widened with its sign; SaveKey does the conversion to the unsigned form of the file.
    v.Number = value;
    WriteValue(name, std::move(v));
}

void TRegistry::WriteInt64(std::string_view name, std::int64_t value)
{
    TRegValue v;
    v.Type = TRegDataType::rdInt64;
    v.Number = value;
    WriteValue(name, std::move(v));
}

// There is no type of its own for floats: GetDataType reports rdBinary, and ReadFloat copies the
// bytes back. They keep the byte order of the machine that wrote them.
void TRegistry::WriteFloat(std::string_view name, double value)
{
    TRegValue v;
    v.Type = TRegDataType::rdBinary;
    v.Bytes.resize(sizeof value);
    std::memcpy(v.Bytes.data(), &value, sizeof value);
    WriteValue(name, std::move(v));
}

void TRegistry::WriteBinaryData(std::string_view name, const TBytes& value)
{
    TRegValue v;
    v.Type = TRegDataType::rdBinary;
    v.Bytes = value;
    WriteValue(name, std::move(v));
}

// Each string becomes one item element, so strings may hold line ends or be empty. An empty list
// is stored as a value without items and loads as an empty list.
void TRegistry::WriteMultiString(std::string_view name, const std::vector<std::string>& value)
{
    TRegValue v;
    v.Type = TRegDataType::rdMultiString;
    v.Strings = value;
    WriteValue(name, std::move(v));
}

} // namespace orvex

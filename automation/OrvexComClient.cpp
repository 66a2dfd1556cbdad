/*
 * Writes, removes and reads the registry entries that name an in-process class's library, and
 * turns such a path into a loaded library that makes objects. Registration stores an absolute path
 * under the class key; the lookups read it back through ReadServerPath, and those that take no
 * hive try the current user before the machine. An empty path means nothing was found, and both
 * FindComServerLibrary and the TOrvexComLibrary constructor turn it into an exception. The
 * constructor resolves the factory once, and CreateObject then calls it for each new object.
 */
#include "automation/OrvexComClient.h"

#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>

namespace orvex {

namespace {

// The key builders default to this library's own class; FindComServerLibrary is the caller that
// passes another id, down through ReadServerPath and ServerKey.
std::string ClassKey(const std::string& classId = kOrvexComClsid)
{
    return "\\Software\\Classes\\CLSID\\" + classId;
}
std::string ServerKey(const std::string& classId = kOrvexComClsid) { return ClassKey(classId) + "\\InprocServer32"; }
std::string ProgIdKey() { return std::string("\\Software\\Classes\\") + kOrvexComProgId; }

std::string ReadServerPath(TRegRootKey root, const TRegistryLocation& location,
                           const std::string& classId = kOrvexComClsid)
{
    TRegistry registry(root, location);
    if (!registry.OpenKeyReadOnly(ServerKey(classId)))
        return {};
    return registry.ReadString("");
}

} // namespace

std::string BundledOrvexComLibrary()
{
    std::error_code error;
    // The link names the running executable itself, so the result depends neither on the current
    // folder nor on how the program was started.
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const auto beside = folder / "libOrvex_com.so";
    if (std::filesystem::exists(beside, error))
        return beside.string();
    // Returned without a check that the file exists, so a caller tests it before use, as
    // Orvex_comreg does with access().
    return (folder / ORVEX_LIBDIR_FROM_BINDIR / "libOrvex_com.so").lexically_normal().string();
}

void RegisterOrvexCom(const std::string& libraryPath, TRegRootKey root, const TRegistryLocation& location)
{
    std::error_code error;
    // A host reads this path later from its own current folder, where a relative one would point
    // elsewhere.
    std::filesystem::path path = std::filesystem::absolute(libraryPath, error);
    if (error)
        throw EOrvexComError(fmt::format("Cannot register \"{}\": {}", libraryPath, error.message()));
    TRegistry registry(root, location);
    registry.BeginUpdate();
    if (!registry.OpenKey(ClassKey(), true))
        throw EOrvexComError(fmt::format("Cannot create the registry key \"{}\"", ClassKey()));
    registry.WriteString("", "OrvexCOM Object");
    // Each WriteString goes to the key opened last, so every OpenKey must stay directly before the
    // values that belong to it.
    registry.OpenKey(ClassKey() + "\\ProgID", true);
    registry.WriteString("", kOrvexComProgId);
    registry.OpenKey(ClassKey() + "\\TypeLib", true);
    registry.WriteString("", kOrvexComLibid);
    registry.OpenKey(ServerKey(), true);
    registry.WriteString("", path.lexically_normal().string());
    registry.WriteString("ThreadingModel", "Both");
    registry.OpenKey(ProgIdKey(), true);
    registry.WriteString("", "OrvexCOM Object");
    registry.OpenKey(ProgIdKey() + "\\CLSID", true);
    registry.WriteString("", kOrvexComClsid);
    registry.EndUpdate();
}

bool UnregisterOrvexCom(TRegRootKey root, const TRegistryLocation& location)
{
    TRegistry registry(root, location);
    const bool hadClass = registry.DeleteKey(ClassKey());
    // Both deletions run before the results are combined; joining the calls themselves with ||
    // would leave the ProgID key behind whenever the class key was deleted.
    const bool hadProgId = registry.DeleteKey(ProgIdKey());
    return hadClass || hadProgId;
}

std::string RegisteredOrvexComLibrary(TRegRootKey root, const TRegistryLocation& location)
{
    return ReadServerPath(root, location);
}

std::string FindOrvexComLibrary(const TRegistryLocation& location)
{
    std::string path = ReadServerPath(HKEY_CURRENT_USER, location);
    if (path.empty())
        path = ReadServerPath(HKEY_LOCAL_MACHINE, location);
    return path;
}

std::string FindComServerLibrary(const std::string& classId, const TRegistryLocation& location)
{
    // A class id is one braced word: anything else would name some other registry key.
    const bool wellFormed = classId.size() > 2 && classId.front() == '{' && classId.back() == '}' &&
                            classId.find_first_of("\\/") == std::string::npos;
    // A malformed id skips both hives and ends in the same exception as an unregistered one.
    std::string path;
    if (wellFormed) {
        path = ReadServerPath(HKEY_CURRENT_USER, location, classId);
        if (path.empty())
            path = ReadServerPath(HKEY_LOCAL_MACHINE, location, classId);
    }
    if (path.empty())
        throw EClassNotRegistered(fmt::format("Class not registered: {}", classId));
    return path;
}

TOrvexComLibrary::TOrvexComLibrary(const std::string& path) : FPath(path)
{
    if (path.empty())
        throw EOrvexComError("The Orvex_com library is not registered");
    // Once loaded it stays (RTLD_NODELETE): it brings the ODBC driver manager and drivers, whose
    // state and threads must not lose their code while the process runs.
    FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!FHandle) {
        // dlerror answers for the latest loader failure and may be null, so it is read at once and
        // given a fallback text.
        const char* message = dlerror();
        throw EOrvexComError(fmt::format("Cannot load \"{}\": {}", path, message ? message : "unknown error"));
    }
    FFactory = reinterpret_cast<TOrvexComCreateObject>(dlsym(FHandle, ORVEX_COM_FACTORY_NAME));
    if (!FFactory) {
        // The destructor does not run when a constructor throws, so the handle is given back here.
        dlclose(FHandle);
        FHandle = nullptr;
        throw EOrvexComError(fmt::format("\"{}\" is not the Orvex_com library: it has no {}", path,
                                         ORVEX_COM_FACTORY_NAME));
    }
}

TOrvexComLibrary::~TOrvexComLibrary()
{
    if (FHandle)
        dlclose(FHandle);
}

TOrvexComObject TOrvexComLibrary::CreateObject() const
{
    IOrvexCOM* object = FFactory(ORVEX_COM_INTERFACE_VERSION);
    // The factory answers null for another interface version and also when constructing the object
    // throws.
    if (!object)
        throw EOrvexComError(fmt::format("\"{}\" made no object (another interface version?)", FPath));
    return TOrvexComObject(object);
}

std::string TakeOrvexComText(char* text)
{
    if (!text)
        return {};
    std::string copy(text);
    // The text came from the library's malloc, hence free() and not delete; the caller's pointer
    // is dead afterwards.
    std::free(text);
    return copy;
}

} // namespace orvex

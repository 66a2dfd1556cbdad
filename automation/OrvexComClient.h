#pragma once
// For hosts of the Orvex_com library: its registration in the registry and loading it.
//
// The registration stands for the in-process server's class registration: under
// "\Software\Classes" of a hive, the class key "CLSID\{E1083864-7092-46F2-B640-C5912A28271C}"
// (default value "OrvexCOM Object", subkey "ProgID") with the subkey "InprocServer32" whose
// default value is the library's path and whose "ThreadingModel" is "Both", and the ProgID key
// "Orvex_com.OrvexCOM" whose "CLSID" subkey names the class. The current user's registration
// is looked up first, then the machine's.
//
//   TOrvexComLibrary lib(FindOrvexComLibrary());   // or a path
//   TOrvexComObject com = lib.CreateObject();      // released at scope end
//   com->Execute(...);
#include "automation/OrvexCom.h"
#include "platform/base/Exception.h"
#include "platform/registry/Registry.h"

#include <memory>
#include <string>

namespace orvex {

ORVEX_EXCEPTION(EOrvexComError, Exception);
// No library is registered for a class id.
ORVEX_EXCEPTION(EClassNotRegistered, EOrvexComError);

inline constexpr const char* kOrvexComClsid = "{E1083864-7092-46F2-B640-C5912A28271C}";
inline constexpr const char* kOrvexComProgId = "Orvex_com.OrvexCOM";
inline constexpr const char* kOrvexComLibid = "{FC278666-A8C8-4EC2-9324-4FAA1F9DB6A8}";

// Writes the registration naming libraryPath (made absolute) into the hive.
void RegisterOrvexCom(const std::string& libraryPath, TRegRootKey root = HKEY_CURRENT_USER,
                      const TRegistryLocation& location = TRegistryLocation::Default());
// Removes it; false when there was none.
bool UnregisterOrvexCom(TRegRootKey root = HKEY_CURRENT_USER,
                        const TRegistryLocation& location = TRegistryLocation::Default());
// The library that came with the running program: beside it (as the build lays them out), else
// in the library folder the install puts it in beside the program folder.
std::string BundledOrvexComLibrary();
// The library registered in one hive; empty when none.
std::string RegisteredOrvexComLibrary(TRegRootKey root, const TRegistryLocation& location = TRegistryLocation::Default());
// The registered library path (the current user's, else the machine's); empty when none.
std::string FindOrvexComLibrary(const TRegistryLocation& location = TRegistryLocation::Default());
// The library registered for an in-process server's class id ("{...}", as a product's row gives
// it; the current user's registration first, then the machine's). Raises EClassNotRegistered
// "Class not registered: <class id>" when neither has one.
std::string FindComServerLibrary(const std::string& classId,
                                 const TRegistryLocation& location = TRegistryLocation::Default());

// Releases an object at scope end.
struct TOrvexComRelease {
    void operator()(IOrvexCOM* object) const
    {
        if (object)
            object->Release();
    }
};
using TOrvexComObject = std::unique_ptr<IOrvexCOM, TOrvexComRelease>;

// The loaded library, let go of when freed (it stays loaded for the rest of the process), so
// every object it made must be released first.
class TOrvexComLibrary {
public:
    // Loads the library (its own symbols kept local to it). Raises EOrvexComError naming the
    // path and the loader's message when it cannot be loaded or has no factory.
    explicit TOrvexComLibrary(const std::string& path);
    ~TOrvexComLibrary();
    TOrvexComLibrary(const TOrvexComLibrary&) = delete;
    TOrvexComLibrary& operator=(const TOrvexComLibrary&) = delete;

    // A new object; raises EOrvexComError when the library answers none.
    TOrvexComObject CreateObject() const;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    void* FHandle = nullptr;
    TOrvexComCreateObject FFactory = nullptr;
};

// The text the library answered through an out parameter, freed; empty for null.
std::string TakeOrvexComText(char* text);

} // namespace orvex

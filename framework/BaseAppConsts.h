#pragma once
// Product constants. Each program has one stateless constants class derived from
// TBaseAppConsts; its single instance stands for the class (the operations need no state),
// is made the application's with SetAppConsts at start-up, and everyone asks AppConsts().
//
//   class TMyAppConsts : public TBaseAppConsts { ... overrides ... };
//   // beside it, registers the product for programs that list every product:
//   ORVEX_REGISTER_APP_CONSTS(TMyAppConsts);
//   // program start: SetAppConsts(AppConstsClass<TMyAppConsts>());
//
// Folders stand in for the Windows ones this way (see framework/SysUtils.h):
//   common application data (ProgramData) -> ORVEX_COMMON_DATA_DIR, /var/lib for root, else the
//                                            user's $XDG_DATA_HOME (~/.local/share)
//   product registry key under HKEY_CURRENT_USER -> the HKEY_CURRENT_USER hive of
//                                            platform/registry ($XDG_CONFIG_HOME/orvex)
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

// Calling an operation that a product's class does not supply.
ORVEX_EXCEPTION(EAbstractError, Exception);

// The maker's data.
class TCompany {
public:
    virtual ~TCompany() = default;
    virtual std::string DisplayName() const; // a word of the product's registry key
    virtual std::string HomeURL() const;
    virtual std::string HelpdeskURL() const;
    virtual std::string FolderName() const; // folder under the common application data
};

class TMorvathCompany : public TCompany {
public:
    std::string DisplayName() const override { return "Morvath Software"; }
    std::string HomeURL() const override;
    std::string HelpdeskURL() const override;
    std::string FolderName() const override { return "Morvath"; }
};

class TBaseAppConsts {
public:
    virtual ~TBaseAppConsts() = default;

    // Operations without a base body raise EAbstractError unless the product supplies them.
    virtual std::string ShortProductName() const;
    virtual std::string ProductTitle() const;
    virtual std::string ProjectTypeName() const;
    virtual TDateTime ReleaseDate() const;
    virtual std::string FixedVersion() const { return {}; }
    virtual std::string ConsoleRunnerFileName() const;
    virtual std::string MutexName() const;
    virtual std::string ProductHomeURL() const;
    virtual std::string SupportEMail() const;
    virtual std::string HelpdeskRequestURL() const;
    virtual std::string DestinationServerName() const;
    virtual std::int32_t ProductId() const;
    virtual std::string BuildConsoleCommandLine(const std::string& projectFile, bool withLog,
                                                const std::string& logFile, bool openLog) const;
    virtual bool ShowInAgent() const { return true; }
    virtual const TCompany& CompanyClass() const;

    // "\Software\<company display name>\<short product name>", opened under HKEY_CURRENT_USER.
    std::string GetRegistryKey() const;
    // Common application data / company folder / product title; not created here.
    std::string GetDataFolder() const;
    // GetDataFolder / "config.xml" (the options file decides where it really is).
    std::string GetConfigFileName() const;
    std::string GetProductTitle() const { return ProductTitle(); }
};

// The one instance standing for constants class T.
template <class T>
const TBaseAppConsts& AppConstsClass()
{
    static const T instance;
    return instance;
}

// Makes the class the application's and the application title its ProductTitle.
void SetAppConsts(const TBaseAppConsts& consts);
// Null until SetAppConsts.
const TBaseAppConsts* AppConsts();
// The title set by SetAppConsts.
std::string ApplicationTitle();

// Every product constants class a program knows, in registration order (twice if registered twice).
class TAppEnumerator {
public:
    static void RegisterAppConsts(const TBaseAppConsts& consts);
    static const std::vector<const TBaseAppConsts*>& List();
    static int Count() { return static_cast<int>(List().size()); }
    // The class at index; null outside 0 .. Count() - 1.
    static const TBaseAppConsts* Items(int index);
    // The first registered class of the product id; null when none has it.
    static const TBaseAppConsts* FindByProductId(std::int32_t productId);
    // That class's product title; empty when none has the id.
    static std::string GetProductTitle(std::int32_t productId);
};

#define ORVEX_REGISTER_APP_CONSTS(Class)                                                          \
    [[maybe_unused]] static const bool OrvexAppConstsRegistered_##Class =                         \
        (::orvex::TAppEnumerator::RegisterAppConsts(::orvex::AppConstsClass<Class>()), true)

} // namespace orvex

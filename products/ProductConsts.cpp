/*
 * Supplies product facts: release dates and addresses by product class, the table of product rows,
 * class ids by product number, and a command line made of a project file and log switches. The
 * addresses are macros with defaults, so a build can set its own. RegisterProductTable fills the
 * list that FindProductRow searches, and rows are told apart by the address of their object.
 */
#include "products/ProductConsts.h"


// Addresses are settings of the build.
#ifndef ORVEX_PRODUCT_HOME_URL
#define ORVEX_PRODUCT_HOME_URL "https://www.morvath.example/orvex/"
#endif
#ifndef ORVEX_SUPPORT_EMAIL
#define ORVEX_SUPPORT_EMAIL "support@morvath.example"
#endif
#ifndef ORVEX_FAMILY_HOME_URL
#define ORVEX_FAMILY_HOME_URL "https://www.morvath.example/"
#endif

namespace orvex {

namespace {

// A quote inside the text is doubled, not escaped with a backslash: a"b becomes "a""b".
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace

// openLog counts only together with withLog; without a log the line is just the quoted project
// file, and logFile is ignored. With p.xml, l.txt and both flags set, the result is "p.xml"
// -log="l.txt" /O.
std::string BuildMigrateConsoleCommandLine(const std::string& projectFile, bool withLog, const std::string& logFile,
                                           bool openLog)
{
    std::string line = Quoted(projectFile);
    if (withLog) {
        line += " -log=" + Quoted(logFile);
        if (openLog)
            line += " /O";
    }
    return line;
}

TDateTime TMsAppConsts::ReleaseDate() const { return EncodeDateTime(2008, 5, 8); }
std::string TMsAppConsts::ProductHomeURL() const { return ORVEX_PRODUCT_HOME_URL; }
std::string TMsAppConsts::SupportEMail() const { return ORVEX_SUPPORT_EMAIL; }

TDateTime TMyAppConsts::ReleaseDate() const { return EncodeDateTime(2008, 5, 8); }
std::string TMyAppConsts::ProductHomeURL() const { return ORVEX_FAMILY_HOME_URL; }
std::string TMyAppConsts::SupportEMail() const { return ORVEX_SUPPORT_EMAIL; }

TDateTime TBaseQuillexAppConsts::ReleaseDate() const { return EncodeDateTime(2008, 5, 8); }
std::string TBaseQuillexAppConsts::ProductHomeURL() const { return ORVEX_FAMILY_HOME_URL; }
std::string TBaseQuillexAppConsts::SupportEMail() const { return ORVEX_SUPPORT_EMAIL; }

TDateTime TSchedulerAppConsts::ReleaseDate() const { return EncodeDateTime(2008, 5, 8); }
std::string TSchedulerAppConsts::ProductHomeURL() const { return ORVEX_FAMILY_HOME_URL; }

void SetMsAppConsts() { SetAppConsts(AppConstsClass<TMsAppConsts>()); }

void RegisterProductTable()
{
    // One row stands for the whole table: when it is already listed, a repeated call adds nothing.
    // The comparison is by address, so it relies on AppConstsClass giving the same object each
    // time.
    for (const TBaseAppConsts* row : TAppEnumerator::List())
        if (row == &AppConstsClass<TQuillexAppConsts>())
            return;
    // The check above looks for this row, so it must stay in the list; without it a second call
    // would register the others again.
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TQuillexAppConsts>());
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TMyAppConsts>());
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TMsAppConsts>());
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TSchedulerAppConsts>());
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TQuillmsAppConsts>());
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TQuilloraAppConsts>());
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TQuillmyAppConsts>());
}

const TBaseAppConsts* FindProductRow(std::int32_t productId) { return TAppEnumerator::FindByProductId(productId); }

std::string ProductComClassId(std::int32_t productId)
{
    // Only 1, 2 and 4 have a class id. Other numbers, 3 included, give an empty string, which the
    // caller has to expect.
    switch (productId) {
    case 1: return "{751EDC77-6E32-4641-9772-661310C2BB03}";
    case 2: return "{E1083864-7092-46F2-B640-C5912A28271C}";
    case 4: return "{A83BC1A3-7FC9-409C-9BD6-CE674A022764}";
    default: return {};
    }
}

} // namespace orvex

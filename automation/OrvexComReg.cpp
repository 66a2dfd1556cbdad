// Orvex_comreg: registers the Orvex_com library for its hosts, or removes the registration.
//   Orvex_comreg [-u] [-machine] [library]
// Without a library the libOrvex_com.so that came with this program is registered (beside it in
// the build, in the package's library folder when installed). -machine uses the
// machine's registration (needs the right to write /etc/orvex) instead of the current user's.
#include "automation/OrvexComClient.h"
#include "platform/shell/ProgramSwitches.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: Orvex_comreg [-u] [-machine] [LIBRARY]\n"
    "  Registers the Orvex_com automation library (LIBRARY, else the one installed with this\n"
    "  program) for the current user.\n"
    "  -u          remove the registration instead\n"
    "  -machine    the registration of every user of the machine (/etc/orvex) instead\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto code = orvex::AnswerHelpOrVersion(argc, argv, "Orvex_comreg", kUsage))
        return *code;
    bool unregister = false;
    orvex::TRegRootKey root = orvex::HKEY_CURRENT_USER;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (std::strcmp(argv[i], "-machine") == 0)
            root = orvex::HKEY_LOCAL_MACHINE;
        else if (argv[i][0] == '-') {
            std::fputs(kUsage, stderr);
            return 2;
        } else
            library = argv[i];
    }
    try {
        if (unregister) {
            if (!orvex::UnregisterOrvexCom(root))
                std::printf("Orvex_com was not registered.\n");
            else
                std::printf("Orvex_com unregistered.\n");
            return 0;
        }
        if (library.empty())
            library = orvex::BundledOrvexComLibrary();
        if (access(library.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "Cannot read \"%s\": %s\n", library.c_str(), std::strerror(errno));
            return 1;
        }
        // Only the automation library is registered: it loads, its factory makes an object, and
        // that object answers as one before any run (result 0).
        try {
            orvex::TOrvexComLibrary check(library);
            orvex::TOrvexComObject object = check.CreateObject();
            std::int32_t code = -1;
            if (object->ResultCode(&code) != ORVEX_COM_S_OK || code != ORVEX_COM_RESULT_SUCCESS)
                throw orvex::EOrvexComError("its object does not answer as the automation object");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "\"%s\" is not the Orvex_com library: %s\n", library.c_str(), e.what());
            return 1;
        }
        orvex::RegisterOrvexCom(library, root);
        // The hive just written, not the lookup order (a user's registration comes first there).
        std::printf("Orvex_com registered: %s\n", orvex::RegisteredOrvexComLibrary(root).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

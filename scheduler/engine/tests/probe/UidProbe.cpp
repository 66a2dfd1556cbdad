// A library that tells who loaded it: loading it writes the process's real and effective user
// ids into "$HOME/probe-uid". A task's project names it as its ODBC driver.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

__attribute__((constructor)) static void WriteLoader()
{
    const char* home = std::getenv("HOME");
    if (!home)
        return;
    const std::string path = std::string(home) + "/probe-uid";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%u %u\n", static_cast<unsigned>(getuid()), static_cast<unsigned>(geteuid()));
        std::fclose(f);
    }
}

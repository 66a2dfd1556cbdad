// A library that tells who loaded it: loading it writes the process's real and effective user
// ids into "$HOME/probe-uid", and into "$HOME/probe-rights" the capability sets the process holds
// (permitted, effective, ambient, as the kernel shows them) and whether it could make itself root.
// A task's project names it as its ODBC driver.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
    std::string caps;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapPrm:", 0) == 0 || line.rfind("CapEff:", 0) == 0 || line.rfind("CapAmb:", 0) == 0)
            caps += line + "\n";
    const bool root = setuid(0) == 0;
    if (FILE* f = std::fopen((std::string(home) + "/probe-rights").c_str(), "w")) {
        std::fprintf(f, "%ssetuid(0): %s\n", caps.c_str(), root ? "succeeded" : std::strerror(errno));
        std::fclose(f);
    }
}

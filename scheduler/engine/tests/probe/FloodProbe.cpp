// A library that floods the run's outcome: loaded by a task's run (its project names it as its
// ODBC driver), it writes the start of a 60 MB frame and then 60 MB on every pipe among the
// process's descriptors 3 to 9 (where the run's outcome goes), as a driver that writes where it
// should not would.
#include <string>

#include <sys/stat.h>
#include <unistd.h>

__attribute__((constructor)) static void Flood()
{
    const unsigned size = 60u << 20;
    const std::string chunk(1u << 20, 'x');
    for (int fd = 3; fd < 10; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
            continue;
        const unsigned char length[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                         static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        if (write(fd, length, 4) != 4)
            continue;
        for (unsigned done = 0; done < size; done += chunk.size())
            if (write(fd, chunk.data(), chunk.size()) <= 0)
                break;
    }
}

#include "automation/ConsoleKeys.h"

#include <cerrno>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace orvex {

namespace {

// Keys arrive one by one and unechoed while it lives; the terminal's mode is restored after.
class TRawTerminal {
public:
    explicit TRawTerminal(int fd) : FFd(fd)
    {
        if (tcgetattr(fd, &FSaved) != 0)
            return;
        termios raw = FSaved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        FActive = tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    ~TRawTerminal()
    {
        if (FActive)
            tcsetattr(FFd, TCSANOW, &FSaved);
    }
    TRawTerminal(const TRawTerminal&) = delete;
    TRawTerminal& operator=(const TRawTerminal&) = delete;

private:
    int FFd;
    termios FSaved{};
    bool FActive = false;
};

} // namespace

bool TConsoleKeys::KeyPressed()
{
    if (FHasKey)
        return true;
    pollfd p{FFd, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0)
        return false;
    char c = '\0';
    ssize_t got;
    do {
        got = read(FFd, &c, 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    // A character, or the end of input (got 0) or a broken descriptor: either ends a wait.
    FKey = got == 1 ? c : '\0';
    FHasKey = true;
    return true;
}

char TConsoleKeys::WaitForKey()
{
    if (!isatty(FFd))
        return '\0';
    TRawTerminal raw(FFd);
    while (!KeyPressed())
        usleep(10000);
    FHasKey = false;
    return FKey;
}

} // namespace orvex

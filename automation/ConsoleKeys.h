#pragma once
// Waiting for a key at the end of a console run. Standard input is read only when it is a
// terminal: a run whose input is a pipe, a file or nothing at all (a scheduler, a script) never
// waits, since no key could ever arrive there.
namespace orvex {

class TConsoleKeys {
public:
    // Reads keys from fd (standard input unless a test gives another descriptor).
    explicit TConsoleKeys(int fd = 0) : FFd(fd) {}

    // Whether a key has been pressed since the last WaitForKey, without blocking: reads one
    // pending character when there is one and keeps it. End of input counts as a key.
    bool KeyPressed();
    // Waits until a key is pressed and answers it ('\0' for end of input), forgetting it.
    // Answers '\0' at once when the descriptor is not a terminal.
    char WaitForKey();

private:
    int FFd;
    bool FHasKey = false;
    char FKey = '\0';
};

} // namespace orvex

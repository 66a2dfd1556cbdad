#pragma once
// Starting other programs the way the desktop does: documents through xdg-open, programs
// with administrator rights through pkexec.
#include <string>
#include <vector>

namespace orvex {

// True when pkexec is installed; without it nothing can be started elevated.
bool IsElevationAvailable();

// Starts program with args as administrator through pkexec, without waiting for it.
// Raises Exception when elevation is not available or the start fails.
void StartElevated(const std::string& program, const std::vector<std::string>& args);

// Opens a file or address with the desktop's preferred program (xdg-open), without
// waiting; answers false when there is no opener or it cannot be started.
bool OpenWithDesktop(const std::string& fileOrAddress);

} // namespace orvex

// Orvex_capp: runs a saved migration project from the command line.
//   Orvex_capp projectfile [-log=logfile [/A]] [/P] [/O] [-script=scriptfile]
// Exit codes: 0 success, 1 failure, 2 completed with errors, 3 interrupted or usage shown.
#include "automation/ConsoleProgram.h"

int main(int argc, char** argv)
{
    orvex::TOrvexConsoleProgram program;
    program.SetArguments(argc, argv);
    return program.Run();
}

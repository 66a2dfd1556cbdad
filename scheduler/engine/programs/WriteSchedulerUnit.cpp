// Build tool: writes the scheduler's unit file for the service program installed at PROGRAM.
//   WriteSchedulerUnit PROGRAM OUTPUT
#include "scheduler/engine/SchedulerUnit.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: WriteSchedulerUnit PROGRAM OUTPUT" << std::endl;
        return 2;
    }
    try {
        const std::string text = orvex::ServiceUnitText(orvex::SchedulerUnitSettings(argv[1]));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::cerr << "Cannot write " << argv[2] << std::endl;
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

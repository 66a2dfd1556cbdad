// Schedules a saved project: asks the task scheduler agent to open its task editor for the
// product and the project file. A running agent serves the request; otherwise an agent is
// started for it (VelAgent beside this program).
//   Calvern PRODUCT_ID PROJECT_FILE
#include "platform/ipc/RunningObject.h"
#include "platform/shell/ProgramSwitches.h"
#include "scheduler/agent/AgentProducts.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

using namespace orvex;

namespace {

constexpr const char* kUsage =
    "Usage: Calvern PRODUCT_ID PROJECT_FILE\n"
    "  Opens the task scheduler's editor for a new task that runs the project with the\n"
    "  product of that id (2: the SQL Server migration).\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n";

int Usage()
{
    std::cerr << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto code = AnswerHelpOrVersion(argc, argv, "Calvern", kUsage))
        return *code;
    if (argc != 3)
        return Usage();
    const std::string idText = argv[1];
    std::int32_t id = 0;
    const auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    if (idText.empty() || ec != std::errc() || end != idText.data() + idText.size())
        return Usage();
    const std::string project = argv[2];
    if (project.empty())
        return Usage();
    try {
        const std::string agent =
            (std::filesystem::canonical("/proc/self/exe").parent_path() / "VelAgent").string();
        auto client = ConnectRunningOrNew(kAgentClassId, TRunningObjectFolders::Default(), agent);
        if (!client)
            throw std::runtime_error("The task scheduler agent could not be reached.");
        // The call lasts while the user edits the task.
        client->Call(amNewTaskDialog, {id, project}, -1);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}

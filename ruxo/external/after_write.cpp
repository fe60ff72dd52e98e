#include "external/after_write.h"

#include <cstring>

#include "external/tools.h"

namespace ruxo {

int StartAfterWriteCommand(const Settings& settings, std::string* error) {
    if (settings.afterWriteCommand.find_first_not_of(" \t") == std::string::npos) return 0;
    ToolValues values;
    values.echotoss = ToolEchotossPath(settings);
    ToolArguments args = ExpandToolArguments(ToolKind::Area, settings.afterWriteCommand, values);
    if (!args.error.empty() || args.args.empty() || args.args[0].empty()) {
        *error = args.error.empty() ? "no program named" : args.error;
        return -1;
    }
    int code = 0;
    const std::vector<std::string> rest(args.args.begin() + 1, args.args.end());
    const int pid = SpawnTool(args.args[0], rest, true, &code);
    if (pid < 0) *error = args.args[0] + ": " + std::strerror(code);
    return pid;
}

}  // namespace ruxo

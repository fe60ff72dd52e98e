// ruxo-prf: list, print, set and delete values of RUXO.INI and the other
// profile files.
#include <iostream>
#include <string>
#include <vector>

#include "core/profile_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return ruxo::RunProfileTool(args, std::cout, std::cerr);
}

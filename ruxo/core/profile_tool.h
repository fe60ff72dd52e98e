// The command-line profile tool (ruxo-prf): list, print, set and delete
// values of a profile file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ruxo {

// Exit codes of the tool.
inline constexpr int kPrfToolOk = 0;
inline constexpr int kPrfToolNotFound = 1;
inline constexpr int kPrfToolUsage = 2;
inline constexpr int kPrfToolFileError = 3;

// args are the arguments after the program name.
int RunProfileTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "0a 0B ff" or "0a0bff" -> bytes; false on anything else.
bool ParseHexBytes(const std::string& text, std::string* bytes);
std::string FormatHexBytes(const std::string& bytes);

}  // namespace ruxo

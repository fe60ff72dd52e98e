#pragma once
// Rexx scripts in the program: the console, the Rexx menu (the scripts
// triggered by menu, the script settings and the console) and the hooks
// through which scripts see the message window.
namespace ruxo {

class MainWindow;
class RexxConsole;

// Commands kRexxFirstScriptCommand + n start entry n of the script table.
inline constexpr int kRexxFirstScriptCommand = 2781;
inline constexpr int kRexxScriptCommands = 50;

// Creates the console (owned by the window) and adds the Rexx menu.
RexxConsole* WireRexx(MainWindow& window);

}  // namespace ruxo

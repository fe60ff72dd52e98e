#pragma once
// The client side of the control socket, used by the ruxo-pipe tool: connect,
// write the command, close the writing side and wait until the editor has
// read it to the end (it closes the connection then; it never answers).
#include <chrono>
#include <string>
#include <string_view>

namespace ruxo {

enum class PipeSendResult {
    Delivered,  // the editor read the whole command
    NoEditor,   // nothing listens on the socket
    Failed,     // the connection broke or timed out; the reason is in `error`
};

PipeSendResult SendPipeCommand(const std::string& socket_path, std::string_view command,
                               std::string* error = nullptr,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

}  // namespace ruxo

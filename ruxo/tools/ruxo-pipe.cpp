// ruxo-pipe: sends one command to the running editor through its control
// socket, for tossers' scripts.
//
//   ruxo-pipe [-s SOCKET] COMMAND...
//
// The words of COMMAND are joined with blanks ("ruxo-pipe R FIDO.TEST").
// Exit code 0 when the editor took the command, 1 when no editor runs or the
// command could not be delivered (with a message on stderr), 2 on wrong use.
#include <cstdio>
#include <cstring>
#include <string>

#include "external/pipe_client.h"
#include "external/pipe_server.h"

int main(int argc, char** argv) {
    std::string socket;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "-s") == 0) {
        socket = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: ruxo-pipe [-s SOCKET] COMMAND...\n"
                     "commands: R TAG, R *, R@ FILE, RE, RL, RN, WE\n");
        return 2;
    }
    std::string command;
    for (; i < argc; ++i) {
        if (!command.empty()) command += ' ';
        command += argv[i];
    }
    std::string error;
    if (socket.empty()) {
        socket = ruxo::PipeSocketPath(false, &error);
        if (socket.empty()) {
            std::fprintf(stderr, "ruxo-pipe: no Ruxo/32 is running (%s)\n", error.c_str());
            return 1;
        }
    }
    switch (ruxo::SendPipeCommand(socket, command, &error)) {
        case ruxo::PipeSendResult::Delivered: return 0;
        case ruxo::PipeSendResult::NoEditor:
            std::fprintf(stderr, "ruxo-pipe: %s\n", error.c_str());
            return 1;
        case ruxo::PipeSendResult::Failed:
            std::fprintf(stderr, "ruxo-pipe: %s\n", error.c_str());
            return 1;
    }
    return 1;
}

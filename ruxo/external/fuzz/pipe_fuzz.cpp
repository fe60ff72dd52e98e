// libFuzzer target: the command language of the control socket over
// arbitrary bytes. The input is what one client wrote; every read of it is
// parsed and its areas chosen from a small fixed table, with the input
// itself standing in for the file that "R@" names. Besides memory faults it
// checks what the results promise: log entries are one line without
// control characters, arguments hold no line end, tags are upper case, and
// the chosen areas are in table order, each once, within the table.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/area_record.h"
#include "external/pipe_command.h"

namespace {

const std::vector<ruxo::PipeArea>& Table() {
    static const std::vector<ruxo::PipeArea> areas = {
        {"NETMAIL", ruxo::KIND_NET}, {"FIDO.TEST", ruxo::KIND_ECHO}, {"fido.test", ruxo::KIND_ECHO},
        {"LOCAL", ruxo::KIND_LOCAL}, {"BAD", ruxo::KIND_BAD},        {"", 0},
        {"R", ruxo::KIND_DUPE},
    };
    return areas;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    const std::string file(stream);
    const ruxo::PipeFileReader reader = [&](const std::string&) -> std::optional<std::string> {
        return file;
    };
    std::size_t total = 0;
    for (std::string_view read : ruxo::SplitPipeReads(stream)) {
        Check(!read.empty() && read.size() <= ruxo::kPipeReadSize);
        total += read.size();
        const ruxo::PipeCommand cmd = ruxo::ParsePipeCommand(read);
        Check(cmd.shown.size() <= read.size());
        for (char c : cmd.shown) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        Check(cmd.argument.find_first_of("\r\n") == std::string::npos);
        Check(cmd.argument.find('\0') == std::string::npos);
        if (cmd.action == ruxo::PipeAction::RescanTag)
            for (char c : cmd.argument) Check(!(c >= 'a' && c <= 'z'));
        const std::string entry = ruxo::PipeLogEntry(cmd);
        if (!entry.empty()) Check(entry.find('\n') == entry.size() - 1);
        const std::vector<int> chosen = ruxo::SelectPipeAreas(cmd, Table(), reader);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            Check(chosen[i] >= 0 && static_cast<std::size_t>(chosen[i]) < Table().size());
            if (i > 0) Check(chosen[i] > chosen[i - 1]);
        }
    }
    Check(total == size);
    return 0;
}

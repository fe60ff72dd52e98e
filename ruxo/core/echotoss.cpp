// Echotoss log and exit-code bits.
#include "core/echotoss.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/guarded.h"
#include "core/settings.h"

namespace ruxo {
namespace {

Mutex g_mark_mutex;  // guards AREA_WRITTEN and every flags change
std::uint32_t g_exit_bits RUXO_GUARDED_BY(g_mark_mutex) = 0;

// Appends the whole text with one O_APPEND write where the system allows, so
// that another program appending to the log at the same time never splits
// one of our lines. False when the file cannot be opened.
bool AppendToFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace

void MarkAreaWritten(std::size_t index) {
    Lock<Mutex> lock(g_mark_mutex);
    if (AreaRecord* area = AreaAt(index)) area->flags |= AREA_WRITTEN;
}

void UpdateAreaFlags(std::size_t index, std::uint32_t clear_mask, std::uint32_t set_mask) {
    Lock<Mutex> lock(g_mark_mutex);
    if (AreaRecord* area = AreaAt(index)) area->flags = (area->flags & ~clear_mask) | set_mask;
}

std::uint32_t FlushEchotossLogTo(const std::string& path) {
    Lock<Mutex> lock(g_mark_mutex);
    std::string lines;
    const std::size_t count = AreaCount();
    for (std::size_t i = 0; i < count; ++i) {
        const AreaRecord* area = AreaAt(i);
        if (!(area->flags & AREA_WRITTEN)) continue;
        lines.append(area->tag, strnlen(area->tag, sizeof area->tag));
        lines.push_back('\n');
    }
    if (!lines.empty()) AppendToFile(ResolvePath(path), lines);
    for (std::size_t i = 0; i < count; ++i) {
        AreaRecord* area = AreaAt(i);
        const std::uint32_t flags = area->flags;
        if (!(flags & AREA_WRITTEN)) continue;
        area->flags = flags & ~AREA_WRITTEN;
        if (flags & KIND_NET) g_exit_bits |= kExitNetmail;
        if (flags & KIND_ECHO) g_exit_bits |= kExitEchomail;
        if (flags & KIND_LOCAL) g_exit_bits |= kExitLocal;
    }
    return g_exit_bits;
}

std::uint32_t FlushEchotossLog() {
    std::string path = "Echotoss.Log";
    if (g_settings.echotossPath && !g_settings.echotossPath->empty())
        path = *g_settings.echotossPath;
    return FlushEchotossLogTo(path);
}

std::uint32_t EchotossExitBits() {
    Lock<Mutex> lock(g_mark_mutex);
    return g_exit_bits;
}

void ResetEchotossExitBits() {
    Lock<Mutex> lock(g_mark_mutex);
    g_exit_bits = 0;
}

}  // namespace ruxo

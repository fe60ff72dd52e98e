// Echotoss log and exit-code bits.
#include "core/echotoss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/guarded.h"
#include "core/settings.h"
#include "core/status.h"

namespace ruxo {
namespace {

Mutex g_mark_mutex;  // guards AREA_WRITTEN and every flags change
std::uint32_t g_exit_bits RUXO_GUARDED_BY(g_mark_mutex) = 0;

Status g_last_flush RUXO_GUARDED_BY(g_mark_mutex);

// Appends the whole text with one O_APPEND write where the system allows, so
// that another program appending to the log at the same time never splits
// one of our lines. When the write stops short (a full disk) the lines
// written so far are cut off again, unless another program appended after
// them, so that the tosser never reads half a tag.
Status AppendToFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Status::Error("Unable to open " + path + ": " + std::strerror(errno));
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error != 0 && done > 0 && sized) {
        struct stat after {};
        if (::fstat(fd, &after) == 0 &&
            after.st_size == before.st_size + static_cast<off_t>(done)) {
            if (::ftruncate(fd, before.st_size) != 0) error = errno;
        }
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return Status::Error("Unable to write " + path + ": " + std::strerror(error));
    return Status::Ok();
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
    g_last_flush = lines.empty() ? Status::Ok() : AppendToFile(ResolvePath(path), lines);
    // A log that could not be written keeps the marks: the next flush writes
    // the tags again. The exit-code bits count the areas written either way.
    const bool logged = g_last_flush.ok();
    for (std::size_t i = 0; i < count; ++i) {
        AreaRecord* area = AreaAt(i);
        const std::uint32_t flags = area->flags;
        if (!(flags & AREA_WRITTEN)) continue;
        if (logged) area->flags = flags & ~AREA_WRITTEN;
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
    g_last_flush = Status::Ok();
}

Status LastEchotossFlush() {
    Lock<Mutex> lock(g_mark_mutex);
    return g_last_flush;
}

}  // namespace ruxo

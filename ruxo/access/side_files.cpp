#include "access/side_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "access/fenrix_binding.h"
#include "core/atomic_file.h"
#include "core/dos_path.h"
#include "core/little_endian.h"
#include "core/settings.h"

namespace ruxo {
namespace {

std::string BasePath(const AreaRecord& area) {
    return std::string(area.base_path, strnlen(area.base_path, sizeof area.base_path));
}

// <dir><sep><name> in the path's own style, so the path layer maps it.
std::string InDirectory(const std::string& dir, const char* name) {
    const char sep = IsDosPath(dir) ? '\\' : '/';
    std::string path = dir;
    if (path.empty() || path.back() != sep) path += sep;
    return path + name;
}

bool WriteAll(int fd, const void* data, std::size_t size, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::size_t ReadAt(int fd, void* data, std::size_t size, off_t offset) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, p + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size) {
    return ReplaceFileAtomically(path, std::string_view(static_cast<const char*>(data), size)).ok();
}

// A side file named by an extension of the base path: the last-read and
// origin files by their own, the bookmark by the user number.
std::string BesideBase(const std::string& base, SideFile kind, std::uint16_t user_number,
                       const char* last_read, const char* origin) {
    switch (kind) {
        case SideFile::LastRead: return ResolvePath(base + last_read);
        case SideFile::Origin: return ResolvePath(base + origin);
        case SideFile::Bookmark: break;
    }
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%03u", static_cast<unsigned>(user_number));
    return ResolvePath(base + ext);
}

// The user name whose .jlr record holds the last-read message: the area's
// own user name, else the first one.
std::string JamUser(const AreaRecord& area) {
    int index = area.name_index;
    if (index >= g_settings.userNameCount || index >= kMaxUserNames) index = 0;
    const char* name = g_settings.userNames[static_cast<std::size_t>(index)].name;
    return std::string(name, strnlen(name, sizeof g_settings.userNames[0].name));
}

// A short-lived handle on a JAM base for its last-read records.
class JamBase {
public:
    explicit JamBase(const AreaRecord& area)
        : handle_(OpenArea(JamOpenPath(area).c_str(), AREA_OPEN, TYPE_JAM)) {}
    ~JamBase() {
        if (handle_ != nullptr) AreaClose(handle_);
    }
    JamBase(const JamBase&) = delete;
    JamBase& operator=(const JamBase&) = delete;
    AreaHandle* get() const { return handle_; }

private:
    AreaHandle* handle_;
};

}  // namespace

std::string SideFileName(const AreaRecord& area, SideFile kind, std::uint16_t user_number) {
    const std::string base = BasePath(area);
    if (base.empty()) return {};
    if (area.type & TYPE_SQUISH) return BesideBase(base, kind, user_number, ".SQL", ".SQO");
    if (area.type & TYPE_JAM) return BesideBase(base, kind, user_number, ".jlr", ".rxo");
    if (area.type & TYPE_MSG) {
        switch (kind) {
            case SideFile::LastRead: return ResolvePath(InDirectory(base, "LASTREAD"));
            case SideFile::Bookmark: return ResolvePath(InDirectory(base, "BOOKMARK"));
            case SideFile::Origin: return ResolvePath(InDirectory(base, "origin"));
        }
    }
    return {};
}

std::string SideFileName(std::size_t index, SideFile kind) {
    const AreaRecord* area = AreaAt(index);
    if (area == nullptr) return {};
    return SideFileName(*area, kind, g_settings.config1.userNumber);
}

std::string JamOpenPath(const AreaRecord& area) {
    const std::string base = BasePath(area);
    if (base.empty()) return {};
    // The base itself is no file; let its header file find the real name.
    std::string headers = ResolvePath(base + ".jhr");
    if (headers.size() >= 4 && strcasecmp(headers.c_str() + headers.size() - 4, ".jhr") == 0)
        headers.resize(headers.size() - 4);
    return headers;
}

std::uint32_t ReadLastReadValue(const AreaRecord& area, std::uint16_t user_number) {
    if (area.type & TYPE_JAM) {
        JamBase base(area);
        std::uint32_t last = 0, high = 0;
        if (base.get() == nullptr ||
            JamLastRead(base.get(), JamUser(area).c_str(), &last, &high) != 0)
            return 0;
        return last;
    }
    const std::string name = SideFileName(area, SideFile::LastRead, user_number);
    int fd = name.empty() ? -1 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    unsigned char buf[4] = {};
    std::uint32_t value = 0;
    if (area.type & TYPE_SQUISH) {
        if (ReadAt(fd, buf, 4, static_cast<off_t>(user_number) * 4) == 4) value = GetLe32(buf);
    } else if (ReadAt(fd, buf, 2, 0) == 2) {
        value = GetLe16(buf);
    }
    close(fd);
    return value;
}

bool WriteLastReadValue(const AreaRecord& area, std::uint16_t user_number, std::uint32_t value) {
    const std::string name = SideFileName(area, SideFile::LastRead, user_number);
    if (name.empty()) return false;
    if (area.type & TYPE_JAM) {
        JamBase base(area);
        if (base.get() == nullptr) return false;
        const std::string user = JamUser(area);
        std::uint32_t last = 0, high = 0;
        if (JamLastRead(base.get(), user.c_str(), &last, &high) != 0) high = 0;
        return JamStoreLastRead(base.get(), user.c_str(), value, std::max(high, value)) == 0;
    }
    // Updated in place: the file is shared with other readers, each owning
    // its own entry.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok;
    if (area.type & TYPE_SQUISH) {
        unsigned char buf[4];
        PutLe32(buf, value);
        ok = WriteAll(fd, buf, 4, static_cast<off_t>(user_number) * 4);
    } else {
        unsigned char buf[4] = {
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
        ok = WriteAll(fd, buf, 4, 0);
    }
    return close(fd) == 0 && ok;
}

std::optional<std::uint32_t> ReadBookmark(const AreaRecord& area, std::uint16_t user_number) {
    const std::string name = SideFileName(area, SideFile::Bookmark, user_number);
    int fd = name.empty() ? -1 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    unsigned char buf[4];
    std::size_t got = ReadAt(fd, buf, 4, 0);
    close(fd);
    if (got != 4) return std::nullopt;
    return GetLe32(buf);
}

bool WriteBookmark(const AreaRecord& area, std::uint16_t user_number, std::uint32_t unique_id) {
    const std::string name = SideFileName(area, SideFile::Bookmark, user_number);
    if (name.empty()) return false;
    unsigned char buf[4];
    PutLe32(buf, unique_id);
    return ReplaceFile(name, buf, 4);
}

std::optional<std::string> ReadOriginFile(const AreaRecord& area) {
    const std::string name = SideFileName(area, SideFile::Origin, 0);
    int fd = name.empty() ? -1 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text(kMaxOriginBytes, '\0');
    text.resize(ReadAt(fd, text.data(), kMaxOriginBytes, 0));
    close(fd);
    std::size_t end = text.find_first_of(std::string_view("\x1A\0", 2));
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::optional<std::string> ReadOriginText(const AreaRecord& area) {
    std::optional<std::string> text = ReadOriginFile(area);
    if (!text) return text;
    if (!text->empty() && text->back() == '\n') {
        text->pop_back();
        if (!text->empty() && text->back() == '\r') text->pop_back();
    }
    return text;
}

bool WriteOriginText(const AreaRecord& area, const std::string& text) {
    const std::string name = SideFileName(area, SideFile::Origin, 0);
    if (name.empty()) return false;
    return ReplaceFile(name, text.data(), std::min(text.size(), kMaxOriginBytes));
}

}  // namespace ruxo

#include "plain_nodelist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ruxo {

namespace {

constexpr char kMagic[8] = {'R', 'U', 'X', 'O', 'N', 'L', 'X', '1'};
constexpr size_t kHeader = 96;

void Put64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
uint64_t Get64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool ParseNumber(std::string_view s, uint32_t max, uint32_t* out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    *out = uint32_t(v);
    return true;
}

std::string Text(std::string_view s) {
    std::string t(s);
    std::replace(t.begin(), t.end(), '_', ' ');
    return t;
}

// "zone:net/node" of a Boss line.
bool ParseBoss(std::string_view s, uint16_t* zone, uint16_t* net, uint16_t* node) {
    size_t colon = s.find(':'), slash = s.find('/');
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
        return false;
    uint32_t z, n, f;
    if (!ParseNumber(s.substr(0, colon), 65535, &z) ||
        !ParseNumber(s.substr(colon + 1, slash - colon - 1), 65535, &n) ||
        !ParseNumber(s.substr(slash + 1), 65535, &f))
        return false;
    *zone = uint16_t(z);
    *net = uint16_t(n);
    *node = uint16_t(f);
    return true;
}

uint64_t Fnv1a(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool ReadWhole(const std::string& path, std::string* out, struct stat* st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode);
    if (ok) {
        out->resize(size_t(st->st_size));
        size_t got = 0;
        while (got < out->size()) {
            ssize_t r = ::read(fd, out->data() + got, out->size() - got);
            if (r <= 0) break;
            got += size_t(r);
        }
        out->resize(got);
    }
    ::close(fd);
    return ok;
}

bool MakeDirs(const std::string& dir) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        cur = dir.substr(0, pos);
        if (cur.empty()) continue;
        if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool WriteReplacing(const std::string& path, const std::string& bytes, std::string* error) {
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "Cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t put = 0;
    while (put < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (w <= 0) break;
        put += size_t(w);
    }
    bool ok = put == bytes.size();
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        *error = "Cannot write " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
    }
    return ok;
}

// Checks the header of an index image against the list; fills the parts.
bool HeaderMatches(const std::string& head, uint64_t fileSize, const std::string& listPath,
                   const struct stat& list, PlainIndex* out) {
    if (head.size() < kHeader || std::memcmp(head.data(), kMagic, 8) != 0) return false;
    auto u = reinterpret_cast<const unsigned char*>(head.data());
    if (Get64(u + 8) != uint64_t(list.st_size) || int64_t(Get64(u + 16)) != list.st_mtim.tv_sec ||
        int64_t(Get64(u + 24)) != list.st_mtim.tv_nsec)
        return false;
    uint64_t pathLen = Get64(u + 80);
    if (pathLen != listPath.size() || kHeader + pathLen > head.size() ||
        head.compare(kHeader, pathLen, listPath) != 0)
        return false;
    NodelistFile* parts[3] = {&out->addressIndex, &out->nameIndex, &out->data};
    for (int i = 0; i < 3; ++i) {
        uint64_t off = Get64(u + 32 + 16 * i), len = Get64(u + 40 + 16 * i);
        if (off > fileSize || len > fileSize - off) return false;
        parts[i]->offset = off;
        parts[i]->length = len;
    }
    return true;
}

}  // namespace

bool IsPlainNodelistName(std::string_view base) {
    size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = base.substr(dot + 1);
    if (ext == "*") return true;
    if (ext.empty() || ext.size() > 3) return false;
    return std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FindPlainNodelist(const std::string& directory, std::string_view base) {
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string_view stem = base.substr(0, dot + 1);
    bool newest = base.substr(dot + 1) == "*";
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    struct timespec bestTime {};
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        bool match;
        if (newest) {
            match = name.size() > stem.size() && name.size() <= stem.size() + 3 &&
                    EqualNoCase(name.substr(0, stem.size()), stem) && IsPlainNodelistName(name);
        } else {
            match = EqualNoCase(name, base);
        }
        if (!match) continue;
        struct stat st {};
        std::string path = dir + std::string(name);
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (best.empty() || st.st_mtim.tv_sec > bestTime.tv_sec ||
            (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec) ||
            (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec == bestTime.tv_nsec &&
             path > best)) {
            best = path;
            bestTime = st.st_mtim;
        }
    }
    ::closedir(d);
    return best;
}

PlainParse ParsePlainNodelist(std::string_view text) {
    PlainParse out;
    uint16_t zone = 0, net = 0, hub = 0;
    bool haveZone = false;
    uint16_t bossZone = 0, bossNet = 0, bossNode = 0;
    bool haveBoss = false;
    std::vector<std::string_view> f;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line[0] == '\x1A') break;
        if (line.empty() || line[0] == ';') continue;

        f.clear();
        size_t s = 0;
        for (;;) {
            size_t c = line.find(',', s);
            f.push_back(line.substr(s, c == std::string_view::npos ? line.size() - s : c - s));
            if (c == std::string_view::npos) break;
            s = c + 1;
        }
        std::string_view kw = f[0];
        if (EqualNoCase(kw, "Boss")) {
            if (f.size() >= 2 && ParseBoss(f[1], &bossZone, &bossNet, &bossNode)) {
                haveBoss = true;
            } else {
                haveBoss = false;
                ++out.skippedLines;
            }
            continue;
        }
        uint32_t number = 0, baud = 0;
        if (f.size() < 7 || !ParseNumber(f[1], 65535, &number) ||
            !(f[6].empty() || ParseNumber(f[6], 0xFFFFFFFFu, &baud))) {
            ++out.skippedLines;
            continue;
        }
        NodeSource n;
        if (EqualNoCase(kw, "Zone")) {
            zone = net = uint16_t(number);
            hub = 0;
            haveZone = true;
            haveBoss = false;
            n.nodeFlags = kNodeZone;
            n.zone = zone;
            n.net = net;
        } else if (EqualNoCase(kw, "Region") || EqualNoCase(kw, "Host")) {
            if (!haveZone) {
                ++out.skippedLines;
                continue;
            }
            net = uint16_t(number);
            hub = 0;
            haveBoss = false;
            n.nodeFlags = EqualNoCase(kw, "Host") ? kNodeHost : kNodeRegion;
            n.zone = zone;
            n.net = net;
        } else if (EqualNoCase(kw, "Point")) {
            if (!haveBoss || number == 0) {
                ++out.skippedLines;
                continue;
            }
            n.zone = bossZone;
            n.net = bossNet;
            n.node = bossNode;
            n.point = uint16_t(number);
            n.nodeFlags = kNodePoint;
        } else if (kw.empty() || EqualNoCase(kw, "Hub") || EqualNoCase(kw, "Pvt") ||
                   EqualNoCase(kw, "Hold") || EqualNoCase(kw, "Down")) {
            if (!haveZone && !haveBoss) {
                ++out.skippedLines;
                continue;
            }
            n.zone = haveBoss ? bossZone : zone;
            n.net = haveBoss ? bossNet : net;
            n.node = uint16_t(number);
            if (EqualNoCase(kw, "Hub")) {
                hub = uint16_t(number);
                n.nodeFlags = kNodeHub;
            }
            n.hub = hub;
        } else {
            ++out.skippedLines;
            continue;
        }
        n.boardName = Text(f[2]);
        n.city = Text(f[3]);
        n.sysopName = Text(f[4]);
        n.phone = std::string(f[5]);
        n.baudByte = uint8_t(std::min<uint32_t>(baud / 300, 255));
        for (size_t i = 7; i < f.size(); ++i)
            if (EqualNoCase(f[i], "CM")) n.nodeFlags |= kNodeCm;
        out.nodes.push_back(std::move(n));
    }
    return out;
}

std::string DefaultPlainIndexDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/ruxo/nodelist";
}

std::string BuildPlainIndexImage(std::string_view listText, const std::string& listPath,
                                 int64_t mtimeSec, int64_t mtimeNsec) {
    PlainParse parse = ParsePlainNodelist(listText);
    V7Image img = BuildV7(parse.nodes);
    std::string out(kHeader, '\0');
    std::memcpy(out.data(), kMagic, 8);
    Put64(out, 8, listText.size());
    Put64(out, 16, uint64_t(mtimeSec));
    Put64(out, 24, uint64_t(mtimeNsec));
    uint64_t at = kHeader + listPath.size();
    const std::string* parts[3] = {&img.addressIndex, &img.nameIndex, &img.data};
    for (int i = 0; i < 3; ++i) {
        Put64(out, 32 + 16 * size_t(i), at);
        Put64(out, 40 + 16 * size_t(i), parts[i]->size());
        at += parts[i]->size();
    }
    Put64(out, 80, listPath.size());
    out.reserve(at);
    out += listPath;
    for (auto* p : parts) out += *p;
    return out;
}

bool EnsurePlainIndex(const std::string& listPath, const std::string& indexDir, PlainIndex* out,
                      std::string* error, bool* rebuilt) {
    if (rebuilt) *rebuilt = false;
    struct stat list {};
    if (::stat(listPath.c_str(), &list) != 0 || !S_ISREG(list.st_mode)) {
        *error = "Cannot read nodelist " + listPath;
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.idx",
                  static_cast<unsigned long long>(Fnv1a(listPath)));
    std::string dir = indexDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    out->path = dir + name;
    out->addressIndex.path = out->nameIndex.path = out->data.path = out->path;

    int fd = ::open(out->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string head(kHeader + listPath.size(), '\0');
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 &&
                  ::pread(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
                  HeaderMatches(head, uint64_t(st.st_size), listPath, list, out);
        ::close(fd);
        if (ok) return true;
    }

    std::string text;
    struct stat read {};
    if (!ReadWhole(listPath, &text, &read)) {
        *error = "Cannot read nodelist " + listPath;
        return false;
    }
    std::string image =
        BuildPlainIndexImage(text, listPath, read.st_mtim.tv_sec, read.st_mtim.tv_nsec);
    if (!MakeDirs(dir) || !WriteReplacing(out->path, image, error)) {
        if (error->empty()) *error = "Cannot create " + dir;
        return false;
    }
    PlainIndex fresh = *out;
    if (!HeaderMatches(image, image.size(), listPath, read, &fresh)) {
        *error = "Index of " + listPath + " does not match the list";
        return false;
    }
    *out = fresh;
    if (rebuilt) *rebuilt = true;
    return true;
}

}  // namespace ruxo

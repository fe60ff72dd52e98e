#include "plain_nodelist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/atomic_file.h"
#include "core/little_endian.h"

namespace ruxo {

namespace {

constexpr char kMagic[8] = {'R', 'U', 'X', 'O', 'N', 'L', 'X', '2'};
constexpr size_t kHeader = 96;

void Put64(std::string& s, size_t at, uint64_t v) {
    PutLe32(&s[at], uint32_t(v));
    PutLe32(&s[at + 4], uint32_t(v >> 32));
}
uint64_t Get64(const unsigned char* p) { return GetLe32(p) | uint64_t(GetLe32(p + 4)) << 32; }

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
    const Status st = ReplaceFileAtomically(path, bytes);
    if (!st.ok()) *error = st.message();
    return st.ok();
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
    out->data.plainList = listPath;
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

bool PlainLineReader::Read(std::string_view line, PlainNodeHead* head, PlainFields* f) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Up to eight fields; the rest of the line holds further flags.
    size_t n = 0, s = 0;
    std::string_view rest;
    for (;;) {
        size_t c = line.find(',', s);
        std::string_view field =
            line.substr(s, c == std::string_view::npos ? line.size() - s : c - s);
        if (n < 7) {
            f->field[n++] = field;
        } else {
            rest = line.substr(s);
            break;
        }
        if (c == std::string_view::npos) break;
        s = c + 1;
    }
    f->count = n;
    std::string_view kw = f->field[0];
    if (EqualNoCase(kw, "Boss")) {
        haveBoss_ = n >= 2 && ParseBoss(f->field[1], &bossZone_, &bossNet_, &bossNode_);
        if (!haveBoss_) ++broken;
        return false;
    }
    uint32_t number = 0, baud = 0;
    if (n < 7 || !ParseNumber(f->field[1], 65535, &number) ||
        !(f->field[6].empty() || ParseNumber(f->field[6], 0xFFFFFFFFu, &baud))) {
        ++broken;
        return false;
    }
    PlainNodeHead h;
    if (EqualNoCase(kw, "Zone")) {
        zone_ = net_ = uint16_t(number);
        hub_ = 0;
        haveZone_ = true;
        haveBoss_ = false;
        h.flags = kNodeZone;
        h.zone = zone_;
        h.net = net_;
    } else if (EqualNoCase(kw, "Region") || EqualNoCase(kw, "Host")) {
        if (!haveZone_) {
            ++broken;
            return false;
        }
        net_ = uint16_t(number);
        hub_ = 0;
        haveBoss_ = false;
        h.flags = EqualNoCase(kw, "Host") ? kNodeHost : kNodeRegion;
        h.zone = zone_;
        h.net = net_;
    } else if (EqualNoCase(kw, "Point")) {
        if (!haveBoss_ || number == 0) {
            ++broken;
            return false;
        }
        h.zone = bossZone_;
        h.net = bossNet_;
        h.node = bossNode_;
        h.point = uint16_t(number);
        h.flags = kNodePoint;
    } else if (kw.empty() || EqualNoCase(kw, "Hub") || EqualNoCase(kw, "Pvt") ||
               EqualNoCase(kw, "Hold") || EqualNoCase(kw, "Down")) {
        if (!haveZone_ && !haveBoss_) {
            ++broken;
            return false;
        }
        h.zone = haveBoss_ ? bossZone_ : zone_;
        h.net = haveBoss_ ? bossNet_ : net_;
        h.node = uint16_t(number);
        if (EqualNoCase(kw, "Hub")) {
            hub_ = uint16_t(number);
            h.flags = kNodeHub;
        }
        h.hub = hub_;
    } else {
        ++broken;
        return false;
    }
    h.baudByte = uint8_t(std::min<uint32_t>(baud / 300, 255));
    // The flags: the seventh field onwards, separated by commas.
    if (!rest.empty()) {
        size_t p = 0;
        for (;;) {
            size_t c = rest.find(',', p);
            std::string_view flag =
                rest.substr(p, c == std::string_view::npos ? rest.size() - p : c - p);
            if (EqualNoCase(flag, "CM")) h.flags |= kNodeCm;
            if (c == std::string_view::npos) break;
            p = c + 1;
        }
    }
    *head = h;
    return true;
}

PlainFields SplitPlainFields(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    PlainFields f;
    size_t s = 0;
    while (f.count < 7) {
        size_t c = line.find(',', s);
        f.field[f.count++] = line.substr(s, c == std::string_view::npos ? line.size() - s : c - s);
        if (c == std::string_view::npos) break;
        s = c + 1;
    }
    return f;
}

NodeSource PlainNodeSource(const PlainNodeHead& h, const PlainFields& f) {
    NodeSource n;
    n.zone = h.zone;
    n.net = h.net;
    n.node = h.node;
    n.point = h.point;
    n.hub = h.hub;
    n.nodeFlags = h.flags;
    n.baudByte = h.baudByte;
    n.boardName = Text(f.field[2]);
    n.city = Text(f.field[3]);
    n.sysopName = Text(f.field[4]);
    n.phone = std::string(f.field[5]);
    return n;
}

template <typename OnNode>
static size_t ForEachPlainNode(std::string_view text, OnNode onNode) {
    PlainLineReader reader;
    PlainNodeHead head;
    PlainFields fields;
    size_t pos = 0;
    while (pos < text.size()) {
        const char* nl =
            static_cast<const char*>(std::memchr(text.data() + pos, '\n', text.size() - pos));
        size_t end = nl ? size_t(nl - text.data()) : text.size();
        std::string_view line = text.substr(pos, end - pos);
        const size_t lineStart = pos;
        pos = end + 1;
        if (!line.empty() && line[0] == '\x1A') break;
        if (line.empty() || line[0] == ';' || line == "\r") continue;
        if (reader.Read(line, &head, &fields)) onNode(head, fields, lineStart, line.size());
    }
    return reader.broken;
}

PlainParse ParsePlainNodelist(std::string_view text) {
    PlainParse out;
    out.skippedLines =
        ForEachPlainNode(text, [&](const PlainNodeHead& h, const PlainFields& f, size_t, size_t) {
            out.nodes.push_back(PlainNodeSource(h, f));
        });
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
    // One pass over the lines: the record of each node (where its line is,
    // its address, hub and flags), its address and its name in index form.
    std::string side;
    std::string names, folded;  // name keys one after the other, and folded
    std::vector<uint32_t> nameAt;
    std::vector<std::pair<uint64_t, uint32_t>> addr;
    // About one node per 60 bytes of list.
    const size_t expected = listText.size() / 60 + 16;
    side.reserve(expected * kPlainRecordSize);
    names.reserve(expected * 24);
    folded.reserve(expected * 24);
    nameAt.reserve(expected + 1);
    addr.reserve(expected);
    ForEachPlainNode(
        listText, [&](const PlainNodeHead& h, const PlainFields& f, size_t line, size_t length) {
            // Record offsets are 32-bit: a list beyond 4 GB ends there.
            if (line > UINT32_MAX || (addr.size() + 1) * kPlainRecordSize > UINT32_MAX) return;
            const uint32_t index = uint32_t(addr.size());
            char rec[kPlainRecordSize];
            auto put16 = [&](size_t at, uint16_t v) {
                rec[at] = char(v & 0xFF);
                rec[at + 1] = char(v >> 8);
            };
            put16(0, uint16_t(line & 0xFFFF));
            put16(2, uint16_t(line >> 16));
            put16(4, uint16_t(std::min<size_t>(length, 0xFFFF)));
            put16(6, h.zone);
            put16(8, h.net);
            put16(10, h.node);
            put16(12, (h.flags & kNodePoint) ? h.point : h.hub);
            put16(14, h.flags);
            side.append(rec, sizeof rec);
            addr.push_back(
                {uint64_t(h.zone) << 48 | uint64_t(h.net) << 32 | uint64_t(h.node) << 16 | h.point,
                 index});
            // "First Last" -> "Last, First", underscores read as blanks.
            std::string_view sysop = f.field[4];
            size_t blank = sysop.find_last_of("_ ");
            nameAt.push_back(uint32_t(names.size()));
            if (blank == std::string_view::npos) {
                names.append(sysop);
            } else {
                names.append(sysop.substr(blank + 1));
                names.append(", ");
                names.append(sysop.substr(0, blank));
            }
            const size_t from = nameAt.back();
            folded.resize(names.size());
            for (size_t i = from; i < names.size(); ++i) {
                char c = names[i];
                if (c == '_') names[i] = c = ' ';
                folded[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            }
        });
    const size_t count = addr.size();
    nameAt.push_back(uint32_t(names.size()));
    auto name = [&](std::string_view all, uint32_t i) {
        return all.substr(nameAt[i], nameAt[i + 1] - nameAt[i]);
    };

    std::sort(addr.begin(), addr.end());
    std::string addrKeys(count * 8, '\0');
    std::vector<TreeKey> keys;
    keys.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const uint64_t a = addr[k].first;
        const uint16_t parts[4] = {uint16_t(a >> 48), uint16_t(a >> 32), uint16_t(a >> 16),
                                   uint16_t(a)};
        char* p = &addrKeys[k * 8];
        for (int i = 0; i < 4; ++i) PutLe16(p + 2 * i, parts[i]);
        keys.push_back(
            {std::string_view(p, parts[3] ? 8 : 6), uint32_t(addr[k].second * kPlainRecordSize)});
    }
    const std::string addressIndex = BuildTree(keys);

    // Name order: by the first eight folded bytes as one number, then by the
    // whole folded key, equal keys in list order.
    std::vector<std::pair<uint64_t, uint32_t>> order(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view k = name(folded, i);
        uint64_t prefix = 0;
        for (size_t b = 0; b < 8; ++b) prefix = prefix << 8 | (b < k.size() ? uint8_t(k[b]) : 0);
        order[i] = {prefix, i};
    }
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        int c = name(folded, a.second).compare(name(folded, b.second));
        return c != 0 ? c < 0 : a.second < b.second;
    });
    keys.clear();
    for (const auto& o : order)
        keys.push_back({name(names, o.second), uint32_t(o.second * kPlainRecordSize)});
    const std::string nameIndex = BuildTree(keys);

    std::string out(kHeader, '\0');
    std::memcpy(out.data(), kMagic, 8);
    Put64(out, 8, listText.size());
    Put64(out, 16, uint64_t(mtimeSec));
    Put64(out, 24, uint64_t(mtimeNsec));
    uint64_t at = kHeader + listPath.size();
    const std::string* parts[3] = {&addressIndex, &nameIndex, &side};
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

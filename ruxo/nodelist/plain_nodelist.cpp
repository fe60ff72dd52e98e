#include "plain_nodelist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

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

bool PlainLineReader::Read(const PlainFields& fields, bool cm, PlainNodeHead* head) {
    const PlainFields* f = &fields;
    const size_t n = fields.count;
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
    if (cm) h.flags |= kNodeCm;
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

namespace {

// The commas and line feeds of a text in order, found 64 bytes at a time
// (a list is read at the speed of memory, not one field search per comma).
class SeparatorScan {
public:
    explicit SeparatorScan(std::string_view text, size_t from = 0)
        : p_(text.data()), size_(text.size()) {
        Load(from);
    }

    // The next separator after the one returned before; the text's size
    // when there is none.
    size_t Next() {
        while (mask_ == 0) {
            if (size_ - block_ <= 64) return size_;
            Load(block_ + 64);
        }
        const size_t at = block_ + size_t(__builtin_ctzll(mask_));
        mask_ &= mask_ - 1;
        return at;
    }

private:
    void Load(size_t at) {
        block_ = at;
        const size_t n = std::min<size_t>(64, size_ - at);
        const char* src = p_ + at;
        char pad[64];
        if (n < 64) {
            std::memset(pad, 0, sizeof pad);
            if (n) std::memcpy(pad, src, n);
            src = pad;
        }
        mask_ = Mask(src);
    }

    static uint64_t Mask(const char* b) {
#if defined(__SSE2__)
        const __m128i comma = _mm_set1_epi8(','), lf = _mm_set1_epi8('\n');
        uint64_t m = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, lf));
            m |= uint64_t(uint32_t(_mm_movemask_epi8(hit)) & 0xFFFF) << (16 * i);
        }
        return m;
#else
        uint64_t m = 0;
        for (int i = 0; i < 64; ++i)
            if (b[i] == ',' || b[i] == '\n') m |= uint64_t(1) << i;
        return m;
#endif
    }

    const char* p_;
    size_t size_;
    size_t block_ = 0;
    uint64_t mask_ = 0;
};

bool IsCm(const char* p, size_t n) {
    return n == 2 && (p[0] == 'C' || p[0] == 'c') && (p[1] == 'M' || p[1] == 'm');
}

// Calls onLine(fields, cm, line offset, line length) for each line that
// starts in [from, to) (`to` is the text's size or just after a line feed).
// Lines end at a line feed (a carriage return before it is dropped); empty
// lines and comments (';') are passed over. True when an end-of-file byte at
// the start of a line ended the list there.
template <typename OnLine>
bool ScanLines(std::string_view text, size_t from, size_t to, OnLine onLine) {
    text = text.substr(0, to);
    SeparatorScan scan(text, from);
    const char* d = text.data();
    const size_t size = text.size();
    size_t sep = scan.Next();
    size_t pos = from;
    while (pos < size) {
        if (d[pos] == '\x1A') return true;
        // The first seven commas of the line end its fields; the fields
        // after them are flags.
        PlainFields f;
        size_t flagAt = pos;
        bool cm = false;
        while (sep < size && d[sep] == ',') {
            if (f.count < 7)
                f.field[f.count++] = std::string_view(d + flagAt, sep - flagAt);
            else
                cm = cm || IsCm(d + flagAt, sep - flagAt);
            flagAt = sep + 1;
            sep = scan.Next();
        }
        const size_t end = sep;  // the line feed or the end of the text
        if (sep < size) sep = scan.Next();
        size_t lineEnd = end;
        if (lineEnd > pos && d[lineEnd - 1] == '\r') --lineEnd;
        const size_t lineStart = pos;
        pos = end + 1;
        if (lineEnd == lineStart || d[lineStart] == ';') continue;
        // The last field ends where the line does (a carriage return before
        // the line feed is not part of it; one elsewhere stays).
        const std::string_view last(d + flagAt, lineEnd - std::min(flagAt, lineEnd));
        if (f.count < 7)
            f.field[f.count++] = last;
        else
            cm = cm || IsCm(last.data(), last.size());
        onLine(f, cm, lineStart, end - lineStart);
    }
    return false;
}

// Calls onNode(head, fields, line offset, line length) for each node line;
// an end-of-file byte at the start of a line ends the list. Returns the
// lines that could not be read.
template <typename OnNode>
size_t ForEachPlainNode(std::string_view text, OnNode onNode) {
    PlainLineReader reader;
    PlainNodeHead head;
    ScanLines(text, 0, text.size(), [&](const PlainFields& f, bool cm, size_t line, size_t length) {
        if (reader.Read(f, cm, &head)) onNode(head, f, line, length);
    });
    return reader.broken;
}

// A sort key and the node it belongs to (left uninitialised when made
// without values: arrays of them are filled before they are read).
struct KeyedIndex {
    uint64_t first;
    uint32_t second;
};

// Sorts (key, index) pairs by key, equal keys keeping their order: one
// counting pass per digit of the key's low `bits` bits, low digits first,
// as few and as small digits as those bits allow, moving them between `v`
// and `spare` (as many). Keys already in order are left as they are.
void StableSortByKey(KeyedIndex* v, size_t n, int bits, KeyedIndex* spare) {
    if (n < 2 || bits <= 0) return;
    size_t i = 1;
    while (i < n && v[i - 1].first <= v[i].first) ++i;
    if (i == n) return;
    constexpr int kMaxDigit = 11;
    const int passes = (bits + kMaxDigit - 1) / kMaxDigit;
    const int digit = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t(1) << digit) - 1;
    std::vector<uint32_t> counts(size_t(passes) << digit, 0);
    for (size_t k = 0; k < n; ++k)
        for (int d = 0; d < passes; ++d)
            ++counts[(size_t(d) << digit) + ((v[k].first >> (digit * d)) & mask)];
    KeyedIndex* from = v;
    KeyedIndex* to = spare;
    for (int d = 0; d < passes; ++d) {
        uint32_t* c = counts.data() + (size_t(d) << digit);
        const int shift = digit * d;
        if (c[(from[0].first >> shift) & mask] == n) continue;
        uint32_t sum = 0;
        for (size_t k = 0; k <= mask; ++k) {
            const uint32_t t = c[k];
            c[k] = sum;
            sum += t;
        }
        for (size_t k = 0; k < n; ++k) to[c[(from[k].first >> shift) & mask]++] = from[k];
        std::swap(from, to);
    }
    if (from != v) std::copy(from, from + n, v);
}

// Makes address keys (zone, net, node and point, 16 bits each, the zone
// highest) shorter without changing their order: each field counts from the
// lowest value it takes and gets only the bits its range needs. Returns the
// bits the keys use then.
int CompressAddressKeys(KeyedIndex* v, size_t n) {
    uint16_t low[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, high[4] = {};
    for (size_t k = 0; k < n; ++k)
        for (int f = 0; f < 4; ++f) {
            const uint16_t x = uint16_t(v[k].first >> (48 - 16 * f));
            low[f] = std::min(low[f], x);
            high[f] = std::max(high[f], x);
        }
    int shift[4], total = 0;
    for (int f = 3; f >= 0; --f) {
        shift[f] = total;
        if (high[f] > low[f]) total += std::bit_width(unsigned(high[f] - low[f]));
    }
    for (size_t k = 0; k < n; ++k) {
        uint64_t key = 0;
        for (int f = 0; f < 4; ++f)
            key |= uint64_t(uint16_t(v[k].first >> (48 - 16 * f)) - low[f]) << shift[f];
        v[k].first = key;
    }
    return total;
}

// Compares two texts with "A" to "Z" read as "a" to "z", bytes unsigned.
int FoldedCompare(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (x >= 'A' && x <= 'Z') x = uint8_t(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = uint8_t(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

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

namespace {

// A line of the list that may give a node, as read without the lines before
// it: what it says, and its name key. Whether it gives a node, and under
// which zone, net, hub or boss, is settled afterwards in list order.
enum class LineKind : uint8_t { Zone, Region, Host, Point, Node, Boss, BadBoss };
struct PlainLine {
    uint64_t line;             // offset of the line in the list
    uint64_t prefix;           // the name key's first eight bytes, folded
    uint32_t length;           // up to its line feed
    uint32_t nameAt, nameLen;  // the name key in the piece's name text
    uint16_t number;           // the line's number; for a Boss line its node
    uint16_t bossZone, bossNet;
    uint16_t flags;  // hub and CM
    uint8_t baudByte;
    LineKind kind;
};

// One piece of the list and what its lines gave.
struct PlainChunk {
    size_t from = 0, to = 0;
    std::vector<PlainLine> lines;
    std::unique_ptr<char[]> names;  // name keys one after the other
    bool endOfFile = false;
};

// Reads the lines of a piece: each line that may give a node, with its name
// key ("First Last" -> "Last, First", underscores read as blanks) and the
// first eight bytes of that key, folded, as a number.
void ReadChunk(std::string_view text, PlainChunk& c) {
    c.lines.reserve((c.to - c.from) / 60 + 16);  // about one node per 60 bytes
    // A key is its sysop field and ", "; a node line has six commas and its
    // line feed at least. Left uninitialised: only what is written is used.
    c.names = std::make_unique_for_overwrite<char[]>((c.to - c.from) + (c.to - c.from) / 3 + 2);
    char* const names = c.names.get();
    size_t used = 0;
    c.endOfFile = ScanLines(
        text, c.from, c.to, [&](const PlainFields& f, bool cm, size_t line, size_t length) {
            const std::string_view kw = f.field[0];
            if (EqualNoCase(kw, "Boss")) {
                PlainLine& l = c.lines.emplace_back();
                l.line = line;
                l.length = uint32_t(std::min<size_t>(length, UINT32_MAX));
                l.kind = f.count >= 2 && ParseBoss(f.field[1], &l.bossZone, &l.bossNet, &l.number)
                             ? LineKind::Boss
                             : LineKind::BadBoss;
                return;
            }
            uint32_t number = 0, baud = 0;
            if (f.count < 7 || !ParseNumber(f.field[1], 65535, &number) ||
                !(f.field[6].empty() || ParseNumber(f.field[6], 0xFFFFFFFFu, &baud)))
                return;
            LineKind kind;
            uint16_t flags = 0;
            if (kw.empty()) {
                kind = LineKind::Node;
            } else if (EqualNoCase(kw, "Zone")) {
                kind = LineKind::Zone;
            } else if (EqualNoCase(kw, "Host")) {
                kind = LineKind::Host;
            } else if (EqualNoCase(kw, "Region")) {
                kind = LineKind::Region;
            } else if (EqualNoCase(kw, "Point")) {
                if (number == 0) return;
                kind = LineKind::Point;
            } else if (EqualNoCase(kw, "Hub")) {
                kind = LineKind::Node;
                flags = kNodeHub;
            } else if (EqualNoCase(kw, "Pvt") || EqualNoCase(kw, "Hold") ||
                       EqualNoCase(kw, "Down")) {
                kind = LineKind::Node;
            } else {
                return;
            }
            PlainLine& l = c.lines.emplace_back();
            l.line = line;
            l.length = uint32_t(std::min<size_t>(length, UINT32_MAX));
            l.kind = kind;
            l.number = uint16_t(number);
            l.baudByte = uint8_t(std::min<uint32_t>(baud / 300, 255));
            l.flags = cm ? uint16_t(flags | kNodeCm) : flags;
            const std::string_view sysop = f.field[4];
            size_t blank = sysop.size();
            while (blank > 0 && sysop[blank - 1] != ' ' && sysop[blank - 1] != '_') --blank;
            char* const key = names + used;
            size_t n = sysop.size() - blank;
            std::memcpy(key, sysop.data() + blank, n);
            if (blank != 0) {
                key[n++] = ',';
                key[n++] = ' ';
                std::memcpy(key + n, sysop.data(), blank - 1);
                n += blank - 1;
            }
            uint64_t prefix = 0;
            for (size_t i = 0; i < n; ++i) {
                char ch = key[i];
                if (ch == '_') key[i] = ch = ' ';
                if (i < 8)
                    prefix = prefix << 8 | uint8_t(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            }
            if (n > 0 && n < 8) prefix <<= 8 * (8 - n);
            l.prefix = prefix;
            l.nameAt = uint32_t(used);
            l.nameLen = uint32_t(n);
            used += n;
        });
}

// The processors this process may run on (fewer than the machine has when
// it is bound to some): more threads than that only take turns.
unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// The threads a build uses: as asked, or one per usable processor, at most 4.
unsigned BuildThreads(unsigned asked) {
    return asked != 0 ? asked : std::clamp(UsableProcessors(), 1u, 4u);
}

// Runs work(k) for every k below `items`, on the calling thread and on up
// to `threads` - 1 threads of its own, each taking the next item left. The
// calling thread never waits for a thread that has not started yet (on a
// busy machine that can take milliseconds): it does the items itself, and
// the late thread finds none left and ends by itself. It waits only for
// items other threads are doing. The first exception an item threw is
// thrown here once every item is done.
template <typename Work>
void ShareItems(size_t items, unsigned threads, Work&& work) {
    if (items == 0) return;
    // What a late thread may still touch lives as long as that thread.
    struct Shared {
        size_t items = 0;
        std::atomic<size_t> next{0}, done{0};
        std::function<void(size_t)> run;  // called only for items below `items`
        std::vector<std::exception_ptr> errors;
    };
    auto shared = std::make_shared<Shared>();
    shared->items = items;
    shared->run = [&work](size_t k) { work(k); };
    shared->errors.resize(items);
    auto take = [](Shared& s) {
        for (size_t k; (k = s.next.fetch_add(1)) < s.items;) {
            try {
                s.run(k);
            } catch (...) {
                s.errors[k] = std::current_exception();
            }
            if (s.done.fetch_add(1) + 1 == s.items) s.done.notify_all();
        }
    };
    for (size_t i = 1; i < threads && i < items; ++i) {
        try {
            std::thread([shared, take] { take(*shared); }).detach();
        } catch (const std::system_error&) {
            break;
        }
    }
    take(*shared);
    for (size_t d; (d = shared->done.load()) < items;) shared->done.wait(d);
    for (const std::exception_ptr& e : shared->errors)
        if (e) std::rethrow_exception(e);
}

// Reads a whole regular file into `out` (left uninitialised first: every
// byte is read over), in parts of 256 KB taken by up to `threads` threads:
// copying from the page cache is shared among processors like the rest of
// the build. A file that shrank meanwhile gives the bytes up to the first
// part that came short.
bool ReadListShared(const std::string& path, unsigned threads, std::unique_ptr<char[]>* out,
                    size_t* size, struct stat* st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return false;
    }
    const size_t total = size_t(st->st_size);
    *out = std::make_unique_for_overwrite<char[]>(std::max<size_t>(total, 1));
    constexpr size_t kPart = 256 * 1024;
    const size_t parts = (total + kPart - 1) / kPart;
    std::vector<size_t> got(parts, 0);
    ShareItems(parts, threads, [&](size_t k) {
        const size_t from = k * kPart, want = std::min(kPart, total - from);
        while (got[k] < want) {
            const ssize_t r =
                ::pread(fd, out->get() + from + got[k], want - got[k], off_t(from + got[k]));
            if (r <= 0) break;
            got[k] += size_t(r);
        }
    });
    ::close(fd);
    *size = 0;
    for (size_t k = 0; k < parts; ++k) {
        *size += got[k];
        if (got[k] < std::min(kPart, total - k * kPart)) break;
    }
    return true;
}

// Arrays of sort keys for one build, taken from memory given for it where
// they fit (the list's own buffer once its lines are read: its pages are
// there already, where fresh ones would each cost a page fault), else from
// the heap. Left uninitialised.
class KeyArrays {
public:
    explicit KeyArrays(std::span<char> spare) : spare_(spare) {}
    KeyedIndex* Take(size_t n) {
        const size_t bytes = n * sizeof(KeyedIndex);
        const uintptr_t at = (uintptr_t(spare_.data()) + alignof(KeyedIndex) - 1) &
                             ~uintptr_t(alignof(KeyedIndex) - 1);
        const size_t skip = at - uintptr_t(spare_.data());
        if (spare_.data() != nullptr && skip <= spare_.size() && bytes <= spare_.size() - skip) {
            spare_ = spare_.subspan(skip + bytes);
            return reinterpret_cast<KeyedIndex*>(at);
        }
        heap_.push_back(std::make_unique_for_overwrite<KeyedIndex[]>(std::max<size_t>(n, 1)));
        return heap_.back().get();
    }

private:
    std::span<char> spare_;
    std::vector<std::unique_ptr<KeyedIndex[]>> heap_;
};

// The build; `spare` is memory it may use once the list's lines are read
// (it may be the list's own buffer).
PlainIndexParts BuildParts(std::string_view listText, std::span<char> spare,
                           const std::string& listPath, int64_t mtimeSec, int64_t mtimeNsec,
                           const PlainBuildOptions& options);

}  // namespace

PlainIndexParts BuildPlainIndexParts(std::string_view listText, const std::string& listPath,
                                     int64_t mtimeSec, int64_t mtimeNsec,
                                     const PlainBuildOptions& options) {
    return BuildParts(listText, {}, listPath, mtimeSec, mtimeNsec, options);
}

namespace {

PlainIndexParts BuildParts(std::string_view listText, std::span<char> spare,
                           const std::string& listPath, int64_t mtimeSec, int64_t mtimeNsec,
                           const PlainBuildOptions& options) {
    const unsigned threads = BuildThreads(options.threads);
    const size_t size = listText.size();

    // The list in pieces cut after a line feed, read at the same time.
    const size_t minChunk = std::max<size_t>(options.minChunk, 1);
    const size_t pieces = std::clamp<size_t>(size / minChunk, 1, 4096);
    std::vector<PlainChunk> chunks;
    chunks.reserve(pieces);
    for (size_t k = 0, from = 0; k < pieces && from < size; ++k) {
        size_t to = k + 1 == pieces ? size : std::max(from, size / pieces * (k + 1));
        if (to < size) {
            const void* lf = std::memchr(listText.data() + to, '\n', size - to);
            to = lf ? size_t(static_cast<const char*>(lf) - listText.data()) + 1 : size;
        }
        if (to <= from) continue;
        chunks.push_back({});
        chunks.back().from = from;
        chunks.back().to = to;
        from = to;
    }
    ShareItems(chunks.size(), threads, [&](size_t k) { ReadChunk(listText, chunks[k]); });

    // In list order: which lines give nodes under which zone, net, hub or
    // boss; the record of each node (where its line is, its address, hub
    // and flags), its address key and its name key.
    PlainIndexParts parts;
    size_t candidates = 0;
    for (const PlainChunk& c : chunks) candidates += c.lines.size();
    // The list is not read from here on: its buffer may hold the keys.
    KeyArrays arrays(spare);
    KeyedIndex* const addr = arrays.Take(candidates);
    KeyedIndex* const order = arrays.Take(candidates);
    KeyedIndex* const addrSpare = arrays.Take(candidates);
    KeyedIndex* const orderSpare = arrays.Take(candidates);
    size_t count = 0;
    std::vector<std::string_view> names;
    names.reserve(candidates);
    parts.records.resize(candidates * kPlainRecordSize);
    char* rec = parts.records.data();
    {
        uint16_t zone = 0, net = 0, hub = 0, bossZone = 0, bossNet = 0, bossNode = 0;
        bool haveZone = false, haveBoss = false;
        for (const PlainChunk& c : chunks) {
            for (const PlainLine& l : c.lines) {
                uint16_t z, n, f = 0, hubOrPoint = 0, node = 0;
                switch (l.kind) {
                    case LineKind::Boss:
                        haveBoss = true;
                        bossZone = l.bossZone;
                        bossNet = l.bossNet;
                        bossNode = l.number;
                        continue;
                    case LineKind::BadBoss: haveBoss = false; continue;
                    case LineKind::Zone:
                        zone = net = l.number;
                        hub = 0;
                        haveZone = true;
                        haveBoss = false;
                        z = zone;
                        n = net;
                        f = kNodeZone;
                        break;
                    case LineKind::Region:
                    case LineKind::Host:
                        if (!haveZone) continue;
                        net = l.number;
                        hub = 0;
                        haveBoss = false;
                        z = zone;
                        n = net;
                        f = l.kind == LineKind::Host ? kNodeHost : kNodeRegion;
                        break;
                    case LineKind::Point:
                        if (!haveBoss) continue;
                        z = bossZone;
                        n = bossNet;
                        node = bossNode;
                        hubOrPoint = l.number;
                        f = kNodePoint;
                        break;
                    case LineKind::Node:
                    default:
                        if (!haveZone && !haveBoss) continue;
                        z = haveBoss ? bossZone : zone;
                        n = haveBoss ? bossNet : net;
                        node = l.number;
                        if (l.flags & kNodeHub) hub = l.number;
                        hubOrPoint = hub;
                        break;
                }
                f |= l.flags;
                // Record offsets are 32-bit: a list beyond 4 GB ends there.
                if (l.line > UINT32_MAX || (count + 1) * kPlainRecordSize > UINT32_MAX) continue;
                const uint32_t index = uint32_t(count++);
                PutLe32(rec, uint32_t(l.line));
                PutLe16(rec + 4, uint16_t(std::min<uint32_t>(l.length, 0xFFFF)));
                PutLe16(rec + 6, z);
                PutLe16(rec + 8, n);
                PutLe16(rec + 10, node);
                PutLe16(rec + 12, hubOrPoint);
                PutLe16(rec + 14, f);
                rec += kPlainRecordSize;
                const uint16_t point = (f & kNodePoint) ? hubOrPoint : 0;
                addr[index] = {uint64_t(z) << 48 | uint64_t(n) << 32 | uint64_t(node) << 16 | point,
                               index};
                order[index] = {l.prefix, index};
                names.push_back(std::string_view(c.names.get() + l.nameAt, l.nameLen));
            }
            if (c.endOfFile) break;
        }
    }
    parts.records.resize(count * kPlainRecordSize);

    auto addressTree = [&] {
        // Address order; equal addresses in list order. A key is the
        // record's zone, net and node, and its point for a point: bytes 6
        // to 11 or 13 of the record.
        StableSortByKey(addr, count, CompressAddressKeys(addr, count), addrSpare);
        struct Keys : TreeKeys {
            const KeyedIndex* sorted;
            size_t count;
            const char* records;
            Keys(const KeyedIndex* s, size_t n, const char* r) : sorted(s), count(n), records(r) {}
            size_t Count() const override { return count; }
            TreeKey At(size_t k) const override {
                const uint32_t at = sorted[k].second * uint32_t(kPlainRecordSize);
                const char* r = records + at;
                return {std::string_view(r + 6, GetLe16(r + 14) & kNodePoint ? 8 : 6), at};
            }
        };
        parts.addressIndex = BuildTree(Keys(addr, count, parts.records.data()));
    };
    auto nameTree = [&] {
        // Name order: by the folded first eight bytes, then by the whole folded
        // key, equal keys in list order.
        StableSortByKey(order, count, 64, orderSpare);
        for (size_t i = 0; i < count;) {
            size_t j = i + 1;
            while (j < count && order[j].first == order[i].first) ++j;
            if (j - i > 1)
                std::stable_sort(order + i, order + j, [&](const auto& a, const auto& b) {
                    return FoldedCompare(names[a.second], names[b.second]) < 0;
                });
            i = j;
        }
        struct Keys : TreeKeys {
            const KeyedIndex* sorted;
            const std::vector<std::string_view>& names;
            Keys(const KeyedIndex* s, const std::vector<std::string_view>& n)
                : sorted(s), names(n) {}
            size_t Count() const override { return names.size(); }
            TreeKey At(size_t k) const override {
                const uint32_t i = sorted[k].second;
                return {names[i], i * uint32_t(kPlainRecordSize)};
            }
        };
        parts.nameIndex = BuildTree(Keys(order, names));
    };
    // The two trees at the same time when there is more than one processor.
    ShareItems(2, threads > 1 && count > 1024 ? 2u : 1u,
               [&](size_t k) { k == 0 ? addressTree() : nameTree(); });

    std::string& out = parts.header;
    out.assign(kHeader, '\0');
    std::memcpy(out.data(), kMagic, 8);
    Put64(out, 8, listText.size());
    Put64(out, 16, uint64_t(mtimeSec));
    Put64(out, 24, uint64_t(mtimeNsec));
    uint64_t at = kHeader + listPath.size();
    const std::string* body[3] = {&parts.addressIndex, &parts.nameIndex, &parts.records};
    for (int i = 0; i < 3; ++i) {
        Put64(out, 32 + 16 * size_t(i), at);
        Put64(out, 40 + 16 * size_t(i), body[i]->size());
        at += body[i]->size();
    }
    Put64(out, 80, listPath.size());
    out += listPath;
    return parts;
}

}  // namespace

namespace {

// An index built in memory and the file it goes to. Written once: by the
// first Write, later calls give that call's outcome.
struct BuiltIndex {
    PlainIndexParts parts;
    std::string path;
    std::once_flag once;
    Status written = Status::Ok();

    Status Write() {
        std::call_once(once, [this] {
            // The parts go to the file as they are, without one more copy.
            const std::string_view pieces[] = {parts.header, parts.addressIndex, parts.nameIndex,
                                               parts.records};
            PendingReplacement pending;
            written = BeginReplacement(path, pieces, &pending);
            if (written.ok()) written = CommitReplacement(pending);
        });
        return written;
    }
};

}  // namespace

bool EnsurePlainIndex(const std::string& listPath, const std::string& indexDir, PlainIndex* out,
                      std::string* error, bool* rebuilt, bool deferFlush) {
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
    out->pending.reset();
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

    std::unique_ptr<char[]> text;
    size_t textSize = 0;
    struct stat read {};
    if (!ReadListShared(listPath, BuildThreads(0), &text, &textSize, &read)) {
        *error = "Cannot read nodelist " + listPath;
        return false;
    }
    auto built = std::make_shared<BuiltIndex>();
    built->parts = BuildParts(std::string_view(text.get(), textSize), {text.get(), textSize},
                              listPath, read.st_mtim.tv_sec, read.st_mtim.tv_nsec, {});
    text.reset();
    built->path = out->path;
    PlainIndex fresh = *out;
    if (!HeaderMatches(built->parts.header, built->parts.Size(), listPath, read, &fresh)) {
        *error = "Index of " + listPath + " does not match the list";
        return false;
    }
    if (!MakeDirs(dir)) {
        *error = "Cannot create " + dir;
        return false;
    }
    if (deferFlush) {
        // Answers from memory at once; written, flushed and renamed when the
        // last holder lets go. A failure there only means the index is
        // built again on its next use.
        std::shared_ptr<BuiltIndex> pending(built.get(), [built](BuiltIndex*) mutable {
            try {
                built->Write();
            } catch (...) {
                // Not written: built again on its next use.
            }
            built.reset();
        });
        fresh.addressIndex.memory =
            std::shared_ptr<const std::string>(pending, &built->parts.addressIndex);
        fresh.nameIndex.memory =
            std::shared_ptr<const std::string>(pending, &built->parts.nameIndex);
        fresh.data.memory = std::shared_ptr<const std::string>(pending, &built->parts.records);
        fresh.addressIndex.offset = fresh.nameIndex.offset = fresh.data.offset = 0;
        fresh.pending = std::move(pending);
    } else if (const Status st = built->Write(); !st.ok()) {
        *error = st.message();
        return false;
    }
    *out = std::move(fresh);
    if (rebuilt) *rebuilt = true;
    return true;
}

bool CommitPlainIndex(PlainIndex* index, std::string* error) {
    auto pending = std::static_pointer_cast<BuiltIndex>(index->pending);
    if (!pending) return true;
    const Status st = pending->Write();
    if (!st.ok()) {
        // The index still answers from memory.
        if (error) *error = st.message();
        return false;
    }
    index->pending.reset();
    // The parts are read from the file now, at the offsets its header gives.
    for (NodelistFile* f : {&index->addressIndex, &index->nameIndex, &index->data}) {
        f->memory.reset();
        f->path = index->path;
    }
    index->addressIndex.offset = pending->parts.header.size();
    index->nameIndex.offset = index->addressIndex.offset + pending->parts.addressIndex.size();
    index->data.offset = index->nameIndex.offset + pending->parts.nameIndex.size();
    return true;
}

}  // namespace ruxo

/*
 * Looks up node records in a compiled nodelist. SearchTree reads an index's control block for its
 * block size and root, then descends the B-tree to the leftmost leaf that can hold a matching key.
 * From there it walks the leaves through their next links and reads the data record of each
 * matching key into the result table. FindByAddress and FindByName supply the key comparison, a
 * filter and a step run after each record. Span bounds every read to the file part or the
 * in-memory bytes, and Block bounds every entry and key to the bytes actually read. Records of a
 * plain list are rebuilt from the index record and the list line into compiled-record bytes, so
 * FillEntry decodes one layout only.
 */
#include "v7_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/little_endian.h"
#include "packed_text.h"
#include "plain_nodelist.h"
#include "v7_writer.h"

namespace ruxo {

namespace {

// At most 512 bytes of each block are read; entries and keys lying past them are never seen,
// whatever the block size.
constexpr size_t kBlockRead = 512;
// Header bytes ahead of a block's first entry: lower child at 0, previous block at 4, next block
// at 8, entry count at 12 and start of key text at 14.
constexpr size_t kTreeHeader = 16;
// The data record's fixed part; its bytes 15, 16 and 20 give the lengths of the phone, password
// and packed text that follow it.
constexpr size_t kRecordFixed = 22;

// A file opened read-only and limited to its part; closed on destruction.
// A part held in memory is read from there.
class Span {
public:
    // An open or fstat failure, or anything but a regular file, leaves fd_ at -1 so that ok() is
    // false.
    explicit Span(const NodelistFile& f) : file_(f) {
        uint64_t size = 0;
        if (f.memory) {
            size = f.memory->size();
        } else {
            fd_ = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) return;
            struct stat st {};
            if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            size = uint64_t(st.st_size);
        }
        // An offset past the end gives length 0, and the default UINT64_MAX length runs to the
        // end. Example: size 1000, offset 200 and length UINT64_MAX give length 800.
        uint64_t off = std::min<uint64_t>(f.offset, size);
        length_ = std::min<uint64_t>(f.length, size - off);
    }
    ~Span() {
        if (fd_ >= 0) ::close(fd_);
    }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

    // A part held in memory is usable without any file.
    bool ok() const { return fd_ >= 0 || file_.memory; }
    uint64_t length() const { return length_; }

    // Reads up to `n` bytes at `pos` of the part; the count read.
    size_t Read(uint64_t pos, void* buf, size_t n) const {
        // Reads stop at the part's end; a short count means the part or the file ended, or pread
        // failed.
        if (pos >= length_) return 0;
        n = size_t(std::min<uint64_t>(n, length_ - pos));
        if (file_.memory) {
            std::memcpy(buf, file_.memory->data() + file_.offset + pos, n);
            return n;
        }
        size_t got = 0;
        // pread may return fewer bytes than asked, so it repeats until all are read, the file ends
        // (0) or an error occurs (below 0).
        while (got < n) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, n - got,
                                off_t(file_.offset + pos + got));
            if (r <= 0) break;
            got += size_t(r);
        }
        return got;
    }

private:
    // Held by value, so a part held in memory stays alive as long as the Span does.
    NodelistFile file_;
    int fd_ = -1;
    uint64_t length_ = 0;
};

// One block of a tree as read, with its entries bounded by the bytes read.
struct Block {
    uint8_t bytes[kBlockRead];
    size_t size = 0;

    // Leaf blocks hold -1 here; an inner block holds the child for keys below its first entry.
    int32_t Lower() const { return int32_t(GetLe32(bytes)); }
    uint32_t Next() const { return GetLe32(bytes + 8); }
    bool IsLeaf() const { return Lower() == -1; }
    // Leaf entries are key offset, key length and data offset (8 bytes); inner entries add a child
    // block at byte 8 (12 bytes).
    size_t EntrySize() const { return IsLeaf() ? 8 : 12; }
    // A negative stored count reads as 0, and the count is cut to the entries wholly inside the
    // bytes read. Example: 512 bytes of a leaf that claims 100 entries give (512-16)/8 = 62.
    int Count() const {
        int n = int16_t(GetLe16(bytes + 12));
        if (n < 0) return 0;
        size_t fit = (size - kTreeHeader) / EntrySize();
        return int(std::min<size_t>(size_t(n), fit));
    }
    const uint8_t* Entry(int i) const { return bytes + kTreeHeader + size_t(i) * EntrySize(); }
    // The key text of an entry, cut at the end of the bytes read.
    std::string_view Key(int i) const {
        const uint8_t* e = Entry(i);
        size_t off = GetLe16(e), len = GetLe16(e + 2);
        // Key offsets count from the block start; an offset at or past the bytes read gives an
        // empty key.
        if (off >= size) return {};
        len = std::min(len, size - off);
        return {reinterpret_cast<const char*>(bytes + off), len};
    }
    // For a leaf the value at byte 4 is a data-file offset; for an inner block the value at byte 8
    // is a child block number.
    uint32_t EntryValue(int i) const { return GetLe32(Entry(i) + (IsLeaf() ? 4 : 8)); }
};

// Key bytes are zone, net, node and point, 16 bits each, little-endian; a short key is
// zero-padded, and a key under 8 bytes has point 0.
NetAddress AddressOfKey(std::string_view key) {
    uint8_t b[8] = {};
    if (!key.empty()) std::memcpy(b, key.data(), std::min<size_t>(key.size(), 8));
    NetAddress a{};
    a.zone = GetLe16(b);
    a.net = GetLe16(b + 2);
    a.node = GetLe16(b + 4);
    a.point = key.size() >= 8 ? GetLe16(b + 6) : 0;
    return a;
}

bool ReadRecord(const Span& data, const NodelistFile& file, uint32_t offset, NodeResultTable& table,
                int slot);

void Report(const NodelistReport& report, const std::string& text) {
    if (report) report(text);
}

// The walk shared by both searches. `compare` orders a key against the search;
// `take` says whether an equal key yields a result; `after` runs on each
// record read.
template <typename Compare, typename Take, typename After>
int SearchTree(const NodelistFile& indexFile, const NodelistFile& dataFile, Compare compare,
               Take take, After after, NodeResultTable& table, int start,
               const NodelistReport& report) {
    Span index(indexFile);
    if (!index.ok()) {
        Report(report, kTextCannotOpenIndex);
        Report(report, indexFile.path);
        return start;
    }
    // The control block starts with the block size (16 bits) at 0 and the root block at 2.
    uint8_t control[26] = {};
    if (index.Read(0, control, sizeof control) != sizeof control) {
        Report(report, kTextCannotReadIndex);
        return start;
    }
    const uint32_t blockSize = GetLe16(control);
    const uint32_t root = GetLe32(control + 2);
    // Below the header size no entry would fit; because readBlock also demands at least this many
    // bytes, the subtraction in Count never wraps.
    if (blockSize < kTreeHeader) {
        Report(report, kTextCannotReadIndex);
        return start;
    }
    // Rounded up so that a last partial block still counts; readBlock then rejects it as short.
    const uint64_t blockCount = (index.length() + blockSize - 1) / blockSize;
    // Each block number is read at most once per walk, so a cycle of child or next links ends the
    // search instead of looping.
    std::unordered_set<uint32_t> visited;
    Block block;
    // Reads a tree block; false for a block outside the file, a short read,
    // block 0 (the control block) or a block met before on this walk.
    auto readBlock = [&](uint32_t n, bool* loop) {
        *loop = false;
        if (n == 0 || n >= blockCount) return false;
        if (!visited.insert(n).second) {
            *loop = true;
            return false;
        }
        block.size = index.Read(uint64_t(n) * blockSize, block.bytes, kBlockRead);
        // A block must be read whole, up to the 512 bytes kept.
        return block.size >= std::min<size_t>(blockSize, kBlockRead);
    };

    bool loop = false;
    if (!readBlock(root, &loop)) {
        Report(report, kTextCannotReadIndex);
        return start;
    }
    // The descent ends only at a leaf; any readBlock failure on the way, a revisited block
    // included, ends the search with a report.
    while (!block.IsLeaf()) {
        const int n = block.Count();
        int i = 0;
        while (i < n && compare(block.Key(i)) < 0) ++i;
        uint32_t down = i == 0 ? uint32_t(block.Lower()) : block.EntryValue(i - 1);
        if (!readBlock(down, &loop)) {
            Report(report, kTextCannotReadIndex);
            return start;
        }
    }

    Span data(dataFile);
    int used = start;
    // Keys in the leaves are sorted, so the first key above the search ends the walk.
    for (;;) {
        const int n = block.Count();
        for (int i = 0; i < n; ++i) {
            std::string_view key = block.Key(i);
            int c = compare(key);
            if (c > 0) return used;
            if (c == 0 && take(key)) {
                if (used >= kMaxNodeResults) return used;  // the rest is left out
                // A record that cannot be read takes no slot, and the next match reuses it.
                if (data.ok() && ReadRecord(data, dataFile, block.EntryValue(i), table, used)) {
                    after(key, *table.At(used));
                    ++used;
                }
            }
        }
        uint32_t next = block.Next();
        // A next link of 0 marks the last leaf.
        if (next == 0) break;
        if (!readBlock(next, &loop)) {
            // Only a revisited block is reported; an out-of-range or short next block ends the
            // walk silently and keeps the results found so far.
            if (loop) Report(report, kTextCannotReadIndex);
            break;
        }
        // An empty or inner block reached through a next link also ends the walk.
        if (block.Count() == 0 || !block.IsLeaf()) break;
    }
    return used;
}

}  // namespace

// Mode bits cut the comparison short: kMatchZoneNet returns the net difference even when it is
// zero, so node and point are ignored, and kMatchToNode ignores only the point. Example: key
// 2:280/5.1 against 2:280/5.0 with kMatchToNode gives 0.
int CompareAddressKey(const NetAddress& key, const NetAddress& search, int mode) {
    if (key.zone != search.zone) return int(key.zone) - int(search.zone);
    if (key.net != search.net || (mode & kMatchZoneNet)) return int(key.net) - int(search.net);
    if (key.node != search.node || (mode & kMatchToNode)) return int(key.node) - int(search.node);
    return int(key.point) - int(search.point);
}

// Compares ASCII case-insensitively over the shorter length only, so a key and a search match when
// either begins the other: "Smith, Joe" against "smith" gives 0.
int CompareNameKey(std::string_view key, std::string_view search) {
    size_t n = std::min(key.size(), search.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(key[i]);
        unsigned char b = static_cast<unsigned char>(search[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return int(a) - int(b);
    }
    return 0;
}

// Splits at the last comma and drops the comma and the one character after it; with no comma the
// key is returned unchanged.
std::string NaturalName(std::string_view key) {
    size_t comma = key.rfind(',');
    if (comma == std::string_view::npos) return std::string(key);
    std::string out;
    if (comma + 2 < key.size()) out.append(key.substr(comma + 2));
    out.push_back(' ');
    out.append(key.substr(0, comma));
    return out;
}

int FindByAddress(const NodelistFile& index, const NodelistFile& data, const NetAddress& search,
                  int mode, NodeResultTable& table, int start, const NodelistReport& report) {
    return SearchTree(
        index, data,
        [&](std::string_view key) { return CompareAddressKey(AddressOfKey(key), search, mode); },
        [&](std::string_view key) {
            // With kMatchSkipPoints, keys with a point are still compared and can end the walk,
            // but they yield no result.
            return !((mode & kMatchSkipPoints) && AddressOfKey(key).point != 0);
        },
        [](std::string_view, NodeEntry&) {}, table, start, report);
}

int FindByName(const NodelistFile& index, const NodelistFile& data, std::string_view name,
               NodeResultTable& table, int start, const NodelistReport& report) {
    return SearchTree(
        index, data, [&](std::string_view key) { return CompareNameKey(key, name); },
        [](std::string_view) { return true; },
        [](std::string_view key, NodeEntry& e) {
            // The key in natural order replaces the sysop name read from the record, cut to leave
            // room for the terminator.
            std::string natural = NaturalName(key);
            size_t n = std::min(natural.size(), sizeof e.sysopName - 1);
            std::memcpy(e.sysopName, natural.data(), n);
            e.sysopName[n] = '\0';
        },
        table, start, report);
}

bool ReadNodeRecord(const NodelistFile& dataFile, uint32_t offset, NodeResultTable& table,
                    int slot) {
    // Opens the data part for this one read and closes it on return.
    Span data(dataFile);
    return data.ok() && ReadRecord(data, dataFile, offset, table, slot);
}

namespace {

// Fills the slot from a record: its fixed part and its variable part (phone,
// password, packed text), both whole.
void FillEntry(const uint8_t* fixed, const uint8_t* var, NodeResultTable& table, int slot);

// The record of a node of a plain list: the index's record gives address,
// hub and flags, the list's line the rest; made into the bytes of a data
// record, so that it reads exactly as a compiled list's record.
bool ReadPlainRecord(const Span& data, const NodelistFile& file, uint32_t offset,
                     NodeResultTable& table, int slot) {
    // The index record holds the line offset (0), line length (2), zone, net and node (6, 8, 10),
    // point or hub (12) and flags (14).
    uint8_t rec[kPlainRecordSize];
    if (data.Read(offset, rec, sizeof rec) != sizeof rec) return false;
    const uint32_t lineAt = GetLe32(rec);
    // Lengths beyond the line buffer are cut to 4096 bytes.
    const size_t lineLen = std::min<size_t>(GetLe16(rec + 4), 4096);
    NodelistFile listFile;
    listFile.path = file.plainList;
    Span list(listFile);
    char line[4096];
    // A length past the end of the list (or into the next line) is cut.
    size_t got = list.ok() ? list.Read(lineAt, line, lineLen) : 0;
    if (got == 0) return false;
    // Only the text before the first newline is taken as the line.
    if (const void* nl = std::memchr(line, '\n', got))
        got = size_t(static_cast<const char*>(nl) - line);
    PlainNodeHead head;
    head.zone = GetLe16(rec + 6);
    head.net = GetLe16(rec + 8);
    head.node = GetLe16(rec + 10);
    head.flags = GetLe16(rec + 14);
    // Byte 12 holds the point for a point entry and the hub otherwise, as a data record does.
    if (head.flags & kNodePoint)
        head.point = GetLe16(rec + 12);
    else
        head.hub = GetLe16(rec + 12);
    const PlainFields fields = SplitPlainFields(std::string_view(line, got));
    // Field 6 is the baud rate; a line with fewer fields gives no record.
    if (fields.count < 7) return false;
    uint64_t baud = 0;
    for (char c : fields.field[6]) {
        // Any non-digit fails the record, and stopping once past 32 bits keeps the value inside 64
        // bits; an empty field gives 0.
        if (c < '0' || c > '9' || baud > 0xFFFFFFFFu) return false;
        baud = baud * 10 + uint64_t(c - '0');
    }
    // Stored in units of 300, capped at 255: 9600 gives 32 and 33600 gives 112; FillEntry
    // multiplies back by 300.
    head.baudByte = uint8_t(std::min<uint64_t>(baud / 300, 255));
    const std::string bytes = NodeRecordBytes(PlainNodeSource(head, fields));
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    FillEntry(b, b + kRecordFixed, table, slot);
    return true;
}

bool ReadRecord(const Span& data, const NodelistFile& file, uint32_t offset, NodeResultTable& table,
                int slot) {
    // Slots outside the table are refused before anything is read.
    if (slot < 0 || slot >= kMaxNodeResults) return false;
    if (!file.plainList.empty()) return ReadPlainRecord(data, file, offset, table, slot);
    uint8_t fixed[kRecordFixed];
    if (data.Read(offset, fixed, sizeof fixed) != sizeof fixed) return false;
    const size_t phoneLen = fixed[15], passwordLen = fixed[16], packedLen = fixed[20];
    // Each of the three lengths is one byte, so 765 bytes hold any variable part.
    uint8_t var[3 * 255];
    const size_t varLen = phoneLen + passwordLen + packedLen;
    // The variable part directly follows the fixed part; a short read fails the record.
    if (data.Read(uint64_t(offset) + kRecordFixed, var, varLen) != varLen) return false;
    FillEntry(fixed, var, table, slot);
    return true;
}

void FillEntry(const uint8_t* fixed, const uint8_t* var, NodeResultTable& table, int slot) {
    const size_t phoneLen = fixed[15], passwordLen = fixed[16], packedLen = fixed[20];
    const size_t boardLen = fixed[17], sysopLen = fixed[18], cityLen = fixed[19];
    // Take(slot) gives the slot's entry, and every field below overwrites it.
    NodeEntry& e = table.Take(slot);
    auto copyCut = [](char* dst, size_t dstSize, const void* src, size_t len) {
        // Copies are cut to the destination size less one and are always terminated.
        len = std::min(len, dstSize - 1);
        std::memcpy(dst, src, len);
        dst[len] = '\0';
    };
    copyCut(e.phone, sizeof e.phone, var, phoneLen);
    copyCut(e.password, sizeof e.password, var + phoneLen, passwordLen);
    // Board, sysop and city share one packed text in that order, and the lengths at bytes 17 to 19
    // split it after unpacking.
    const std::string text = UnpackBase40(var + phoneLen + passwordLen, packedLen);
    auto field = [&](size_t from, size_t len, char* dst, size_t dstSize) {
        // A field whose start or length runs past the unpacked text is cut or left empty. Example:
        // 10 characters with board length 8 and sysop length 5 give a 2-character sysop and an
        // empty city.
        if (from >= text.size())
            len = 0;
        else
            len = std::min(len, text.size() - from);
        copyCut(dst, dstSize, text.data() + std::min(from, text.size()), len);
        CapitaliseWords(dst);
    };
    field(0, boardLen, e.boardName, sizeof e.boardName);
    field(boardLen, sysopLen, e.sysopName, sizeof e.sysopName);
    field(boardLen + sysopLen, cityLen, e.city, sizeof e.city);

    e.zone = GetLe16(fixed);
    e.net = GetLe16(fixed + 2);
    e.node = GetLe16(fixed + 4);
    e.hubNode = GetLe16(fixed + 6);
    e.callCost = GetLe16(fixed + 8);
    e.messageFee = GetLe16(fixed + 10);
    e.nodeFlags = GetLe16(fixed + 12);
    e.modemType = fixed[14];
    // A point's number is kept in the hub field; nodes get point 0.
    e.point = (e.nodeFlags & kNodePoint) ? e.hubNode : 0;
    e.baudRate = uint32_t(fixed[21]) * 300;
}

}  // namespace

}  // namespace ruxo

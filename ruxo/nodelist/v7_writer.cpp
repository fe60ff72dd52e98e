#include "v7_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "packed_text.h"
#include "v7_reader.h"

namespace ruxo {

namespace {

void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void Append16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

struct Key {
    std::string text;
    uint32_t data;  // record offset
};

struct Child {
    uint32_t block;
    std::string firstKey;
    uint32_t firstData;
};

class TreeWriter {
public:
    TreeWriter(const V7Options& o) : o_(o) { blocks_.emplace_back(o.blockSize, '\0'); }

    std::string Build(const std::vector<Key>& keys) {
        std::vector<Child> level;
        size_t i = 0;
        uint32_t prev = 0;
        do {
            size_t n = 0, bytes = 16;
            while (i + n < keys.size() && int(n) < o_.maxEntries &&
                   bytes + 8 + keys[i + n].text.size() <= o_.blockSize) {
                bytes += 8 + keys[i + n].text.size();
                ++n;
            }
            if (n == 0 && i < keys.size()) n = 1;  // a key too long for a block is cut below
            uint32_t b = NewBlock();
            WriteBlock(b, -1, prev, keys.begin() + long(i), n, 8);
            if (prev) Put32(blocks_[prev], 8, b);
            level.push_back({b, n ? keys[i].text : std::string(), n ? keys[i].data : 0});
            prev = b;
            i += n;
        } while (i < keys.size());
        firstLeaf_ = level.front().block;
        lastLeaf_ = level.back().block;
        uint16_t levels = 1;
        while (level.size() > 1) {
            std::vector<Child> up;
            size_t c = 0;
            prev = 0;
            while (c < level.size()) {
                size_t n = 0, bytes = 16;
                while (c + 1 + n < level.size() && int(n) < o_.maxEntries &&
                       bytes + 12 + level[c + 1 + n].firstKey.size() <= o_.blockSize) {
                    bytes += 12 + level[c + 1 + n].firstKey.size();
                    ++n;
                }
                if (n == 0 && c + 1 < level.size()) n = 1;
                uint32_t b = NewBlock();
                std::vector<Key> entries;
                for (size_t k = 0; k < n; ++k)
                    entries.push_back({level[c + 1 + k].firstKey, level[c + 1 + k].firstData});
                WriteBlock(b, int32_t(level[c].block), prev, entries.begin(), n, 12, &level, c + 1);
                if (prev) Put32(blocks_[prev], 8, b);
                up.push_back({b, level[c].firstKey, level[c].firstData});
                prev = b;
                c += n + 1;
            }
            level = std::move(up);
            ++levels;
        }
        std::string& control = blocks_[0];
        Put16(control, 0, o_.blockSize);
        Put32(control, 2, level.front().block);
        Put32(control, 6, uint32_t(blocks_.size() - 1));
        Put32(control, 10, firstLeaf_);
        Put32(control, 14, lastLeaf_);
        Put32(control, 18, 0);
        Put16(control, 22, levels);
        std::string out;
        out.reserve(blocks_.size() * o_.blockSize);
        for (auto& b : blocks_) out += b;
        return out;
    }

private:
    uint32_t NewBlock() {
        blocks_.emplace_back(o_.blockSize, '\0');
        return uint32_t(blocks_.size() - 1);
    }

    template <typename It>
    void WriteBlock(uint32_t b, int32_t lower, uint32_t prev, It first, size_t n, size_t entrySize,
                    const std::vector<Child>* children = nullptr, size_t childAt = 0) {
        std::string& s = blocks_[b];
        Put32(s, 0, uint32_t(lower));
        Put32(s, 4, prev);
        Put32(s, 8, 0);
        Put16(s, 12, uint16_t(n));
        size_t keyAt = 16 + n * entrySize;
        Put16(s, 14, uint16_t(keyAt));
        for (size_t k = 0; k < n; ++k) {
            const Key& key = *(first + long(k));
            size_t len = std::min(key.text.size(), s.size() > keyAt ? s.size() - keyAt : 0);
            size_t e = 16 + k * entrySize;
            Put16(s, e, uint16_t(keyAt));
            Put16(s, e + 2, uint16_t(len));
            Put32(s, e + 4, key.data);
            if (entrySize == 12) Put32(s, e + 8, (*children)[childAt + k].block);
            std::memcpy(&s[keyAt], key.text.data(), len);
            keyAt += len;
        }
    }

    V7Options o_;
    std::vector<std::string> blocks_;
    uint32_t firstLeaf_ = 0, lastLeaf_ = 0;
};

std::string AddressKey(const NodeSource& n, bool eight) {
    std::string k;
    Append16(k, n.zone);
    Append16(k, n.net);
    Append16(k, n.node);
    if (eight || n.point != 0) Append16(k, n.point);
    return k;
}

bool NameLess(const std::string& a, const std::string& b) {
    int c = CompareNameKey(a, b);
    if (c != 0) return c < 0;
    return a.size() < b.size();
}

}  // namespace

std::string IndexFormName(std::string_view name) {
    size_t blank = name.rfind(' ');
    if (blank == std::string_view::npos) return std::string(name);
    std::string out(name.substr(blank + 1));
    out += ", ";
    out += name.substr(0, blank);
    return out;
}

std::string NodeRecordBytes(const NodeSource& n) {
    auto cut = [](const std::string& s, size_t max) {
        return s.substr(0, std::min(s.size(), max));
    };
    std::string phone = cut(n.phone, 255), password = cut(n.password, 255);
    // The packed text holds at most 127 words (381 characters).
    std::string board = cut(n.boardName, 255);
    std::string sysop = cut(n.sysopName, std::min<size_t>(255, 381 - board.size()));
    std::string city = cut(n.city, std::min<size_t>(255, 381 - board.size() - sysop.size()));
    std::string packed = PackBase40(board + sysop + city);
    std::string r(22, '\0');
    uint16_t hub = (n.nodeFlags & kNodePoint) ? n.point : n.hub;
    Put16(r, 0, n.zone);
    Put16(r, 2, n.net);
    Put16(r, 4, n.node);
    Put16(r, 6, hub);
    Put16(r, 8, n.callCost);
    Put16(r, 10, n.messageFee);
    Put16(r, 12, n.nodeFlags);
    r[14] = char(n.modemType);
    r[15] = char(phone.size());
    r[16] = char(password.size());
    r[17] = char(board.size());
    r[18] = char(sysop.size());
    r[19] = char(city.size());
    r[20] = char(packed.size());
    r[21] = char(n.baudByte);
    return r + phone + password + packed;
}

V7Image BuildV7(const std::vector<NodeSource>& nodes, const V7Options& options) {
    V7Image img;
    std::vector<Key> addr, names;
    addr.reserve(nodes.size());
    names.reserve(nodes.size());
    for (const NodeSource& n : nodes) {
        uint32_t offset = uint32_t(img.data.size());
        img.data += NodeRecordBytes(n);
        addr.push_back({AddressKey(n, options.eightByteKeys), offset});
        names.push_back({IndexFormName(n.sysopName), offset});
    }
    std::vector<size_t> order(nodes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const NodeSource &x = nodes[a], &y = nodes[b];
        return std::tie(x.zone, x.net, x.node, x.point) < std::tie(y.zone, y.net, y.node, y.point);
    });
    std::vector<Key> sortedAddr;
    sortedAddr.reserve(order.size());
    for (size_t i : order) sortedAddr.push_back(std::move(addr[i]));
    std::stable_sort(names.begin(), names.end(),
                     [](const Key& a, const Key& b) { return NameLess(a.text, b.text); });
    img.addressIndex = TreeWriter(options).Build(sortedAddr);
    img.nameIndex = TreeWriter(options).Build(names);
    return img;
}

}  // namespace ruxo

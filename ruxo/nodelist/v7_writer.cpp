/*
 * Builds compiled-nodelist images in memory. BuildV7 appends each node's data record, sorts the
 * nodes by address and by case-folded index-form name, and hands each ordered key list to
 * BuildTree. TreeWriter lays out a B-tree bottom-up in one string of equal-size blocks: block 0 is
 * the control block, the leaves follow linked by previous and next fields, and then each upper
 * level comes in turn. Upper blocks point at a first child and carry the first key of each further
 * child. The control block is filled last, once the root and the level count are known.
 */
#include "v7_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/little_endian.h"
#include "packed_text.h"
#include "v7_reader.h"

namespace ruxo {

namespace {

// Writes into bytes already present; callers size the string first.
void Put16(std::string& s, size_t at, uint16_t v) { PutLe16(&s[at], v); }
void Put32(std::string& s, size_t at, uint32_t v) { PutLe32(&s[at], v); }

using Key = TreeKey;

// A block of the level below as its parent needs it: its number, plus the first key and data
// offset copied into the parent's entry.
struct Child {
    uint32_t block;
    std::string_view firstKey;
    uint32_t firstData;
};

class TreeWriter {
public:
    // out_ starts with block 0, which Build fills in at the end.
    TreeWriter(const V7Options& o) : o_(o) { out_.assign(o.blockSize, '\0'); }

    std::string Build(const TreeKeys& keys) {
        const size_t count = keys.Count();
        // Room for every block at once: the leaves hold the keys with 8
        // bytes each, the levels above far less.
        size_t bytes = 0;
        for (size_t k = 0; k < count; ++k) bytes += 8 + keys.At(k).text.size();
        out_.reserve((bytes / (o_.blockSize > 16 ? o_.blockSize - 16u : 1u) + 8) * 2 *
                     o_.blockSize);
        std::vector<Child> level;
        size_t i = 0;
        uint32_t prev = 0;
        // A do-while, so that an empty key list still gives one empty leaf, which is then the
        // root.
        do {
            size_t n = 0, bytes = 16;
            // Leaves fill greedily: 16 header bytes, then 8 entry bytes plus the key text for each
            // key, up to blockSize and maxEntries. Example: 64-byte blocks and 8-byte keys give
            // (64-16)/16 = 3 keys per leaf.
            while (i + n < count && int(n) < o_.maxEntries) {
                const size_t more = 8 + keys.At(i + n).text.size();
                if (bytes + more > o_.blockSize) break;
                bytes += more;
                ++n;
            }
            if (n == 0 && i < count) n = 1;  // a key too long for a block is cut below
            uint32_t b = NewBlock();
            WriteBlock(b, -1, prev, n, 8, [&](size_t k) { return keys.At(i + k); });
            // Sets the previous leaf's next field (byte 8) to this block; the first leaf gets 0 as
            // its previous link.
            if (prev) Put32(out_, size_t(prev) * o_.blockSize + 8, b);
            const Key first = n ? keys.At(i) : Key{};
            level.push_back({b, first.text, first.value});
            prev = b;
            i += n;
        } while (i < count);
        firstLeaf_ = level.front().block;
        lastLeaf_ = level.back().block;
        uint16_t levels = 1;
        // Each upper block takes level[c] as its lower child, which needs no key, plus n further
        // children with their first keys, so it covers n+1 children. Example: 5 leaves and
        // maxEntries 2 give parents over leaves 1 to 3 and 4 to 5, then a root over those two.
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
                // A child whose key alone overfills a block is still taken, with the key cut in
                // WriteBlock; a last lone child gets a block holding only the lower link.
                if (n == 0 && c + 1 < level.size()) n = 1;
                uint32_t b = NewBlock();
                WriteBlock(
                    b, int32_t(level[c].block), prev, n, 12,
                    [&](size_t k) {
                        return Key{level[c + 1 + k].firstKey, level[c + 1 + k].firstData};
                    },
                    &level, c + 1);
                if (prev) Put32(out_, size_t(prev) * o_.blockSize + 8, b);
                // A parent's first key and data offset are those of its lower child, the smallest
                // key beneath it.
                up.push_back({b, level[c].firstKey, level[c].firstData});
                prev = b;
                c += n + 1;
            }
            level = std::move(up);
            ++levels;
        }
        // Control block: block size, root, last block number, first and last leaf, a zero word and
        // the number of levels.
        Put16(out_, 0, o_.blockSize);
        Put32(out_, 2, level.front().block);
        Put32(out_, 6, uint32_t(out_.size() / o_.blockSize - 1));
        Put32(out_, 10, firstLeaf_);
        Put32(out_, 14, lastLeaf_);
        Put32(out_, 18, 0);
        Put16(out_, 22, levels);
        return std::move(out_);
    }

private:
    // Appends a zeroed block and returns its number, with block 0 counted.
    uint32_t NewBlock() {
        out_.resize(out_.size() + o_.blockSize, '\0');
        return uint32_t(out_.size() / o_.blockSize - 1);
    }

    template <typename KeyAt>
    void WriteBlock(uint32_t b, int32_t lower, uint32_t prev, size_t n, size_t entrySize,
                    KeyAt keyOf, const std::vector<Child>* children = nullptr, size_t childAt = 0) {
        const size_t base = size_t(b) * o_.blockSize, size = o_.blockSize;
        Put32(out_, base + 0, uint32_t(lower));
        Put32(out_, base + 4, prev);
        Put32(out_, base + 8, 0);
        Put16(out_, base + 12, uint16_t(n));
        // Key text follows the entry array, and each entry records where its key starts. Example:
        // 3 leaf entries put the first key at 16 + 3 × 8 = 40.
        size_t keyAt = 16 + n * entrySize;
        Put16(out_, base + 14, uint16_t(keyAt));
        for (size_t k = 0; k < n; ++k) {
            const Key key = keyOf(k);
            // A key that runs past the block's end is cut to the room left, down to an empty key.
            size_t len = std::min(key.text.size(), size > keyAt ? size - keyAt : 0);
            size_t e = 16 + k * entrySize;
            Put16(out_, base + e, uint16_t(keyAt));
            Put16(out_, base + e + 2, uint16_t(len));
            Put32(out_, base + e + 4, key.value);
            // Inner entries also carry the child block that begins with their key, so children
            // must be passed when entrySize is 12.
            if (entrySize == 12) Put32(out_, base + e + 8, (*children)[childAt + k].block);
            if (len) std::memcpy(&out_[base + keyAt], key.text.data(), len);
            keyAt += len;
        }
    }

    V7Options o_;
    std::string out_;  // the blocks one after the other
    uint32_t firstLeaf_ = 0, lastLeaf_ = 0;
};

// Zone, net and node, then the point only when it is nonzero or eight-byte keys are requested; a
// reader gives a 6-byte key point 0.
std::string AddressKey(const NodeSource& n, bool eight) {
    std::string k;
    AppendLe16(k, n.zone);
    AppendLe16(k, n.net);
    AppendLe16(k, n.node);
    if (eight || n.point != 0) AppendLe16(k, n.point);
    return k;
}

}  // namespace

std::string BuildTree(const TreeKeys& keys, const V7Options& options) {
    return TreeWriter(options).Build(keys);
}

std::string BuildTree(const std::vector<TreeKey>& keys, const V7Options& options) {
    // Adapts the vector to TreeKeys by reference; the adapter lives only for the call.
    struct Listed : TreeKeys {
        const std::vector<TreeKey>& keys;
        explicit Listed(const std::vector<TreeKey>& k) : keys(k) {}
        size_t Count() const override { return keys.size(); }
        TreeKey At(size_t i) const override { return keys[i]; }
    };
    return TreeWriter(options).Build(Listed(keys));
}

// Moves the last blank-separated word to the front, followed by a comma and a blank: "Mary Ann
// Smith" becomes "Smith, Mary Ann". A name without a blank is unchanged.
std::string IndexFormName(std::string_view name) {
    size_t blank = name.rfind(' ');
    if (blank == std::string_view::npos) return std::string(name);
    std::string out(name.substr(blank + 1));
    out += ", ";
    out += name.substr(0, blank);
    return out;
}

static void AppendRecord(std::string& out, const NodeSource& n);

std::string NodeRecordBytes(const NodeSource& n) {
    std::string r;
    AppendRecord(r, n);
    return r;
}

static void AppendRecord(std::string& out, const NodeSource& n) {
    auto cut = [](const std::string& s, size_t max) {
        return std::string_view(s).substr(0, std::min(s.size(), max));
    };
    std::string_view phone = cut(n.phone, 255), password = cut(n.password, 255);
    // The packed text holds at most 127 words (381 characters).
    std::string_view board = cut(n.boardName, 255);
    // Sysop and city get only what the earlier fields leave of the 381 characters. Example: a
    // 255-character board name leaves 126 for sysop and city together.
    std::string_view sysop = cut(n.sysopName, std::min<size_t>(255, 381 - board.size()));
    std::string_view city = cut(n.city, std::min<size_t>(255, 381 - board.size() - sysop.size()));
    char text[381];
    std::memcpy(text, board.data(), board.size());
    std::memcpy(text + board.size(), sysop.data(), sysop.size());
    std::memcpy(text + board.size() + sysop.size(), city.data(), city.size());
    const std::string packed =
        PackBase40(std::string_view(text, board.size() + sysop.size() + city.size()));
    const size_t at = out.size();
    out.resize(at + 22);
    std::string& r = out;
    // A point's number goes where a node keeps its hub; the flags tell a reader which one it is.
    uint16_t hub = (n.nodeFlags & kNodePoint) ? n.point : n.hub;
    Put16(r, at + 0, n.zone);
    Put16(r, at + 2, n.net);
    Put16(r, at + 4, n.node);
    Put16(r, at + 6, hub);
    Put16(r, at + 8, n.callCost);
    Put16(r, at + 10, n.messageFee);
    Put16(r, at + 12, n.nodeFlags);
    // Each length is a single byte, and the cuts above keep every one at 255 or below.
    r[at + 14] = char(n.modemType);
    r[at + 15] = char(phone.size());
    r[at + 16] = char(password.size());
    r[at + 17] = char(board.size());
    r[at + 18] = char(sysop.size());
    r[at + 19] = char(city.size());
    r[at + 20] = char(packed.size());
    r[at + 21] = char(n.baudByte);
    // The variable part runs phone, password, packed text, which is the order the reader takes the
    // lengths in.
    out.append(phone);
    out.append(password);
    out.append(packed);
}

V7Image BuildV7(const std::vector<NodeSource>& nodes, const V7Options& options) {
    V7Image img;
    img.data.reserve(nodes.size() * 64);
    std::vector<uint32_t> offsets(nodes.size());
    std::vector<std::string> names(nodes.size()), folded(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        // A node's offset is the data size just before its record is appended, so index entries
        // point at the record's fixed part.
        offsets[i] = uint32_t(img.data.size());
        AppendRecord(img.data, nodes[i]);
        names[i] = IndexFormName(nodes[i].sysopName);
        // Keys compare case-insensitively, a key before the keys it begins.
        folded[i] = names[i];
        for (char& c : folded[i])
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // Address order; equal addresses keep their list order.
    std::vector<std::pair<uint64_t, uint32_t>> addr(nodes.size());
    // Packing zone, net, node and point into one 64-bit number sorts by them in that priority, and
    // the node's list position breaks ties.
    for (size_t i = 0; i < nodes.size(); ++i)
        addr[i] = {uint64_t(nodes[i].zone) << 48 | uint64_t(nodes[i].net) << 32 |
                       uint64_t(nodes[i].node) << 16 | nodes[i].point,
                   uint32_t(i)};
    std::sort(addr.begin(), addr.end());
    std::vector<std::string> addrKeys;
    // Reserved for every node up front so that no push reallocates, since each key entry takes its
    // text from addrKeys.back().
    addrKeys.reserve(nodes.size());
    std::vector<Key> keys;
    keys.reserve(nodes.size());
    for (const auto& a : addr) {
        addrKeys.push_back(AddressKey(nodes[a.second], options.eightByteKeys));
        keys.push_back({addrKeys.back(), offsets[a.second]});
    }
    img.addressIndex = BuildTree(keys, options);

    std::vector<uint32_t> order(nodes.size());
    std::iota(order.begin(), order.end(), 0u);
    // Folded names sort the way the reader's case-insensitive comparison orders keys, and equal
    // names keep list order; the keys themselves keep the unfolded names.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = folded[a].compare(folded[b]);
        return c != 0 ? c < 0 : a < b;
    });
    keys.clear();
    for (uint32_t i : order) keys.push_back({names[i], offsets[i]});
    img.nameIndex = BuildTree(keys, options);
    return img;
}

}  // namespace ruxo

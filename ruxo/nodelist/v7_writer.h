// Writes compiled (Version 7) nodelist files from a list of nodes: the data
// file, the address index and the name index. The program uses it for its
// own index of a plain-text nodelist; tests use it to make fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

struct NodeSource {
    uint16_t zone = 0, net = 0, node = 0, point = 0;
    uint16_t hub = 0;  // hub node; for a point the record holds the point here
    uint16_t callCost = 0, messageFee = 0, nodeFlags = 0;
    uint8_t modemType = 0;
    uint8_t baudByte = 0;  // baud rate / 300
    std::string phone, password;
    std::string boardName, sysopName, city;  // sysop name in natural order
};

struct V7Options {
    uint16_t blockSize = 512;
    int maxEntries = 1000;       // per block, besides what fits in a block
    bool eightByteKeys = false;  // address keys of nodes with the point field too
};

struct V7Image {
    std::string data;          // the .DAT file
    std::string addressIndex;  // the .NDX file
    std::string nameIndex;     // the name index
};

// Builds the three files in memory. Keys are sorted (addresses by zone, net,
// node, point; names case-insensitively), equal keys in list order.
V7Image BuildV7(const std::vector<NodeSource>& nodes, const V7Options& options = {});

// One index file (a B-tree) from keys in their final order; each key's value
// is what its leaf entry points to.
struct TreeKey {
    std::string_view text;
    uint32_t value;
};
std::string BuildTree(const std::vector<TreeKey>& keys, const V7Options& options = {});
// The same from keys given one at a time, without an array of them; the
// texts they point to stay in place while the tree is built.
class TreeKeys {
public:
    virtual ~TreeKeys() = default;
    virtual size_t Count() const = 0;
    virtual TreeKey At(size_t i) const = 0;  // i below Count(), in the final order
};
std::string BuildTree(const TreeKeys& keys, const V7Options& options = {});

// The record bytes of one node as the data file holds it.
std::string NodeRecordBytes(const NodeSource& node);

// A sysop name in the order of the name index: the last word, a comma and a
// blank, then the words before it ("Joe Smith" -> "Smith, Joe"); a single
// word unchanged.
std::string IndexFormName(std::string_view name);

}  // namespace ruxo

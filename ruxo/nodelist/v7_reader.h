// Lookups in compiled (Version 7) nodelists: an address index and a name
// index, each a B-tree of blocks, and a data file of node records. Every
// length and offset read from the files is checked against what was read;
// damaged files end the search of that nodelist with a report, never a
// crash or an endless walk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fenrix32.h"
#include "node_entry.h"

namespace ruxo {

// A file, or a part of one (the program's own index of a plain nodelist
// keeps the three parts in one file).
struct NodelistFile {
    std::string path;
    uint64_t offset = 0;
    uint64_t length = UINT64_MAX;  // up to the end of the file
    // For the data part of the program's index of a plain list: the list,
    // whose lines hold what the index records leave out.
    std::string plainList;
    // The part's bytes when they are held in memory (an index just built
    // and not yet written); `path` then only names it. `offset` and `length`
    // apply to these bytes.
    std::shared_ptr<const std::string> memory;
};

// Receives each report as the user is to see it, one message box each.
using NodelistReport = std::function<void(const std::string&)>;

inline constexpr const char* kTextCannotOpenIndex = "Unable to open nodelist index file";
inline constexpr const char* kTextCannotReadIndex = "Unable to read record from index file";

// Match mode bits of an address search.
inline constexpr int kMatchZoneNet = 1;     // compare zone and net only
inline constexpr int kMatchToNode = 2;      // compare up to the node (all points)
inline constexpr int kMatchSkipPoints = 4;  // leave out keys with a point

// Key comparisons (index key against search key, < 0, 0, > 0).
int CompareAddressKey(const NetAddress& key, const NetAddress& search, int mode);
int CompareNameKey(std::string_view key, std::string_view search);

// Searches the address index; results are written from `start` upwards.
// Returns the slot after the last one written.
int FindByAddress(const NodelistFile& index, const NodelistFile& data, const NetAddress& search,
                  int mode, NodeResultTable& table, int start, const NodelistReport& report);

// Searches the name index with a name in index form ("Last, First"); the
// sysop name of each result is the key in natural order.
int FindByName(const NodelistFile& index, const NodelistFile& data, std::string_view name,
               NodeResultTable& table, int start, const NodelistReport& report);

// Reads the record at `offset` of the data file into the slot. False (the
// slot then does not count) when the record cannot be read whole.
bool ReadNodeRecord(const NodelistFile& data, uint32_t offset, NodeResultTable& table, int slot);

// The key of the name index in natural order: "Smith, Joe" -> "Joe Smith".
std::string NaturalName(std::string_view key);

}  // namespace ruxo

// Plain-text nodelists (the weekly NODELIST.nnn distribution and point lists
// in the same form): parsing, and the program's own index of such a list,
// built on first use and rebuilt whenever the list changes. The index is a
// compiled nodelist (address index, name index, data) in one file, so
// lookups in it give what lookups in a compiled list of the same nodes give.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "v7_reader.h"
#include "v7_writer.h"

namespace ruxo {

// True when a nodelist's base name names a plain list: an extension of one
// to three digits ("NODELIST.352") or "*" ("NODELIST.*", the newest of the
// lists with a day number).
bool IsPlainNodelistName(std::string_view baseName);

// The list file a base name names in a directory (POSIX path): the file
// itself, or for "NAME.*" the newest "NAME.nnn". Empty when there is none.
std::string FindPlainNodelist(const std::string& directory, std::string_view baseName);

// A node line as read: its address, hub, flags and baud rate.
struct PlainNodeHead {
    uint16_t zone = 0, net = 0, node = 0, point = 0, hub = 0, flags = 0;
    uint8_t baudByte = 0;
};
// The first seven fields of a line: keyword, number, name, location, sysop,
// phone, baud rate.
struct PlainFields {
    std::string_view field[7];
    size_t count = 0;
};

// Reads the lines of one list in order, keeping the zone, net, hub and boss
// they are under.
class PlainLineReader {
public:
    // True when the line, given by its first seven fields, gives a node;
    // `cm` tells whether one of the fields after the seventh is "CM".
    bool Read(const PlainFields& fields, bool cm, PlainNodeHead* head);
    size_t broken = 0;  // lines that could not be read

private:
    uint16_t zone_ = 0, net_ = 0, hub_ = 0;
    bool haveZone_ = false;
    uint16_t bossZone_ = 0, bossNet_ = 0, bossNode_ = 0;
    bool haveBoss_ = false;
};

// The first seven fields of a line, without regard to its keyword.
PlainFields SplitPlainFields(std::string_view line);

// The node of a line as the data record is written from it.
NodeSource PlainNodeSource(const PlainNodeHead& head, const PlainFields& fields);

// Each node of the index points at a record of this size: u32 offset of its
// line in the list, u16 line length, u16 zone, net, node, hub (the point for
// a point), flags. The rest of the record is read from the line.
inline constexpr size_t kPlainRecordSize = 16;

struct PlainParse {
    std::vector<NodeSource> nodes;
    size_t skippedLines = 0;  // lines that could not be read (left out)
};

// Reads the lines "keyword,number,name,location,sysop,phone,baud,flags...".
// Keywords Zone, Region, Host, Hub, Pvt, Hold, Down and none give nodes; Boss
// names the node ("zone:net/node") whose Point lines follow. Comments (';')
// and empty lines are passed over; a line that cannot be read is skipped
// and counted. Underscores in texts are blanks.
PlainParse ParsePlainNodelist(std::string_view text);

struct PlainIndex {
    std::string path;  // the index file
    NodelistFile addressIndex, nameIndex, data;
    // An index just built and not yet written: the parts hold its bytes in
    // memory; it is written, flushed and renamed into place when the last
    // copy of this holder (and of the parts) goes, or by CommitPlainIndex.
    std::shared_ptr<void> pending;
};

// The directory of the program's own nodelist indexes: $XDG_CONFIG_HOME/ruxo
// (or ~/.config/ruxo) plus "nodelist".
std::string DefaultPlainIndexDir();

// Opens the index of the list in `indexDir`, building it when it is missing,
// damaged or older than the list (size or modification time differ). The
// index is written to a temporary file and renamed. False with `error` set
// when the list cannot be read or the index cannot be written. With
// `deferFlush`, a new index is usable at once from memory and is written
// to the disk under its name when `out->pending` is let go, so that the
// first lookup does not wait for the disk; a failure then only means the
// index is built again on its next use.
bool EnsurePlainIndex(const std::string& listPath, const std::string& indexDir, PlainIndex* out,
                      std::string* error, bool* rebuilt = nullptr, bool deferFlush = false);

// Writes an index built with `deferFlush` to its place now (flushed,
// renamed); the parts then name the index file. False with `error` when
// that failed: the parts still answer from memory, and the index is built
// again on its next use.
bool CommitPlainIndex(PlainIndex* index, std::string* error);

// The index file of a list, built from the list's text, in the parts the
// file holds one after the other: the header (with the list's size, time
// and path), the address index, the name index and the node records.
struct PlainIndexParts {
    std::string header, addressIndex, nameIndex, records;
    size_t Size() const {
        return header.size() + addressIndex.size() + nameIndex.size() + records.size();
    }
};
// How the build shares its work: the list is read in pieces of at least
// `minChunk` bytes (cut at line ends) by up to `threads` threads (0: one per
// processor, at most 4), and the two trees are built at the same time. The
// index is the same whatever the values.
struct PlainBuildOptions {
    unsigned threads = 0;
    size_t minChunk = 128 * 1024;
};
PlainIndexParts BuildPlainIndexParts(std::string_view listText, const std::string& listPath,
                                     int64_t mtimeSec, int64_t mtimeNsec,
                                     const PlainBuildOptions& options = {});

}  // namespace ruxo

// The area model: one AreaRecord per message area of the tosser
// configuration, the query membership beside it, the process-wide area table
// (an area is identified everywhere by its index in it), the table of own
// addresses (akas), the default origin and the area-cache dirty flag.
//
// AreaRecord and AreaQueryFlags are stored whole in SQUISH.INI, so their
// layout is a file format: packed, little-endian, offsets asserted below.
//
// Threads: the table is filled once by LoadAreaConfig before any window
// reads it and is never reordered or shrunk afterwards, so a pointer from
// AreaAt stays valid for the run. Later writers change single fields:
// the scan jobs the counters, the GUI the description, the object window the
// per-area settings. The "written" mark goes through MarkAreaWritten, which is
// serialised with FlushEchotossLog so that no mark is ever lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/charset_codes.h"
#include "core/fixed_field.h"
#include "fenrix32.h"

namespace ruxo {

// ---- flag bits of AreaRecord::flags -----------------------------------------

// Character set of the area: one of the CHARSET_* codes (mask 0x00000F00);
// 0 counts as IBM PC.
inline constexpr std::uint32_t AREA_CHARSET_MASK = 0x00000F00;
// Per-area view of the message list (owned by the message list window).
inline constexpr std::uint32_t AREA_VIEW_MASK = 0x00007000;
inline constexpr std::uint32_t AREA_PRIVATE = 0x00400000;   // " -H": new messages private
inline constexpr std::uint32_t AREA_KEYREMAP = 0x00800000;  // key remapping while editing
inline constexpr std::uint32_t AREA_CLEARED_ON_READ = 0x03000000;
inline constexpr std::uint32_t KIND_DUPE = 0x04000000;
inline constexpr std::uint32_t KIND_BAD = 0x08000000;
inline constexpr std::uint32_t KIND_ECHO = 0x10000000;
inline constexpr std::uint32_t KIND_LOCAL = 0x20000000;
inline constexpr std::uint32_t KIND_NET = 0x40000000;
inline constexpr std::uint32_t AREA_KIND_MASK = 0x7C000000;
inline constexpr std::uint32_t AREA_WRITTEN = 0x80000000;  // written since the last echotoss flush

inline constexpr std::size_t kAreaTagSize = 256;
inline constexpr std::size_t kAreaPathSize = 256;
inline constexpr std::size_t kAreaDescriptionSize = 80;
inline constexpr std::size_t kQueryFlagWords = 153;
inline constexpr std::size_t kMaxAkas = 256;

#pragma pack(push, 1)
struct AreaRecord {
    char tag[kAreaTagSize];         // upper case for keyword areas, as written for Areas.Bbs
    char base_path[kAreaPathSize];  // Squish base without extension, or *.MSG directory
    std::uint8_t type;              // TYPE_MSG / TYPE_SQUISH / TYPE_JAM, plus TYPE_ECHO
    std::int32_t scanned;           // 1 after a successful scan
    std::uint32_t flags;            // bits above
    std::int32_t message_count;     // -1 when the base could not be counted
    std::int32_t last_read;         // number of the last message read
    std::int32_t unread_count;
    char description[kAreaDescriptionSize];
    std::uint16_t aka_index;   // into the aka table; 0 = main address
    std::uint16_t name_index;  // into the user-names table
    std::uint8_t reserved[6];
};

struct AreaQueryFlags {
    std::int32_t query[kQueryFlagWords];  // word q: 1 when in the area selection of query q
};
#pragma pack(pop)

static_assert(sizeof(AreaRecord) == 623, "AreaRecord is 623 bytes");
static_assert(offsetof(AreaRecord, tag) == 0);
static_assert(offsetof(AreaRecord, base_path) == 256);
static_assert(offsetof(AreaRecord, type) == 512);
static_assert(offsetof(AreaRecord, scanned) == 513);
static_assert(offsetof(AreaRecord, flags) == 517);
static_assert(offsetof(AreaRecord, message_count) == 521);
static_assert(offsetof(AreaRecord, last_read) == 525);
static_assert(offsetof(AreaRecord, unread_count) == 529);
static_assert(offsetof(AreaRecord, description) == 533);
static_assert(offsetof(AreaRecord, aka_index) == 613);
static_assert(offsetof(AreaRecord, name_index) == 615);
static_assert(offsetof(AreaRecord, reserved) == 617);
static_assert(sizeof(AreaQueryFlags) == 612, "AreaQueryFlags is 612 bytes");

// ---- helpers over one record -------------------------------------------------

// The kind bit that counts, by precedence net, echo, local, bad, else dupe.
std::uint32_t AreaKind(const AreaRecord& area);
// "Netmail", "Echo", "Local", "Bad" or "Dupe".
const char* AreaKindName(const AreaRecord& area);
// "JAM" when the type has TYPE_JAM, "Squish" with TYPE_SQUISH, else "*.Msg".
const char* AreaFormatName(const AreaRecord& area);
// The charset bits, with 0 read as CHARSET_IBMPC.
std::uint32_t AreaCharset(const AreaRecord& area);

// ---- the area table --------------------------------------------------------

std::size_t AreaCount();
// nullptr when index is out of range.
AreaRecord* AreaAt(std::size_t index);
AreaQueryFlags* AreaQueryFlagsAt(std::size_t index);
// Index of the first area with exactly this tag, or -1.
int FindAreaByTag(const char* tag);
// Appends one area (and its query flags, zero when null); returns its index.
// Used by the loader only.
std::size_t AppendArea(const AreaRecord& area, const AreaQueryFlags* query = nullptr);
// Empties the area table (start of a load; tests).
void ClearAreaTable();

// Sets AREA_WRITTEN on an area; serialised with FlushEchotossLog.
void MarkAreaWritten(std::size_t index);

// ---- the aka table ----------------------------------------------------------

std::size_t AkaCount();
// nullptr when index is out of range.
const NetAddress* AkaAt(std::size_t index);
// Position of an address equal in all four fields, or -1.
int FindAka(const NetAddress& address);
// Adds an address unless present; returns its position, or -1 when the table
// is full. The first address added sets the default zone when none is set.
int AddAkaAddress(const NetAddress& address);
// Parses an address text and adds it; true when added or already present,
// false when the table is full.
bool AddAka(const char* text);
void ClearAkaTable();

// ---- default origin, cache flag ----------------------------------------------

inline constexpr const char* kLostOrigin = "lazy sysop - origin lost in space";
std::string DefaultOrigin();
bool HasDefaultOrigin();
void SetDefaultOrigin(const std::string& origin);
void ClearDefaultOrigin();

// The area-cache dirty flag (the settings' areaCacheChanged): set by the load
// and by every per-area setting change, cleared by WriteAreaCache.
bool AreaCacheDirty();
void SetAreaCacheDirty(bool dirty);

}  // namespace ruxo

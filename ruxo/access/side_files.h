// The per-area files the message-base library does not know about: the
// last-read pointers, the bookmark and the origin text. Their names come
// from the area's base path:
//
//   file       Squish area          *.MSG area       JAM area
//   last-read  <base>.SQL           <dir>/LASTREAD   <base>.jlr
//   bookmark   <base>.<user, %03u>  <dir>/BOOKMARK   <base>.<user, %03u>
//   origin     <base>.SQO           <dir>/origin     <base>.rxo
//
// Squish last-read files hold one u32 unique id per user at offset user
// number x 4; *.MSG ones two u16 message numbers (both written, the first
// read back). A JAM base keeps one record per user name in its .jlr, read
// and written through the library (the area's user name, else the first).
// A bookmark file holds one u32 unique id. All little-endian.
// Names go through the path layer, so DOS paths and names in another letter
// case find the real files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/area_record.h"

namespace ruxo {

enum class SideFile { LastRead, Bookmark, Origin };

// Longest origin text read or written.
inline constexpr std::size_t kMaxOriginBytes = 8191;

// File name of a side file; empty for an area with neither format bit.
std::string SideFileName(const AreaRecord& area, SideFile kind, std::uint16_t user_number);
// The same for area `index` of the area table and the configured user
// number; empty for an unknown index.
std::string SideFileName(std::size_t index, SideFile kind);

// The path a JAM area opens with: the base as the path layer finds its .jhr.
std::string JamOpenPath(const AreaRecord& area);

// The stored last-read value: 1 when the file cannot be opened, 0 when it is
// too short to hold the user's entry (JAM: 0 when the user has no record).
std::uint32_t ReadLastReadValue(const AreaRecord& area, std::uint16_t user_number);
// Writes the last-read value (the user's entry; *.MSG: both words, cut to 16
// bits), updating the file in place or creating it. False when it cannot be
// written.
bool WriteLastReadValue(const AreaRecord& area, std::uint16_t user_number, std::uint32_t value);

// The bookmarked unique id, or nothing when there is no readable 4-byte file.
std::optional<std::uint32_t> ReadBookmark(const AreaRecord& area, std::uint16_t user_number);
// Replaces the bookmark file (temporary file, then rename).
bool WriteBookmark(const AreaRecord& area, std::uint16_t user_number, std::uint32_t unique_id);

// The origin file's bytes, at most kMaxOriginBytes, up to a 0x1A or NUL;
// nothing when there is no readable file.
std::optional<std::string> ReadOriginFile(const AreaRecord& area);
// The area's origin text: ReadOriginFile without a trailing CR LF or LF.
std::optional<std::string> ReadOriginText(const AreaRecord& area);
// Replaces the origin file with `text` cut to kMaxOriginBytes (temporary
// file, then rename). False when it cannot be written.
bool WriteOriginText(const AreaRecord& area, const std::string& text);

}  // namespace ruxo

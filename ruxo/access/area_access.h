// Opening and counting message areas: the counters of the area list
// (ScanArea), the area open for browsing in the message window with its
// message numbers and list position, and the last-read pointer.
//
// Opening for browsing is serialised by a busy flag; counting may run on
// other threads at the same time, each with its own area handle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fenrix32.h"

namespace ruxo {

// The area open for browsing (shared with the message list).
struct BrowseState {
    AreaHandle* area = nullptr;  // null when none
    long area_index = -1;        // kept after a failed open: the area tried last
    // Message numbers in list order (ascending); room for count + 2.
    std::vector<std::uint32_t> numbers;
    std::size_t count = 0;  // entries in use
    long position = 0;      // list position of the current message
    std::atomic<bool> busy{false};
};

extern BrowseState g_browse;

// Message numbers of the *.MSG files in a directory, ascending: every file
// whose name ends in ".msg" (any letter case), starts with a number
// (leading blanks skipped) other than 0 and holds at least a stored header
// (190 bytes) - the files the library counts as messages.
std::vector<std::uint32_t> ListMsgNumbers(const std::string& directory);

// The path the library is given for an area (the base path through the
// path layer; for a Squish base the name its ".sqd" file resolves to).
std::string AreaOpenPath(std::size_t index);

// Message number of a stored last-read value in an open area: the exact
// unique id, else (when the area has messages) the message before it; 0 when
// none or beyond the highest message.
std::uint32_t ResolveLastRead(AreaHandle* area, std::uint32_t value);

// Counts area `index` into its record (message count, last-read, unread,
// scanned flag). False when the area could not be opened, with the three
// counters 0.
bool ScanArea(std::size_t index);

// Opens area `index` for browsing (creating it when missing), asking the
// user whether to retry when it cannot be opened. False when the user gave
// up (the record's count becomes -1).
bool OpenAreaForBrowsing(std::size_t index);

// Opens the browsing area again through a new handle, keeping its list and
// position: messages left it through another handle, whose changes the old
// handle's remembered positions do not know. False when it cannot be opened
// (the old handle then stays). Call on the thread that shows messages.
bool ReopenBrowsingHandle();

// Closes the browsing area (shutdown, tests).
void CloseBrowsingArea();

// Writes the last-read pointer of the browsing area (the unique id of the
// message at the list position), recounts it and tells the area list.
void StoreLastRead();

// Last-read message number of the browsing area, 0 when none.
std::uint32_t BrowsingLastRead();

}  // namespace ruxo

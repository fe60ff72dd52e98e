// Opening and counting message areas: the counters of the area list
// (ScanArea), the area open for browsing in the message window with its
// message numbers and list position, and the last-read pointer.
//
// Opening for browsing is serialised by a lock; counting may run on other
// threads at the same time, each with its own area handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/area_record.h"
#include "core/guarded.h"
#include "fenrix32.h"

namespace ruxo {

// The area open for browsing, as one value.
struct BrowseView {
    AreaHandle* area = nullptr;  // null when none
    long area_index = -1;        // kept after a failed open: the area tried last
    // Message numbers in list order (ascending); room for count + 2.
    std::vector<std::uint32_t> numbers;
    std::size_t count = 0;  // entries in use
    long position = 0;      // list position of the current message

    // Number at a list position; 0 outside the entries in use.
    std::uint32_t NumberAt(long at) const;
    // List position of a message number; -1 when not listed.
    int PositionOf(std::uint32_t number) const;
};

// The area open for browsing, shared by the worker (which opens areas) and
// the windows (which read from it). It guards itself: every reader gets a
// copy, and the area handle is used only inside WithArea, so no thread sees
// it closed or half-replaced, and no two threads use it at once. The lock
// may be taken again by the thread that holds it (a modal loop inside a
// read may read again).
class BrowseState {
public:
    BrowseView Snapshot() const;
    bool IsOpen() const;
    long AreaIndex() const;
    // The area index while an area is open, else -1.
    long OpenAreaIndex() const;
    long Position() const;
    void SetPosition(long position);
    // Entries in use; 0 while no area is open.
    std::size_t Count() const;
    std::uint32_t NumberAt(long position) const;
    int PositionOf(std::uint32_t number) const;
    // The entries in use.
    std::vector<std::uint32_t> Numbers() const;

    // Calls fn(area, area_index) with the state locked (area may be null)
    // and returns what it returns.
    template <typename F>
    decltype(auto) WithArea(F&& fn) const {
        Lock<RecursiveMutex> lock(mutex_);
        return fn(view_.area, view_.area_index);
    }
    // Installs `next` and returns the view it replaced (whose area the
    // caller closes).
    BrowseView Replace(BrowseView next);
    // Puts a new handle on the area open (its list and position stay) and
    // returns the one before (which the caller closes).
    AreaHandle* ReplaceHandle(AreaHandle* fresh);
    // Replaces the list of the area open (messages left it) and the position.
    void SetList(std::vector<std::uint32_t> numbers, long position);

    // Serialises the opening and closing of browsing areas.
    Mutex& Opening() { return opening_; }

private:
    mutable RecursiveMutex mutex_;
    BrowseView view_ RUXO_GUARDED_BY(mutex_);
    Mutex opening_;
};

extern BrowseState g_browse;

// Message numbers of the *.MSG files in a directory, ascending: every file
// whose name ends in ".msg" (any letter case), starts with a number
// (leading blanks skipped) other than 0 and holds at least a stored header
// (190 bytes) - the files the library counts as messages.
std::vector<std::uint32_t> ListMsgNumbers(const std::string& directory);
// The message numbers of an area that has gaps, ascending: a JAM base's
// live numbers through its open handle, else ListMsgNumbers of `path`.
std::vector<std::uint32_t> ListAreaNumbers(const AreaRecord& record, AreaHandle* area,
                                           const std::string& path);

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

#pragma once
// Area operations of the lists that go to the message base and its side
// files: marking an area read to its end, the bookmark of the browsing area,
// and opening an area for reading headers.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lists/header_reader.h"

namespace ruxo {

// Sets area `index`'s last-read pointer to its highest message: the record's
// last-read number becomes the highest message, its unread count 0, and the
// last-read file gets that message's unique id (1 when there is none).
// False when the area cannot be opened or the file cannot be written.
bool MarkAreaReadToEnd(std::size_t index);

// Area `index`'s unread count, counting the area first when it was not
// counted yet (0 when it cannot be opened).
std::int64_t CountedUnread(std::size_t index);

// The bookmark of the browsing area: the unique id of message `number`
// stored in its bookmark file. False when the file cannot be written (the
// caller reports "Unable to set bookmark...").
bool SetBookmark(std::uint32_t number);
// The bookmarked message's number in the browsing area, 0 when there is no
// bookmark or the message no longer exists.
std::uint32_t GetBookmark();

// A reader over area `index` on a handle of its own (opened, and created
// when missing). When it cannot be opened and the area is the browsing area,
// a reader over the browsing handle (not closed by the reader); else null.
std::unique_ptr<HeaderReader> OpenAreaReader(std::size_t index);

}  // namespace ruxo

#pragma once
// The plain message list apart from any window: the entry cache that holds
// one entry per message and is filled lazily from the headers, the column
// layout by weights, the short date form, and the targets of an operation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fenrix32.h"
#include "lists/header_reader.h"
#include "lists/message_marks.h"
#include "lists/message_ref.h"

namespace ruxo {

// View commands and the per-area view bits of the area record's flags.
inline constexpr int kViewPlain = 2116;
inline constexpr int kViewTreeAll = 2033;
inline constexpr int kViewTreeUnread = 2034;
inline constexpr std::uint32_t kViewBitPlain = 0x1000;
inline constexpr std::uint32_t kViewBitTreeAll = 0x2000;
inline constexpr std::uint32_t kViewBitTreeUnread = 0x4000;
inline constexpr std::uint32_t kViewBits = 0x7000;

// The view command an area's flags ask for (plain when no view bit is set).
int ViewCommandOfFlags(std::uint32_t flags);
// Sets the view bit of a view command in `flags`; true when they changed.
bool SetViewInFlags(std::uint32_t& flags, int view_command);

// The date column: the short date form in the national order and
// separator, cut at its first blank (date only).
std::string ShortDateOnly(const DosStamp& stamp, int order, char separator);

// Columns of the plain list in their order, with their weights and widths
// in units.
enum class MsgColumn { Number = 0, From = 1, To = 2, Subject = 3, Date = 4 };
struct ColumnPlace {
    MsgColumn column;
    int x;      // left edge in pixels
    int width;  // clipped at the line's right edge; 0 when nothing shows
};
// Places the visible columns (switches of `MsgL`, five flags) on a line of
// `line_width` pixels whose status bitmap cell is `bitmap_width` wide. The
// number column is at least `number_width` pixels wide (the widest number
// of the list), so that no digit is cut while the line has room.
std::vector<ColumnPlace> LayoutMessageColumns(int line_width, int bitmap_width,
                                              const std::int32_t switches[5], int number_width = 0);
// Line height from the font's line height: at least 21 pixels.
int MessageLineHeight(int font_height);

// Mark rules from the settings: the user names, the watch words and the
// read-marker mask.
MarkRules CurrentMarkRules();

// One entry of the plain list: what the worker read for it.
struct ListEntry {
    std::atomic<std::uint32_t> uid{0};
    std::atomic<bool> loaded{false};
    std::atomic<bool> requested{false};  // a load job is queued
    std::atomic<bool> failed{false};     // its header could not be read
    std::uint8_t marks = 0;
    TextSet set = TextSet::None;  // named by the message's kludges
    MessageHeader header{};
};

// Entries and header cache of the area shown in the plain list. The worker
// loads an entry (header, unique id, marks) and then sets its loaded flag;
// the GUI thread reads an entry only once the flag is set.
//
// Entries live in pages that are made when a line of the page is first
// drawn or loaded, so that memory and the time to open an area grow with
// what is shown, not with the size of the area. A list numbered 1..n (every
// Squish area) keeps no numbers at all.
class PlainListCache {
public:
    static constexpr std::size_t kPageEntries = 256;

    PlainListCache() = default;
    // Message numbers in list order, ascending (1..n for Squish, the file
    // numbers for *.MSG).
    PlainListCache(int area, std::vector<std::uint32_t> numbers);
    ~PlainListCache();
    PlainListCache(const PlainListCache&) = delete;
    PlainListCache& operator=(const PlainListCache&) = delete;

    int Area() const { return area_; }
    std::size_t Count() const { return count_; }
    std::uint32_t NumberAt(std::size_t i) const {
        if (i >= count_) return 0;
        return numbers_.empty() ? static_cast<std::uint32_t>(i + 1) : numbers_[i];
    }
    bool Loaded(std::size_t i) const {
        const ListEntry* e = Find(i);
        return e != nullptr && e->loaded.load(std::memory_order_acquire);
    }
    // The header and marks of a loaded entry (null when not loaded).
    const MessageHeader* Header(std::size_t i) const;
    std::uint8_t Marks(std::size_t i) const { return Loaded(i) ? Find(i)->marks : 0; }
    // The set a loaded entry's kludges name (None when none does).
    TextSet SetAt(std::size_t i) const { return Loaded(i) ? Find(i)->set : TextSet::None; }
    // Whether entry i was tried and its header could not be read; such an
    // entry is not asked for again until the cache is invalidated.
    bool Failed(std::size_t i) const {
        const ListEntry* e = Find(i);
        return e != nullptr && e->failed.load();
    }

    // GUI thread, when line i is drawn: true when a load must be queued now
    // (not loaded and not yet requested); marks the request.
    bool NeedsLoad(std::size_t i);
    // Worker: reads the header of entry i and fills the entry. False when it
    // cannot be read (the entry is then marked failed) or i is beyond the count.
    bool Load(std::size_t i, HeaderReader& reader, const MarkRules& rules);
    // Forgets every loaded header so that lines are read again (names or
    // watch words changed).
    void Invalidate();

    // Unique id of entry i, asking the reader when the entry does not hold it.
    std::uint32_t UidAt(std::size_t i, HeaderReader* reader);
    // Index of the entry with message number `number`, or -1.
    long IndexOfNumber(std::uint32_t number) const;
    // Pages made so far (what the cache holds in memory).
    std::size_t PagesMade() const;

private:
    struct Page {
        ListEntry entries[kPageEntries];
    };
    // Entry i when its page exists, else null.
    const ListEntry* Find(std::size_t i) const;
    // Entry i, making its page when needed (null beyond the count).
    ListEntry* Make(std::size_t i);

    int area_ = -1;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> numbers_;  // empty: entry i holds message i + 1
    std::size_t page_count_ = 0;
    std::unique_ptr<std::atomic<Page*>[]> pages_;
};

// Targets of a plain-list operation: when there is no context item (-1) or
// it is selected, every selected item; otherwise only the context item.
std::vector<std::size_t> PlainTargets(const std::vector<std::size_t>& selected, long context_item);
// MessageRefs of items of the cache, in the given order.
MessageRefList PlainTargetRefs(PlainListCache& cache, const std::vector<std::size_t>& items,
                               HeaderReader* reader);

}  // namespace ruxo

/*
 * Opens message areas, counts their messages, last-read and unread ones, and publishes those
 * counts, and keeps the single area being browsed in g_browse. Squish areas number their messages
 * 1 to the count; JAM areas are walked by UidToNum; other types list the .msg files of a
 * directory. BrowseState keeps one BrowseView under a recursive mutex: each accessor locks it, and
 * Replace and ReplaceHandle swap in the new value and hand back the old one, so the old handle is
 * closed after the lock is released. Opening, reopening and closing the browsed area also hold the
 * Opening mutex, so these changes run one at a time.
 */
#include "access/area_access.h"

#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "access/access_ui.h"
#include "access/fenrix_binding.h"
#include "access/side_files.h"
#include "core/area_counts.h"
#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/settings.h"

namespace ruxo {

BrowseState g_browse;

namespace {

// A .msg file shorter than this many bytes is not listed.
constexpr off_t kStoredHeaderSize = 190;

std::uint16_t UserNumber() { return g_settings.config1.userNumber; }

// The leading decimal number of a file name (blanks before it skipped), 0
// when there is none or it does not fit 32 bits.
std::uint32_t LeadingNumber(const char* name) {
    while (*name == ' ') ++name;
    // Digits are summed in 64 bits and checked after each one, so "  12.msg" gives 12, while
    // "4294967296.msg" and "abc.msg" give 0.
    std::uint64_t n = 0;
    for (; *name >= '0' && *name <= '9'; ++name) {
        n = n * 10 + static_cast<unsigned>(*name - '0');
        if (n > 0xFFFFFFFFu) return 0;
    }
    return static_cast<std::uint32_t>(n);
}

bool EndsWithMsg(const char* name) {
    std::size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".msg") == 0;
}

// Accepts null and handles that are no longer usable, so the result of Replace can be passed in
// directly.
void CloseIfValid(AreaHandle* area) {
    if (area != nullptr && AreaUsable(area)) AreaClose(area);
}

}  // namespace

// Both count and the vector size bound the index, so the zero padding after count entries and any
// negative or too-large position all give 0.
std::uint32_t BrowseView::NumberAt(long at) const {
    if (at < 0 || static_cast<std::size_t>(at) >= count ||
        static_cast<std::size_t>(at) >= numbers.size())
        return 0;
    return numbers[static_cast<std::size_t>(at)];
}

// The binary search needs the first count entries in ascending order, as ListMsgNumbers and the
// Squish 1-to-count list provide; 0 is never found, since it only marks padding.
int BrowseView::PositionOf(std::uint32_t number) const {
    const std::size_t n = std::min(count, numbers.size());
    auto end = numbers.begin() + static_cast<std::ptrdiff_t>(n);
    auto it = std::lower_bound(numbers.begin(), end, number);
    if (number == 0 || it == end || *it != number) return -1;
    return static_cast<int>(it - numbers.begin());
}

BrowseView BrowseState::Snapshot() const {
    Lock<RecursiveMutex> lock(mutex_);
    return view_;
}

bool BrowseState::IsOpen() const {
    Lock<RecursiveMutex> lock(mutex_);
    return view_.area != nullptr;
}

long BrowseState::AreaIndex() const {
    Lock<RecursiveMutex> lock(mutex_);
    return view_.area_index;
}

long BrowseState::OpenAreaIndex() const {
    Lock<RecursiveMutex> lock(mutex_);
    return view_.area != nullptr ? view_.area_index : -1;
}

long BrowseState::Position() const {
    Lock<RecursiveMutex> lock(mutex_);
    return view_.position;
}

void BrowseState::SetPosition(long position) {
    Lock<RecursiveMutex> lock(mutex_);
    view_.position = position;
}

std::size_t BrowseState::Count() const {
    Lock<RecursiveMutex> lock(mutex_);
    // With no area open the count is 0 even if the view still holds one.
    return view_.area != nullptr ? view_.count : 0;
}

std::uint32_t BrowseState::NumberAt(long position) const {
    Lock<RecursiveMutex> lock(mutex_);
    return view_.NumberAt(position);
}

int BrowseState::PositionOf(std::uint32_t number) const {
    Lock<RecursiveMutex> lock(mutex_);
    return view_.PositionOf(number);
}

std::vector<std::uint32_t> BrowseState::Numbers() const {
    Lock<RecursiveMutex> lock(mutex_);
    const std::size_t n = std::min(view_.count, view_.numbers.size());
    return {view_.numbers.begin(), view_.numbers.begin() + static_cast<std::ptrdiff_t>(n)};
}

BrowseView BrowseState::Replace(BrowseView next) {
    Lock<RecursiveMutex> lock(mutex_);
    // The previous view comes back by value, so the caller closes its handle outside the lock.
    std::swap(view_, next);
    return next;
}

AreaHandle* BrowseState::ReplaceHandle(AreaHandle* fresh) {
    Lock<RecursiveMutex> lock(mutex_);
    std::swap(view_.area, fresh);
    return fresh;
}

void BrowseState::SetList(std::vector<std::uint32_t> numbers, long position) {
    Lock<RecursiveMutex> lock(mutex_);
    view_.count = numbers.size();
    view_.numbers = std::move(numbers);
    // Two zero entries follow the list, e.g. three numbers leave a vector of five.
    view_.numbers.resize(view_.count + 2, 0);
    view_.position = position;
}

std::vector<std::uint32_t> ListMsgNumbers(const std::string& directory) {
    std::vector<std::uint32_t> numbers;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return numbers;
    while (const dirent* entry = readdir(dir)) {
        if (!EndsWithMsg(entry->d_name)) continue;
        std::uint32_t number = LeadingNumber(entry->d_name);
        if (number == 0) continue;
        struct stat st;
        // fstatat works relative to the open directory and follows links; entries that are not
        // regular files or are too short are skipped.
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size < kStoredHeaderSize)
            continue;
        numbers.push_back(number);
    }
    closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    // Names such as "1.msg" and "01.msg" both give 1, so duplicates are removed after sorting.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::vector<std::uint32_t> ListAreaNumbers(const AreaRecord& record, AreaHandle* area,
                                           const std::string& path) {
    // Every type without the JAM bit is listed from the .msg files in path; only JAM uses the
    // handle.
    if (!(record.type & TYPE_JAM)) return ListMsgNumbers(path);
    std::vector<std::uint32_t> numbers;
    if (!AreaUsable(area)) return numbers;
    numbers.reserve(area->message_count);
    // The walk starts at the first message after uid 0 and ends at 0, at -1, or once
    // highest_message is reached, which stops it without asking past the last message.
    for (std::uint32_t n = UidToNum(area, 0, UID_NEXT);
         n != 0 && n != static_cast<std::uint32_t>(-1);
         n = n == area->highest_message ? 0 : UidToNum(area, n + 1, UID_NEXT))
        numbers.push_back(n);
    return numbers;
}

std::string AreaOpenPath(std::size_t index) {
    const AreaRecord* area = AreaAt(index);
    if (area == nullptr) return {};
    const std::string base(area->base_path, strnlen(area->base_path, sizeof area->base_path));
    if (base.empty()) return {};
    if (area->type & TYPE_JAM) return JamOpenPath(*area);
    if (area->type & TYPE_SQUISH) {
        // The base itself is no file; let its data file find the real name.
        std::string data = ResolvePath(base + ".sqd");
        // The suffix is stripped without regard to case, so a data file found as BASE.SQD still
        // gives the base name.
        if (data.size() >= 4 && strcasecmp(data.c_str() + data.size() - 4, ".sqd") == 0)
            data.resize(data.size() - 4);
        return data;
    }
    return ResolvePath(base);
}

std::uint32_t ResolveLastRead(AreaHandle* area, std::uint32_t value) {
    if (!AreaUsable(area)) return 0;
    // A stored uid whose message is gone falls back to the nearest earlier message; a result above
    // highest_message is treated as nothing read.
    std::uint32_t n = UidToNum(area, value, UID_EXACT);
    if (n == 0 && area->message_count > 0) n = UidToNum(area, value, UID_PREV);
    if (n > area->highest_message) n = 0;
    return n;
}

bool ScanArea(std::size_t index) {
    AreaRecord* record = AreaAt(index);
    if (record == nullptr) return false;
    AreaHandle* area = OpenArea(AreaOpenPath(index).c_str(), AREA_OPEN, record->type);
    if (area == nullptr) {
        // A failed open still publishes counts for the area, with zeros and a last field of 0.
        PublishAreaCounts({index, kCountMessages | kCountLastRead | kCountUnread, 0, 0, 0, 0});
        return false;
    }
    const std::uint32_t count = area->message_count;
    const std::uint32_t last_read = ResolveLastRead(area, ReadLastReadValue(*record, UserNumber()));
    std::uint32_t unread = 0;
    if (record->type & TYPE_SQUISH) {
        // Squish messages are numbered 1 to count, so unread is the difference, e.g. 10 messages
        // with 7 read leaves 3; a last-read above the count gives 0.
        unread = count > last_read ? count - last_read : 0;
    } else {
        // Other types may have gaps in their numbers, so each listed number above the last-read
        // one is counted.
        for (std::uint32_t n : ListAreaNumbers(*record, area, AreaOpenPath(index)))
            if (n > last_read) ++unread;
    }
    PublishAreaCounts({index, kCountAll, static_cast<std::int32_t>(count),
                       static_cast<std::int32_t>(last_read), static_cast<std::int32_t>(unread), 1});
    AreaClose(area);
    return true;
}

bool OpenAreaForBrowsing(std::size_t index) {
    Lock<Mutex> opening(g_browse.Opening());
    AreaRecord* record = AreaAt(index);
    AreaHandle* area = nullptr;
    if (record != nullptr) {
        const std::string path = AreaOpenPath(index);
        // Opening repeats as long as the user answers Yes; without an installed AccessUi it is
        // tried once.
        for (;;) {
            area = OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, record->type);
            if (area != nullptr) break;
            const int code = FenrixError();
            AccessUi* ui = CurrentAccessUi();
            const std::string tag(record->tag, strnlen(record->tag, sizeof record->tag));
            if (ui == nullptr || !ui->AskRetryOpen(tag, code)) break;
        }
    }
    // On failure the browsed view is emptied but keeps this area's index and position -1, the
    // previous handle is closed, and the message window is still told so it can show the failure.
    if (area == nullptr) {
        if (record != nullptr)
            PublishAreaCounts({index, kCountMessages | kCountLastRead | kCountUnread, -1, 0, 0, 0});
        BrowseView none;
        none.area_index = static_cast<long>(index);
        none.position = -1;
        CloseIfValid(g_browse.Replace(std::move(none)).area);
        if (AccessUi* ui = CurrentAccessUi()) ui->AreaOpened(index);
        return false;
    }

    const std::uint32_t count = area->message_count;
    std::vector<std::uint32_t> numbers;
    // Room for the two padding entries is reserved before the 1-to-count numbers are filled in.
    if (record->type & TYPE_SQUISH) {
        numbers.reserve(static_cast<std::size_t>(count) + 2);
        numbers.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) numbers[i] = i + 1;
    } else {
        numbers = ListAreaNumbers(*record, area, AreaOpenPath(index));
    }
    const std::size_t used = numbers.size();
    // The list is padded to the larger of its length and the header count plus two, e.g. 3 listed
    // and a count of 5 give 7 entries, while count stays at the 3 listed.
    numbers.resize(std::max<std::size_t>(used, count) + 2, 0);

    const std::uint32_t value = ReadLastReadValue(*record, UserNumber());
    // UID_PREV maps a deleted last-read message to the one before it; an empty area skips the
    // lookup.
    const std::uint32_t last_read =
        area->highest_message == 0 ? 0 : UidToNum(area, value, UID_PREV);
    long position = -1;
    if (last_read != 0) {
        auto it =
            std::lower_bound(numbers.begin(), numbers.begin() + static_cast<long>(used), last_read);
        if (it != numbers.begin() + static_cast<long>(used) && *it == last_read)
            position = static_cast<long>(it - numbers.begin());
    }
    // Nothing read yet (or the last-read message is not listed): the first
    // message is the first one due, so that opening the area shows it.
    if (position < 0 && used > 0) position = 0;
    PublishAreaCounts({index, kCountMessages | kCountLastRead | kCountScanned,
                       static_cast<std::int32_t>(count), static_cast<std::int32_t>(last_read), 0,
                       1});

    BrowseView next;
    next.area = area;
    next.area_index = static_cast<long>(index);
    next.numbers = std::move(numbers);
    next.count = used;
    next.position = position;
    // The new view is published in one swap, and the handle of the area browsed before is closed
    // afterwards.
    CloseIfValid(g_browse.Replace(std::move(next)).area);
    return true;
}

// Only the handle is swapped, so the list and position stay; if the new open fails, the old handle
// is kept and false is returned.
bool ReopenBrowsingHandle() {
    Lock<Mutex> opening(g_browse.Opening());
    const long index = g_browse.OpenAreaIndex();
    const AreaRecord* record = index >= 0 ? AreaAt(static_cast<std::size_t>(index)) : nullptr;
    AreaHandle* fresh = nullptr;
    if (record != nullptr)
        fresh = OpenArea(AreaOpenPath(static_cast<std::size_t>(index)).c_str(), AREA_OPEN,
                         record->type);
    if (fresh != nullptr) CloseIfValid(g_browse.ReplaceHandle(fresh));
    return fresh != nullptr;
}

void CloseBrowsingArea() {
    Lock<Mutex> opening(g_browse.Opening());
    BrowseView none;
    none.position = -1;
    // Closing drops the list and handle together; the area index is not set here and keeps the
    // BrowseView default.
    CloseIfValid(g_browse.Replace(std::move(none)).area);
}

void StoreLastRead() {
    // The lambda gives back the browsed index, or -1 when nothing is open or the record is gone,
    // so the rescan and notice run only for a real area.
    const long index = g_browse.WithArea([](AreaHandle* area, long at) {
        if (at < 0) return at;
        AreaRecord* record = AreaAt(static_cast<std::size_t>(at));
        if (record == nullptr) return -1L;
        const std::uint32_t number = g_browse.NumberAt(g_browse.Position());
        if (number != 0 && AreaUsable(area)) {
            // The last-read value is stored as a unique id, not a message number; a number with no
            // uid stores nothing.
            const std::uint32_t uid = NumToUid(area, number);
            if (uid != 0) WriteLastReadValue(*record, UserNumber(), uid);
        }
        return at;
    });
    if (index < 0) return;
    // The area is rescanned after the write so the published unread count follows the new
    // last-read value.
    ScanArea(static_cast<std::size_t>(index));
    if (AccessUi* ui = CurrentAccessUi()) ui->AreaCountsChanged(static_cast<std::size_t>(index));
}

std::uint32_t BrowsingLastRead() {
    // Gives 0 when no usable area is open or its record is gone; otherwise the stored uid is
    // resolved as in ScanArea.
    return g_browse.WithArea([](AreaHandle* area, long at) -> std::uint32_t {
        if (!AreaUsable(area) || at < 0) return 0;
        const AreaRecord* record = AreaAt(static_cast<std::size_t>(at));
        if (record == nullptr) return 0;
        return ResolveLastRead(area, ReadLastReadValue(*record, UserNumber()));
    });
}

}  // namespace ruxo

#include "access/area_access.h"

#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "access/access_ui.h"
#include "access/fenrix_binding.h"
#include "access/side_files.h"
#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/settings.h"

namespace ruxo {

BrowseState g_browse;

namespace {

constexpr off_t kStoredHeaderSize = 190;

std::uint16_t UserNumber() { return g_settings.config1.userNumber; }

// The leading decimal number of a file name (blanks before it skipped), 0
// when there is none or it does not fit 32 bits.
std::uint32_t LeadingNumber(const char* name) {
    while (*name == ' ') ++name;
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

void ReleaseBusy() { g_browse.busy.store(false, std::memory_order_release); }

void AcquireBusy() {
    // The test and the set are one step, so two threads never both pass.
    while (g_browse.busy.exchange(true, std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CloseIfValid(AreaHandle* area) {
    if (area != nullptr && AreaUsable(area)) AreaClose(area);
}

}  // namespace

std::vector<std::uint32_t> ListMsgNumbers(const std::string& directory) {
    std::vector<std::uint32_t> numbers;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return numbers;
    while (const dirent* entry = readdir(dir)) {
        if (!EndsWithMsg(entry->d_name)) continue;
        std::uint32_t number = LeadingNumber(entry->d_name);
        if (number == 0) continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size < kStoredHeaderSize)
            continue;
        numbers.push_back(number);
    }
    closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::string AreaOpenPath(std::size_t index) {
    const AreaRecord* area = AreaAt(index);
    if (area == nullptr) return {};
    const std::string base(area->base_path, strnlen(area->base_path, sizeof area->base_path));
    if (base.empty()) return {};
    if (area->type & TYPE_SQUISH) {
        // The base itself is no file; let its data file find the real name.
        std::string data = ResolvePath(base + ".sqd");
        if (data.size() >= 4 && strcasecmp(data.c_str() + data.size() - 4, ".sqd") == 0)
            data.resize(data.size() - 4);
        return data;
    }
    return ResolvePath(base);
}

std::uint32_t ResolveLastRead(AreaHandle* area, std::uint32_t value) {
    if (!AreaUsable(area)) return 0;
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
        record->message_count = 0;
        record->last_read = 0;
        record->unread_count = 0;
        return false;
    }
    const std::uint32_t count = area->message_count;
    const std::uint32_t last_read = ResolveLastRead(area, ReadLastReadValue(*record, UserNumber()));
    std::uint32_t unread = 0;
    if (record->type & TYPE_SQUISH) {
        unread = count > last_read ? count - last_read : 0;
    } else {
        for (std::uint32_t n : ListMsgNumbers(AreaOpenPath(index)))
            if (n > last_read) ++unread;
    }
    record->message_count = static_cast<std::int32_t>(count);
    record->last_read = static_cast<std::int32_t>(last_read);
    record->unread_count = static_cast<std::int32_t>(unread);
    record->scanned = 1;
    AreaClose(area);
    return true;
}

bool OpenAreaForBrowsing(std::size_t index) {
    AcquireBusy();
    AreaRecord* record = AreaAt(index);
    AreaHandle* area = nullptr;
    if (record != nullptr) {
        const std::string path = AreaOpenPath(index);
        for (;;) {
            area = OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, record->type);
            if (area != nullptr) break;
            const int code = FenrixError();
            AccessUi* ui = CurrentAccessUi();
            const std::string tag(record->tag, strnlen(record->tag, sizeof record->tag));
            if (ui == nullptr || !ui->AskRetryOpen(tag, code)) break;
        }
    }
    if (area == nullptr) {
        if (record != nullptr) {
            record->message_count = -1;
            record->last_read = 0;
            record->unread_count = 0;
        }
        CloseIfValid(g_browse.area);
        g_browse.area = nullptr;
        g_browse.area_index = static_cast<long>(index);
        g_browse.numbers.clear();
        g_browse.count = 0;
        g_browse.position = -1;
        if (AccessUi* ui = CurrentAccessUi()) ui->AreaOpened(index);
        ReleaseBusy();
        return false;
    }

    const std::uint32_t count = area->message_count;
    record->message_count = static_cast<std::int32_t>(count);
    std::vector<std::uint32_t> numbers;
    if (record->type & TYPE_SQUISH) {
        numbers.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) numbers[i] = i + 1;
    } else {
        numbers = ListMsgNumbers(AreaOpenPath(index));
    }
    const std::size_t used = numbers.size();
    numbers.resize(std::max<std::size_t>(used, count) + 2, 0);

    const std::uint32_t value = ReadLastReadValue(*record, UserNumber());
    const std::uint32_t last_read =
        area->highest_message == 0 ? 0 : UidToNum(area, value, UID_PREV);
    record->last_read = static_cast<std::int32_t>(last_read);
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
    record->scanned = 1;

    CloseIfValid(g_browse.area);
    g_browse.area = area;
    g_browse.area_index = static_cast<long>(index);
    g_browse.numbers = std::move(numbers);
    g_browse.count = used;
    g_browse.position = position;
    ReleaseBusy();
    return true;
}

bool ReopenBrowsingHandle() {
    AcquireBusy();
    const AreaRecord* record =
        g_browse.area_index >= 0 ? AreaAt(static_cast<std::size_t>(g_browse.area_index)) : nullptr;
    AreaHandle* fresh = nullptr;
    if (record != nullptr && g_browse.area != nullptr)
        fresh = OpenArea(AreaOpenPath(static_cast<std::size_t>(g_browse.area_index)).c_str(),
                         AREA_OPEN, record->type);
    if (fresh != nullptr) {
        CloseIfValid(g_browse.area);
        g_browse.area = fresh;
    }
    ReleaseBusy();
    return fresh != nullptr;
}

void CloseBrowsingArea() {
    AcquireBusy();
    CloseIfValid(g_browse.area);
    g_browse.area = nullptr;
    g_browse.area_index = -1;
    g_browse.numbers.clear();
    g_browse.count = 0;
    g_browse.position = -1;
    ReleaseBusy();
}

void StoreLastRead() {
    const long index = g_browse.area_index;
    if (index < 0) return;
    AreaRecord* record = AreaAt(static_cast<std::size_t>(index));
    if (record == nullptr) return;
    if (AreaUsable(g_browse.area) && g_browse.position >= 0 &&
        static_cast<std::size_t>(g_browse.position) < g_browse.count) {
        const std::uint32_t uid =
            NumToUid(g_browse.area, g_browse.numbers[static_cast<std::size_t>(g_browse.position)]);
        if (uid != 0) WriteLastReadValue(*record, UserNumber(), uid);
    }
    ScanArea(static_cast<std::size_t>(index));
    if (AccessUi* ui = CurrentAccessUi()) ui->AreaCountsChanged(static_cast<std::size_t>(index));
}

std::uint32_t BrowsingLastRead() {
    if (!AreaUsable(g_browse.area) || g_browse.area_index < 0) return 0;
    const AreaRecord* record = AreaAt(static_cast<std::size_t>(g_browse.area_index));
    if (record == nullptr) return 0;
    return ResolveLastRead(g_browse.area, ReadLastReadValue(*record, UserNumber()));
}

}  // namespace ruxo

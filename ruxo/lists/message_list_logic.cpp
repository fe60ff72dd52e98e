#include "lists/message_list_logic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compose/short_date.h"
#include "core/settings.h"
#include "lists/code_page_case.h"

namespace ruxo {

int ViewCommandOfFlags(std::uint32_t flags) {
    if (flags & kViewBitTreeUnread) return kViewTreeUnread;
    if (flags & kViewBitTreeAll) return kViewTreeAll;
    return kViewPlain;
}

bool SetViewInFlags(std::uint32_t& flags, int view_command) {
    std::uint32_t bit = kViewBitPlain;
    if (view_command == kViewTreeAll) bit = kViewBitTreeAll;
    if (view_command == kViewTreeUnread) bit = kViewBitTreeUnread;
    const std::uint32_t before = flags;
    flags = (flags & ~kViewBits) | bit;
    return flags != before;
}

std::string ShortDateOnly(const DosStamp& stamp, int order, char separator) {
    std::string s = ShortDate(stamp, order, separator);
    const auto blank = s.find(' ');
    if (blank != std::string::npos) s.resize(blank);
    return s;
}

std::vector<ColumnPlace> LayoutMessageColumns(int line_width, int bitmap_width,
                                              const std::int32_t switches[5], int number_width) {
    static constexpr int kWeight[5] = {1, 5, 5, 7, 4};
    static constexpr int kUnits[5] = {1, 4, 4, 9, 4};
    static constexpr int kGap = 7;
    int total_weight = 0;
    for (int c = 0; c < 5; ++c) {
        if (switches[c]) total_weight += kWeight[c];
    }
    std::vector<ColumnPlace> places;
    if (total_weight == 0 || line_width <= 0) return places;
    const int unit = line_width / total_weight;
    int x = bitmap_width;
    for (int c = 0; c < 5; ++c) {
        if (!switches[c]) continue;
        x += kGap;
        const int want = c == 0 ? std::max(kUnits[c] * unit, number_width) : kUnits[c] * unit;
        const int room = std::max(0, line_width - x);
        places.push_back({static_cast<MsgColumn>(c), x, std::min(want, room)});
        x += want;
    }
    return places;
}

int MessageLineHeight(int font_height) { return font_height < 22 ? 21 : font_height; }

MarkRules CurrentMarkRules() {
    MarkRules rules;
    const int names = g_settings.userNameCount;
    for (int i = 0; i < names && i < static_cast<int>(g_settings.userNames.size()); ++i) {
        const std::string_view name =
            FieldText(g_settings.userNames[i].name, sizeof g_settings.userNames[i].name);
        if (!name.empty()) rules.names.emplace_back(name);
    }
    for (const std::string& w : g_settings.watchWords) {
        if (!w.empty()) rules.watch_words.push_back(w);
    }
    rules.read_mask = g_settings.readMarkerMask;
    return rules;
}

PlainListCache::PlainListCache(int area, std::vector<std::uint32_t> numbers)
    : area_(area),
      count_(numbers.size()),
      entries_(new ListEntry[numbers.size()]),
      headers_(new MessageHeader[numbers.size()]()) {
    for (std::size_t i = 0; i < count_; ++i) entries_[i].number = numbers[i];
}

const MessageHeader* PlainListCache::Header(std::size_t i) const {
    return Loaded(i) ? &headers_[i] : nullptr;
}

bool PlainListCache::NeedsLoad(std::size_t i) {
    if (i >= count_ || entries_[i].loaded.load(std::memory_order_acquire) ||
        entries_[i].failed.load())
        return false;
    return !entries_[i].requested.exchange(true);
}

bool PlainListCache::Load(std::size_t i, HeaderReader& reader, const MarkRules& rules) {
    if (i >= count_) return false;
    ListEntry& e = entries_[i];
    if (e.loaded.load(std::memory_order_acquire)) {
        e.requested.store(false);
        return true;
    }
    MessageHeader h{};
    TextSet set = TextSet::None;
    const bool ok = reader.ReadHeaderAndSet(e.number, h, set);
    if (ok) {
        headers_[i] = h;
        e.set = set;
        if (e.uid.load() == 0) e.uid.store(reader.NumToUid(e.number));
        e.marks = PlainListMarks(h, rules);
        e.failed.store(false);
        e.loaded.store(true, std::memory_order_release);
    } else {
        e.failed.store(true);
    }
    e.requested.store(false);
    return ok;
}

void PlainListCache::Invalidate() {
    for (std::size_t i = 0; i < count_; ++i) {
        entries_[i].loaded.store(false);
        entries_[i].failed.store(false);
    }
}

std::uint32_t PlainListCache::UidAt(std::size_t i, HeaderReader* reader) {
    if (i >= count_) return 0;
    std::uint32_t uid = entries_[i].uid.load();
    if (uid == 0 && reader != nullptr) {
        uid = reader->NumToUid(entries_[i].number);
        entries_[i].uid.store(uid);
    }
    return uid;
}

long PlainListCache::IndexOfNumber(std::uint32_t number) const {
    // Numbers ascend along the list: binary search, with a linear fallback
    // should a list ever be out of order.
    const ListEntry* begin = entries_.get();
    const ListEntry* end = begin + count_;
    const ListEntry* it = std::lower_bound(
        begin, end, number, [](const ListEntry& e, std::uint32_t n) { return e.number < n; });
    if (it != end && it->number == number) return static_cast<long>(it - begin);
    for (std::size_t i = 0; i < count_; ++i) {
        if (entries_[i].number == number) return static_cast<long>(i);
    }
    return -1;
}

std::vector<std::size_t> PlainTargets(const std::vector<std::size_t>& selected, long context_item) {
    if (context_item < 0 || std::find(selected.begin(), selected.end(),
                                      static_cast<std::size_t>(context_item)) != selected.end()) {
        return selected;
    }
    return {static_cast<std::size_t>(context_item)};
}

MessageRefList PlainTargetRefs(PlainListCache& cache, const std::vector<std::size_t>& items,
                               HeaderReader* reader) {
    MessageRefList refs;
    for (std::size_t i : items) {
        if (i >= cache.Count()) continue;
        refs.push_back({cache.UidAt(i, reader), cache.NumberAt(i), cache.Area()});
    }
    return refs;
}

}  // namespace ruxo

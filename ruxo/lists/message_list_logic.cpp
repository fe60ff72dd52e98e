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
    : area_(area), count_(numbers.size()) {
    // Numbers 1..n need not be kept: entry i holds message i + 1.
    bool identity = true;
    for (std::size_t i = 0; i < count_; ++i) identity &= numbers[i] == i + 1;
    if (!identity) numbers_ = std::move(numbers);
    page_count_ = (count_ + kPageEntries - 1) / kPageEntries;
    if (page_count_ > 0) {
        pages_.reset(new std::atomic<Page*>[page_count_]);
        for (std::size_t p = 0; p < page_count_; ++p) pages_[p].store(nullptr);
    }
}

PlainListCache::~PlainListCache() {
    for (std::size_t p = 0; p < page_count_; ++p) delete pages_[p].load();
}

const ListEntry* PlainListCache::Find(std::size_t i) const {
    if (i >= count_) return nullptr;
    const Page* page = pages_[i / kPageEntries].load(std::memory_order_acquire);
    return page ? &page->entries[i % kPageEntries] : nullptr;
}

ListEntry* PlainListCache::Make(std::size_t i) {
    if (i >= count_) return nullptr;
    std::atomic<Page*>& slot = pages_[i / kPageEntries];
    Page* page = slot.load(std::memory_order_acquire);
    if (page == nullptr) {
        // The GUI thread (drawing) and the worker (loading) may both come
        // first: one page wins, the other is given back.
        auto* fresh = new Page();
        if (slot.compare_exchange_strong(page, fresh, std::memory_order_acq_rel))
            page = fresh;
        else
            delete fresh;
    }
    return &page->entries[i % kPageEntries];
}

std::size_t PlainListCache::PagesMade() const {
    std::size_t made = 0;
    for (std::size_t p = 0; p < page_count_; ++p) made += pages_[p].load() != nullptr;
    return made;
}

const MessageHeader* PlainListCache::Header(std::size_t i) const {
    const ListEntry* e = Find(i);
    return e != nullptr && e->loaded.load(std::memory_order_acquire) ? &e->header : nullptr;
}

bool PlainListCache::NeedsLoad(std::size_t i) {
    ListEntry* e = Make(i);
    if (e == nullptr || e->loaded.load(std::memory_order_acquire) || e->failed.load()) return false;
    return !e->requested.exchange(true);
}

bool PlainListCache::Load(std::size_t i, HeaderReader& reader, const MarkRules& rules) {
    ListEntry* e = Make(i);
    if (e == nullptr) return false;
    if (e->loaded.load(std::memory_order_acquire)) {
        e->requested.store(false);
        return true;
    }
    MessageHeader h{};
    TextSet set = TextSet::None;
    const std::uint32_t number = NumberAt(i);
    const bool ok = reader.ReadHeaderAndSet(number, h, set);
    if (ok) {
        e->header = h;
        e->set = set;
        if (e->uid.load() == 0) e->uid.store(reader.NumToUid(number));
        e->marks = PlainListMarks(h, rules);
        e->failed.store(false);
        e->loaded.store(true, std::memory_order_release);
    } else {
        e->failed.store(true);
    }
    e->requested.store(false);
    return ok;
}

void PlainListCache::Invalidate() {
    for (std::size_t p = 0; p < page_count_; ++p) {
        Page* page = pages_[p].load(std::memory_order_acquire);
        if (page == nullptr) continue;
        for (ListEntry& e : page->entries) {
            e.loaded.store(false);
            e.failed.store(false);
        }
    }
}

std::uint32_t PlainListCache::UidAt(std::size_t i, HeaderReader* reader) {
    if (i >= count_) return 0;
    // An entry never drawn (select all over a large area) makes no page.
    ListEntry* e = pages_[i / kPageEntries].load(std::memory_order_acquire) ? Make(i) : nullptr;
    std::uint32_t uid = e ? e->uid.load() : 0;
    if (uid == 0 && reader != nullptr) {
        uid = reader->NumToUid(NumberAt(i));
        if (e) e->uid.store(uid);
    }
    return uid;
}

long PlainListCache::IndexOfNumber(std::uint32_t number) const {
    if (numbers_.empty())
        return number >= 1 && number <= count_ ? static_cast<long>(number) - 1 : -1;
    // Numbers ascend along the list: binary search, with a linear fallback
    // should a list ever be out of order.
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    if (it != numbers_.end() && *it == number) return static_cast<long>(it - numbers_.begin());
    for (std::size_t i = 0; i < count_; ++i) {
        if (numbers_[i] == number) return static_cast<long>(i);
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

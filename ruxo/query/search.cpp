#include "query/search.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "access/side_files.h"
#include "core/area_record.h"
#include "core/settings.h"

namespace ruxo {
namespace {

// A Squish base is read under its lock, so the library keeps the index in
// memory; the lock is let go now and then so a tosser is not held off long.
constexpr std::uint32_t kLockSpan = 512;

// Message texts longer than this are searched in their first part only.
constexpr std::uint32_t kMaxSearchedText = 32u * 1024 * 1024;
constexpr std::uint32_t kMaxControl = 1024 * 1024;

class AreaLockSpan {
public:
    explicit AreaLockSpan(AreaHandle* area, bool use) : area_(area), use_(use) { Take(); }
    ~AreaLockSpan() { Release(); }
    // Lets others in between two runs of messages.
    void Breathe() {
        Release();
        Take();
    }

private:
    void Take() { locked_ = use_ && AreaLock(area_) == 0; }
    void Release() {
        if (locked_) AreaUnlock(area_);
        locked_ = false;
    }
    AreaHandle* area_;
    bool use_;
    bool locked_ = false;
};

void CopyField(char* to, std::size_t size, const char* from, std::size_t from_size) {
    const std::size_t n = std::min(strnlen(from, from_size), size - 1);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, size - n);
}

}  // namespace

std::uint32_t FirstSearchNumber(int area, AreaHandle* handle, SearchStart start) {
    if (start == SearchStart::All) return 1;
    const AreaRecord* record = AreaAt(static_cast<std::size_t>(area));
    if (record == nullptr) return 1;
    // The area being read in the message window keeps its pointer in its
    // record; the file is written only when the reader leaves the area.
    if (g_browse.OpenAreaIndex() == area) {
        const std::int32_t at = record->last_read;  // a copy: the record is packed
        return static_cast<std::uint32_t>(at > 0 ? at : 0) + 1;
    }
    const std::uint32_t value = ReadLastReadValue(*record, g_settings.config1.userNumber);
    return ResolveLastRead(handle, value) + 1;
}

std::size_t SearchAreas(const SearchRequest& request, const QueryMatcher& matcher,
                        const std::atomic<bool>& stop, const SearchEvents& events) {
    std::size_t looked_at = 0;
    if (matcher.Size() == 0) return 0;
    const bool want_text = matcher.NeedsText();
    std::string text;
    std::string control;
    if (request.narrower) request.narrower->Prepare(request.areas, matcher);
    for (int index : request.areas) {
        if (stop.load(std::memory_order_relaxed)) break;
        const AreaRecord* record = AreaAt(static_cast<std::size_t>(index));
        if (record == nullptr) continue;
        if (request.narrower && request.narrower->Skip(index)) continue;
        const std::string path = AreaOpenPath(static_cast<std::size_t>(index));
        AreaHandle* area = OpenArea(path.c_str(), AREA_OPEN, record->type);
        if (area == nullptr) continue;
        const bool squish = (record->type & TYPE_SQUISH) != 0;
        const std::uint32_t area_charset = record->flags & AREA_CHARSET_MASK;
        {
            AreaLockSpan lock(area, squish);
            const std::uint32_t first = FirstSearchNumber(index, area, request.start);
            if (events.progress) events.progress(index, first);
            std::vector<std::uint32_t> numbers;
            if (squish) {
                const std::int64_t high = AreaHighestMessage(area);
                for (std::int64_t n = first; n <= high; ++n)
                    numbers.push_back(static_cast<std::uint32_t>(n));
            } else {
                for (std::uint32_t n : ListAreaNumbers(*record, area, path))
                    if (n >= first) numbers.push_back(n);
            }
            if (request.narrower) request.narrower->Narrow(index, area, numbers);
            std::uint32_t since_breath = 0;
            for (std::uint32_t n : numbers) {
                if (stop.load(std::memory_order_relaxed)) break;
                if (++since_breath == kLockSpan) {
                    lock.Breathe();
                    since_breath = 0;
                }
                if (n % 10 == 0 && events.progress) events.progress(index, n);
                MessageHandle* msg = MsgOpen(area, OPEN_READ, n);
                if (msg == nullptr) continue;
                MessageHeader header{};
                std::uint32_t ctrl_len = MsgCtrlLen(msg);
                std::uint32_t text_len = want_text ? MsgTextLen(msg) : 0;
                if (ctrl_len == static_cast<std::uint32_t>(-1)) ctrl_len = 0;
                if (text_len == static_cast<std::uint32_t>(-1)) text_len = 0;
                ctrl_len = std::min(ctrl_len, kMaxControl);
                text_len = std::min(text_len, kMaxSearchedText);
                control.assign(ctrl_len + 1, '\0');
                text.assign(want_text ? text_len + 1 : 0, '\0');
                const std::int32_t got =
                    MsgRead(msg, &header, 0, want_text ? text_len + 1 : 0,
                            want_text ? text.data() : nullptr, ctrl_len + 1, control.data());
                MsgClose(msg);
                if (got < 0) continue;
                ++looked_at;
                if (want_text)
                    text.resize(std::min<std::size_t>(static_cast<std::size_t>(got), text_len));
                MessageFields fields;
                fields.from = std::string_view(header.from, sizeof header.from);
                fields.to = std::string_view(header.to, sizeof header.to);
                fields.subject = std::string_view(header.subject, sizeof header.subject);
                fields.text = text;
                fields.set = MessageTextSet(control, area_charset);
                const int matched = matcher.Match(fields);
                if (matched < 0) continue;
                QueryHit hit{};
                CopyField(hit.subject, sizeof hit.subject, header.subject, sizeof header.subject);
                CopyField(hit.from, sizeof hit.from, header.from, sizeof header.from);
                CopyField(hit.to, sizeof hit.to, header.to, sizeof header.to);
                hit.area = static_cast<std::int16_t>(index);
                hit.criterion = static_cast<std::int16_t>(matched);
                const std::uint32_t uid = NumToUid(area, n);
                hit.uid = uid == static_cast<std::uint32_t>(-1) ? 0 : uid;
                hit.number = n;
                hit.set = fields.set;
                if (events.hit) events.hit(hit);
            }
        }
        AreaClose(area);
    }
    return looked_at;
}

QuerySearch::QuerySearch() : shared_(std::make_shared<Shared>()) {}

QuerySearch::~QuerySearch() { Stop(); }

bool QuerySearch::Start(SearchRequest request) {
    if (request.criteria.empty() || request.areas.empty() || Running()) return false;
    {
        Lock<Mutex> lock(shared_->lock);
        shared_->hits.clear();
        shared_->criteria = request.criteria;
    }
    current = 0;
    shared_->stop = false;
    if (!request.narrower && narrowerFor) request.narrower = narrowerFor();
    std::shared_ptr<Shared> shared = shared_;
    auto progress = onProgress;
    auto added = onHit;
    auto ended = onEnded;
    auto body = [shared, progress, added, ended, request = std::move(request)] {
        const QueryMatcher matcher(request.criteria);
        SearchEvents events;
        events.progress = progress;
        events.hit = [&](const QueryHit& hit) {
            std::size_t index;
            {
                Lock<Mutex> lock(shared->lock);
                shared->hits.push_back(hit);
                index = shared->hits.size() - 1;
            }
            if (added) added(index);
        };
        SearchAreas(request, matcher, shared->stop, events);
        shared->stop = false;
        if (ended) ended();
    };
    return StartThread("query search", ThreadSlot::PersonalScan, kThreadStack, &shared_->word,
                       std::move(body));
}

bool QuerySearch::Stop() {
    if (!Running()) return true;
    return StopThreadAndWait(shared_->stop, shared_->word);
}

bool QuerySearch::Running() const { return ThreadRuns(shared_->word); }

std::size_t QuerySearch::HitCount() const {
    Lock<Mutex> lock(shared_->lock);
    return shared_->hits.size();
}

QueryHit QuerySearch::Hit(std::size_t i) const {
    Lock<Mutex> lock(shared_->lock);
    return i < shared_->hits.size() ? shared_->hits[i] : QueryHit{};
}

std::vector<QueryHit> QuerySearch::Hits() const {
    Lock<Mutex> lock(shared_->lock);
    return shared_->hits;
}

QueryCriterion QuerySearch::CriterionOf(const QueryHit& hit) const {
    Lock<Mutex> lock(shared_->lock);
    const auto i = static_cast<std::size_t>(hit.criterion);
    return hit.criterion >= 0 && i < shared_->criteria.size() ? shared_->criteria[i]
                                                              : QueryCriterion{};
}

}  // namespace ruxo

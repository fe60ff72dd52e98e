#pragma once
// The search over areas: a walk that opens each area of a request with a
// handle of its own, reads every message from the first asked for, asks the
// matcher about it and reports each hit; and the search of the query window,
// which runs that walk on a thread of its own with progress, stop and the
// array of hits the window reads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/guarded.h"
#include "core/threads.h"
#include "query/matcher.h"
#include "query/query.h"

namespace ruxo {

// One found message.
struct QueryHit {
    char subject[72];
    char from[36];
    char to[36];
    std::int16_t area;
    std::int16_t criterion;  // index of the criterion that matched
    std::uint32_t uid;
    std::uint32_t number;  // at the time of the search
    TextSet set;           // the set the message is shown in; names and subject are in it
};

// Something that knows which messages of an area may match (an index of
// the areas' texts). It only narrows: every number it keeps is still read
// and asked of the matcher, so the hits are those of the full walk.
class SearchNarrower {
public:
    virtual ~SearchNarrower() = default;
    // Once before the walk, on the searching thread.
    virtual void Prepare(const std::vector<int>& areas, const QueryMatcher& matcher) = 0;
    // Whether the area surely holds no match: the walk then does not open it.
    virtual bool Skip(int /*area*/) { return false; }
    // For an area open (and, for Squish, locked) by the walk: keeps in
    // `numbers` (ascending) only those that may match, in their order. False
    // when it cannot tell for this area; the walk then reads every number.
    virtual bool Narrow(int area, AreaHandle* handle, std::vector<std::uint32_t>& numbers) = 0;
};

struct SearchRequest {
    std::vector<QueryCriterion> criteria;
    SearchStart start = SearchStart::All;
    std::vector<int> areas;  // indices into the area table, searched in this order
    std::shared_ptr<SearchNarrower> narrower = {};  // none: every message is read
};

struct SearchEvents {
    // Called on the searching thread.
    std::function<void(int area, std::uint32_t number)>
        progress;  // entering an area, every 10th number
    std::function<void(const QueryHit&)> hit;
};

// The walk itself, on the calling thread, until done or `stop` is set. Areas
// that cannot be opened and messages that cannot be read are skipped. A
// missing base is not created. Returns the number of messages looked at.
std::size_t SearchAreas(const SearchRequest& request, const QueryMatcher& matcher,
                        const std::atomic<bool>& stop, const SearchEvents& events);

// The first message number a search reads in an area: 1, or the one after
// the area's last-read message (for the area open for browsing, the one the
// reader is at).
std::uint32_t FirstSearchNumber(int area, AreaHandle* handle, SearchStart start);

// The query window's search: one at a time; the hits of the last search
// stay until the next one starts.
class QuerySearch {
public:
    // What the searching thread reports (set before Start; called on it).
    std::function<void(int area, std::uint32_t number)> onProgress;
    std::function<void(std::size_t hit)> onHit;  // the hit with this index was added
    std::function<void()> onEnded;
    // Gives each search started without a narrower of its own one (or none).
    std::function<std::shared_ptr<SearchNarrower>()> narrowerFor;

    QuerySearch();
    // Stops a running search (waiting at most a second for it).
    ~QuerySearch();

    // Empties the hits and starts the search on its own thread. False (and
    // nothing happens) without criteria or areas, or while a search runs.
    bool Start(SearchRequest request);
    // Asks a running search to stop and waits until it has (at most about a
    // second; true when it ended). The hits found so far stay.
    bool Stop();
    bool Running() const;

    std::size_t HitCount() const;
    // A copy of hit i (a zeroed hit outside the array).
    QueryHit Hit(std::size_t i) const;
    std::vector<QueryHit> Hits() const;
    // The criterion of the last search that hit `hit` matched (kind 0 when none).
    QueryCriterion CriterionOf(const QueryHit& hit) const;

    // The hit shown last; 0 after a new search.
    std::size_t current = 0;

private:
    struct Shared {
        mutable Mutex lock;
        std::vector<QueryHit> hits RUXO_GUARDED_BY(lock);
        std::vector<QueryCriterion> criteria RUXO_GUARDED_BY(lock);
        std::atomic<bool> stop{false};
        ThreadWord word;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace ruxo

// The index cache against the plain array it stands for: every look-up
// after a random mix of removals, stores and appends, and the index file
// written back, are the same as with one array whose removals move the rest
// down and leave a filler record at the end.
#include <random>

#include "sq_test_support.h"

namespace {

using namespace sqtest;
using fenrix::sq::IdxGet;
using fenrix::sq::IdxLoad;
using fenrix::sq::IdxPut;
using fenrix::sq::IdxRelease;
using fenrix::sq::IdxRemove;

class SquishIndexCache : public SquishTest, public ::testing::WithParamInterface<uint32_t> {};

bool Same(const IndexRecord& a, const IndexRecord& b) {
    return a.frame == b.frame && a.uid == b.uid && a.hash == b.hash;
}

TEST_P(SquishIndexCache, MatchesAPlainArray) {
    const uint32_t start = GetParam();
    // An index file of `start` records (the cache needs no frames).
    std::vector<uint8_t> x;
    std::vector<IndexRecord> model;
    for (uint32_t i = 1; i <= start; ++i) {
        IndexRecord r{256 + i * 100, i, i * 7};
        model.push_back(r);
        x.resize(x.size() + 12);
        std::memcpy(x.data() + x.size() - 12, &r, 12);
    }
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    Ops(a).AreaClose(a);
    WriteFile(sqi(), x);
    a = Open(AREA_OPEN);
    ASSERT_NE(a, nullptr);
    a->message_count = a->highest_message = start;  // as a header would say
    ASSERT_TRUE(IdxLoad(a));

    std::mt19937 rng(start);
    uint32_t count = start, next_uid = start + 1;
    for (int step = 0; step < 4000; ++step) {
        const int what = static_cast<int>(rng() % 10);
        if (what < 5 && count > 0) {
            // Remove 1 (or now and then up to 700) records at a random place.
            uint32_t n = 1 + rng() % count;
            uint32_t k = (rng() % 20 == 0) ? 1 + rng() % 700 : 1;
            if (k > count - n + 1) k = count - n + 1;
            ASSERT_TRUE(IdxRemove(a, n, k));
            model.erase(model.begin() + (n - 1), model.begin() + (n - 1 + k));
            for (uint32_t i = 0; i < k; ++i) model.push_back(fenrix::sq::kFillerRecord);
            count -= k;
        } else if (what < 8) {
            IndexRecord r{1000 + static_cast<uint32_t>(step), next_uid++,
                          static_cast<uint32_t>(step)};
            ++count;
            ASSERT_TRUE(IdxPut(a, count, r));
            if (count <= model.size())
                model[count - 1] = r;
            else
                model.push_back(r);
        } else if (count > 0) {
            uint32_t n = 1 + rng() % count;
            IndexRecord r{7, model[n - 1].uid, static_cast<uint32_t>(rng())};
            ASSERT_TRUE(IdxPut(a, n, r));
            model[n - 1] = r;
        }
        a->message_count = a->highest_message = count;
        if (step % 97 == 0 || step == 3999) {
            for (uint32_t n = 1; n <= model.size(); ++n) {
                IndexRecord got;
                ASSERT_TRUE(IdxGet(a, n, &got)) << n;
                ASSERT_TRUE(Same(got, model[n - 1])) << "record " << n << " step " << step;
            }
        }
    }
    ASSERT_TRUE(IdxRelease(a));
    // Written back: the model's records, fillers included, where the file
    // had them.
    std::vector<uint8_t> back = ReadFile(sqi());
    ASSERT_GE(back.size(), static_cast<size_t>(count) * 12);
    for (uint32_t n = 1; n <= back.size() / 12 && n <= model.size(); ++n)
        EXPECT_TRUE(Same(At<IndexRecord>(back, (n - 1) * 12u), model[n - 1])) << "record " << n;
    a->message_count = a->highest_message = 0;
    Ops(a).AreaClose(a);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SquishIndexCache, ::testing::Values(0u, 1u, 511u, 512u, 3000u));

}  // namespace

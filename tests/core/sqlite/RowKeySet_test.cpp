// The set of row keys the live-row reader remembers: it holds exactly the keys put in,
// across its growth or with room made beforehand, the extreme keys and the value that
// marks its free slots included.
#include "core/sqlite/RowKeySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <vector>

TEST(RowKeySet, HoldsWhatAStandardSetHolds) {
    std::mt19937_64 random(7);
    // Dense keys in order (a table walk), scattered keys, and the extremes, with repeats.
    std::vector<int64_t> keys;
    for (int64_t k = 1; k <= 3000; ++k)
        keys.push_back(k);
    for (int i = 0; i < 3000; ++i)
        keys.push_back(int64_t(random()) >> (i % 40));
    for (int64_t k : {INT64_MIN, INT64_MAX, int64_t(0), int64_t(-1), INT64_MIN + 1})
        keys.insert(keys.end(), {k, k});
    std::shuffle(keys.begin() + 3000, keys.end(), random);

    // Grown as the keys come, or made room for beforehand (fewer keys than come, or more).
    for (size_t reserved : {size_t(0), size_t(100), size_t(100000)}) {
        SCOPED_TRACE(reserved);
        RowKeySet set;
        set.Reserve(reserved);
        std::set<int64_t> truth;
        for (int64_t k : keys) {
            EXPECT_EQ(truth.insert(k).second, set.Insert(k)) << k;
            ASSERT_EQ(truth.size(), set.Size());
        }
        for (int64_t k : keys)
            EXPECT_TRUE(set.Contains(k)) << k;
        for (int i = 0; i < 3000; ++i) {
            const int64_t k = int64_t(random());
            EXPECT_EQ(truth.count(k) != 0, set.Contains(k)) << k;
        }
    }
    EXPECT_FALSE(RowKeySet().Contains(INT64_MIN));
    EXPECT_FALSE(RowKeySet().Contains(5));
}

// Keys in rising order (a walk by key, or a sort that follows the keys), then one repeated
// (the last, or an earlier one, as a damaged tree repeats a page), then more.
TEST(RowKeySet, KeysInOrderAndThenARepeat) {
    for (int64_t repeated : {int64_t(1000), int64_t(10), INT64_MIN}) {
        SCOPED_TRACE(repeated);
        RowKeySet set;
        std::set<int64_t> truth;
        auto insert = [&](int64_t k) { EXPECT_EQ(truth.insert(k).second, set.Insert(k)) << k; };
        insert(INT64_MIN);
        for (int64_t k = 1; k <= 1000; k += 3)
            insert(k); // 1, 4, ... 1000
        for (int64_t k : {int64_t(-5), int64_t(0), int64_t(2), int64_t(1000), int64_t(1001), INT64_MAX})
            EXPECT_EQ(truth.count(k) != 0, set.Contains(k)) << k;
        insert(repeated);
        insert(repeated);
        for (int64_t k = 2000; k > 1000; k -= 7)
            insert(k);
        EXPECT_EQ(truth.size(), set.Size());
        for (int64_t k = -10; k <= 2010; ++k)
            EXPECT_EQ(truth.count(k) != 0, set.Contains(k)) << k;
        EXPECT_TRUE(set.Contains(INT64_MIN));
    }
}

// Runs of bytes kept from some buffers: bytes that share enough of a buffer in a row are
// found wherever the shared part begins in either, and bytes that share less are not.
#include "core/sqlite/ByteWindows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Never 0: the bytes around a shared run are zeros, so that the run is as long as meant.
std::vector<uint8_t> randomBytes(std::mt19937& random, size_t n) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = uint8_t(1 + random() % 255);
    return out;
}

} // namespace

TEST(ByteWindows, FindsASharedRunWhereverItLies) {
    constexpr size_t kEnough = ByteWindows::kLength + ByteWindows::kStride - 1;
    std::mt19937 random(40);
    const std::vector<uint8_t> kept = randomBytes(random, 300);
    ByteWindows windows(1 << 20);
    ASSERT_TRUE(windows.Add(kept.data(), kept.size()));
    windows.Seal();
    // Every place in the kept buffer and in the bytes asked about, and runs just long
    // enough and one byte short.
    for (size_t from = 0; from + kEnough <= kept.size(); from += 7)
        for (size_t at : {size_t(0), size_t(1), size_t(3), size_t(50)}) {
            for (size_t length : {kEnough, ByteWindows::kLength - 1}) {
                std::vector<uint8_t> asked(at, 0);
                asked.insert(asked.end(), kept.begin() + std::ptrdiff_t(from),
                             kept.begin() + std::ptrdiff_t(from + length));
                asked.insert(asked.end(), 9, 0);
                SCOPED_TRACE(testing::Message() << "from " << from << " at " << at << " length " << length);
                EXPECT_EQ(length == kEnough, windows.Holds(asked.data(), asked.size()));
            }
        }
}

TEST(ByteWindows, KeepsNothingPastItsBoundAndNothingWhenEmpty) {
    std::mt19937 random(41);
    const std::vector<uint8_t> first = randomBytes(random, 100), second = randomBytes(random, 100);
    ByteWindows windows(150);
    EXPECT_FALSE(windows.Holds(first.data(), first.size()));
    EXPECT_TRUE(windows.Add(first.data(), first.size()));
    EXPECT_FALSE(windows.Add(second.data(), second.size()));
    windows.Seal();
    EXPECT_TRUE(windows.Holds(first.data(), first.size()));
    EXPECT_FALSE(windows.Holds(second.data(), second.size()));
    windows.Clear();
    EXPECT_TRUE(windows.Empty());
    EXPECT_TRUE(windows.Add(second.data(), second.size()));
    windows.Seal();
    EXPECT_TRUE(windows.Holds(second.data(), second.size()));
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The quality search against encoders whose sizes are known: monotonic,
// with a dip above the bisection's answer, and budgets nothing or
// everything fits; and byte sizes as written on the command line.
#include <gtest/gtest.h>

#include "convert/QualitySearch.h"

using namespace lumivance;

namespace {

// An encoder whose file at quality q has size[q] bytes, counting its calls.
struct FakeEncoder {
    std::vector<int64_t> size;  // index: quality
    int calls = 0;
    std::vector<uint8_t> operator()(int q) {
        ++calls;
        return std::vector<uint8_t>(static_cast<size_t>(size.at(static_cast<size_t>(q))), static_cast<uint8_t>(q));
    }
};

FakeEncoder growing() {
    FakeEncoder e;
    for (int q = 0; q <= 100; ++q) e.size.push_back(1000 + q * q * 10);
    return e;
}

TEST(QualitySearch, HighestFittingQualityAndTheStepAboveDoesNot) {
    for (int64_t budget : {1000 + 10, 1000 + 49 * 49 * 10, 1000 + 49 * 49 * 10 + 1, 1000 + 99 * 99 * 10 + 5}) {
        FakeEncoder e = growing();
        auto choice = SearchQuality(budget, 1, 100, std::ref(e));
        ASSERT_TRUE(choice.fits) << budget;
        EXPECT_LE(int64_t(choice.bytes.size()), budget);
        EXPECT_EQ(choice.bytes.front(), choice.quality) << "the bytes are those of the chosen quality";
        if (choice.quality < 100) {
            EXPECT_GT(e.size[size_t(choice.quality + 1)], budget);
        }
        EXPECT_LE(choice.trials, 9) << "a bisection, not a scan";
        EXPECT_EQ(choice.trials, e.calls);
    }
}

TEST(QualitySearch, EverythingOrNothingFits) {
    FakeEncoder e = growing();
    auto all = SearchQuality(1 << 30, 1, 100, std::ref(e));
    EXPECT_TRUE(all.fits);
    EXPECT_EQ(all.quality, 100);
    FakeEncoder f = growing();
    auto none = SearchQuality(500, 1, 100, std::ref(f));
    EXPECT_FALSE(none.fits);
    EXPECT_EQ(none.quality, 1) << "written at the lowest quality";
    EXPECT_EQ(none.bytes.size(), size_t(1010));
    EXPECT_EQ(none.trials, 1);
}

TEST(QualitySearch, ClimbsPastADipTheBisectionMissed) {
    // Sizes grow, except that 61 and 62 come out smaller than 60.
    FakeEncoder e = growing();
    const int64_t budget = e.size[60];
    e.size[61] = e.size[62] = budget - 1;
    auto choice = SearchQuality(budget, 1, 100, std::ref(e));
    EXPECT_EQ(choice.quality, 62);
    EXPECT_GT(e.size[63], budget);
}

TEST(QualitySearch, ByteSizes) {
    const std::vector<std::pair<const char*, std::optional<int64_t>>> cases = {
        {"500000", 500000}, {"500K", 512000}, {"500k", 512000}, {"500KB", 512000}, {"1.5M", 1572864},
        {"2G", 2147483648}, {"10B", 10},      {"0", std::nullopt}, {"0.0001K", std::nullopt}, {"", std::nullopt},
        {"K", std::nullopt}, {"-5K", std::nullopt}, {"5 K", std::nullopt}, {"5T", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ParseByteSize(text), want) << text;
}

}  // namespace

/*
 * Tests the Z85 encoder on a known vector, edge inputs and its length rule, then checks that drawn
 * bridge keys are twenty characters with no quote, backslash or space, and differ across draws.
 */
#include "z85.hpp"
#include "bridge_key.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(Z85, EncodesTheReferenceVector) {
    const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    auto text = tolvane::z85_encode(bytes);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85, EdgeValuesAndLengthRule) {
    // Four bytes encode to five characters; three bytes are not a whole group and must be refused.
    const std::vector<std::uint8_t> zeros(4, 0x00), ones(4, 0xFF), odd(3, 0x01);
    EXPECT_EQ(tolvane::z85_encode(zeros).value(), "00000");
    EXPECT_EQ(tolvane::z85_encode(ones).value(), "%nSc0");
    EXPECT_EQ(tolvane::z85_encode({}).value(), "");
    EXPECT_FALSE(tolvane::z85_encode(odd).ok());
}

TEST(BridgeKey, DrawnKeysAreTwentySafeCharactersAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        auto key = tolvane::bridge::draw_bridge_key();
        ASSERT_TRUE(key.ok()) << key.error().message;
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_of("\"'\\ "), std::string::npos) << *key;
        seen.insert(*key);
    }
    // The set keeps only distinct keys, so a size of eight means no draw repeated.
    EXPECT_EQ(seen.size(), 8u);
}

/*
 * Checks the embedded badge icon two ways: by walking its raw PNG chunk layout, and by decoding it
 * with tolvane::decode_png_rgba and counting the colour of every pixel. A third test feeds the
 * decoder damaged copies of the same bytes and expects an error of kind "Png" each time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "badge.hpp"
#include "png.hpp"

namespace {

using Pixel = std::tuple<int, int, int, int>;

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths and for the width and
// height in IHDR.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST(Badge, FileHoldsOnlyHeaderOneImageChunkAndEnd) {
    const auto png = tolvane::badge_icon_png();
    // The minimum is the 8-byte signature, a 25-byte IHDR chunk (12 bytes of framing plus 13 of
    // data) and a 12-byte IEND chunk.
    ASSERT_GT(png.size(), 8U + 25U + 12U);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    std::vector<std::string> chunks;
    // Each chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC, hence the step of 12
    // + length; the bound stops before a partial chunk.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(&png[at]);
        chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (chunks.back() == "IHDR") {
            // IHDR data starts 8 bytes into the chunk: width, then height, then bit depth at +16,
            // colour type at +17 and interlace method at +20.
            EXPECT_EQ(be32(&png[at + 8]), 64U);
            EXPECT_EQ(be32(&png[at + 12]), 64U);
            EXPECT_EQ(png[at + 16], 8);  // bit depth
            EXPECT_EQ(png[at + 17], 6);  // RGBA
            EXPECT_EQ(png[at + 20], 0);  // not interlaced
        }
        at += 12 + length;
        if (chunks.back() == "IEND") {
            // IEND must end the file exactly, with no trailing bytes.
            EXPECT_EQ(at, png.size());
        }
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(Badge, DecodesToTheRedDotInAWhiteRing) {
    auto image = tolvane::decode_png_rgba(tolvane::badge_icon_png());
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->width, 64U);
    ASSERT_EQ(image->height, 64U);
    ASSERT_EQ(image->pixels.size(), 64U * 64U * 4U);

    const Pixel red{229, 57, 53, 255}, white{255, 255, 255, 255}, clear{0, 0, 0, 0};
    std::map<Pixel, int> counts;
    int red_min = 64, red_max = -1, ring_min = 64, ring_max = -1;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const auto* p = &image->pixels[static_cast<std::size_t>((y * 64 + x) * 4)];
            const Pixel px{p[0], p[1], p[2], p[3]};
            ++counts[px];
            if (px == red) {
                red_min = std::min(red_min, x);
                red_max = std::max(red_max, x);
            }
            if (px == white) {
                ring_min = std::min(ring_min, y);
                ring_max = std::max(ring_max, y);
            }
        }
    }
    // 1741 + 812 + 1543 = 4096 = 64 × 64, so every pixel is one of the three colours.
    EXPECT_EQ(counts, (std::map<Pixel, int>{{red, 1741}, {white, 812}, {clear, 1543}}));
    // Red spans x 9 to 55, that is 32 ± 23; the white ring reaches y 4 to 60, that is 32 ± 28.
    EXPECT_EQ(std::pair(red_min, red_max), std::pair(9, 55));
    EXPECT_EQ(std::pair(ring_min, ring_max), std::pair(4, 60));

    auto at = [&](int x, int y) {
        const auto* p = &image->pixels[static_cast<std::size_t>((y * 64 + x) * 4)];
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    // The eight clear pixels inside the ring, and their white neighbours.
    for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
            // Colour follows the squared distance from (32,32): at offset (18,22) it is 324 + 484
            // = 808, past the ring's 784, so clear; at (17,22) it is 289 + 484 = 773, still white.
            EXPECT_EQ(at(32 + sx * 18, 32 + sy * 22), clear);
            EXPECT_EQ(at(32 + sx * 22, 32 + sy * 18), clear);
            EXPECT_EQ(at(32 + sx * 17, 32 + sy * 22), white);
        }
    }
    EXPECT_EQ(at(32, 32), red);
    EXPECT_EQ(at(32 + 23, 32), red);    // d = 529
    EXPECT_EQ(at(32 + 24, 32), white);  // d = 576
    EXPECT_EQ(at(32 + 28, 32), white);  // d = 784
    EXPECT_EQ(at(32 + 29, 32), clear);  // d = 841
}

TEST(DecodePng, RefusesBrokenData) {
    const auto png = tolvane::badge_icon_png();
    std::vector<std::uint8_t> bytes(png.begin(), png.end());
    const std::vector<std::vector<std::uint8_t>> broken = {
        {},
        {'n', 'o', 't', ' ', 'p', 'n', 'g'},
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)),
        [&] {
            auto b = bytes;
            // Offset 40 is past the 33 bytes of signature and IHDR chunk, so the flip lands in
            // bytes covered by the next chunk's CRC.
            b[40] ^= 0xFF;
            return b;
        }(),  // inside IDAT: CRC mismatch
    };
    for (std::size_t i = 0; i < broken.size(); ++i) {
        auto image = tolvane::decode_png_rgba(broken[i]);
        // The case index names which broken input the decoder accepted.
        EXPECT_FALSE(image) << "case " << i;
        if (!image) {
            EXPECT_EQ(image.error().kind, "Png");
        }
    }
}

}  // namespace

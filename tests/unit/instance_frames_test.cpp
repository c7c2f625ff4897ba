// The single-instance receiver's frame reader: whole frames in order
// whatever pieces the bytes arrive in, and the cap on one frame's length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance_frames.hpp"

namespace {

using tolvane::encode_instance_frame;
using tolvane::InstanceFrame;
using tolvane::InstanceFrameReader;
using Next = InstanceFrameReader::Next;

// last starts at need_more, so an empty stream reports need_more without calling the reader.
struct Read {
    std::vector<InstanceFrame> frames;
    Next last = Next::need_more;
};

// Feeds `stream` in pieces of `piece` bytes, draining after each.
Read read(const std::string& stream, std::size_t piece, std::uint32_t cap = tolvane::MAX_INSTANCE_FRAME) {
    InstanceFrameReader reader(cap);
    Read out;
    // Feeding stops once the reader reports oversized, since it then refuses everything. substr
    // clamps the last piece to the bytes left.
    for (std::size_t at = 0; at < stream.size() && out.last != Next::oversized; at += piece) {
        reader.append(std::string_view(stream).substr(at, piece));
        // One frame object is reused while every complete frame is drained after each append. The
        // loop leaves last at the first non-frame result.
        InstanceFrame f;
        while ((out.last = reader.next(f)) == Next::frame) out.frames.push_back(f);
    }
    return out;
}

// Only a frame header, 8 bytes: the id then the length, each a little-endian 32-bit value, with no
// payload following.
std::string header(std::uint32_t id, std::uint32_t length) {
    std::string out;
    tolvane::append_u32_le(out, id);
    tolvane::append_u32_le(out, length);
    return out;
}

TEST(InstanceFrameReader, GivesWholeFramesWhateverThePieces) {
    const std::string stream = encode_instance_frame(1544, "sid") +
                               encode_instance_frame(1543, std::string("/w\0a", 4)) +
                               encode_instance_frame(7, "") + encode_instance_frame(1543, "x");
    const std::vector<InstanceFrame> want = {
        {1544, "sid"}, {1543, std::string("/w\0a", 4)}, {7, ""}, {1543, "x"}};
    // Piece sizes of 1 and 3 split headers, 8 matches the header size, 9 is a header plus one
    // byte, and the last feeds the whole stream in one append.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{9}, stream.size()}) {
        Read r = read(stream, piece);
        EXPECT_EQ(r.frames, want) << "pieces of " << piece;
        // need_more after the last frame shows nothing was left buffered or misread.
        EXPECT_EQ(r.last, Next::need_more) << "pieces of " << piece;
    }
}

TEST(InstanceFrameReader, KeepsAnUnfinishedFrameUntilItsLastByte) {
    InstanceFrameReader reader;
    const std::string frame = encode_instance_frame(1543, "abc");
    InstanceFrame f;
    // Everything but the final byte, so the frame cannot complete yet.
    reader.append(std::string_view(frame).substr(0, frame.size() - 1));
    EXPECT_EQ(reader.next(f), Next::need_more);
    // Buffered bytes include the header, so the partial frame is held whole rather than
    // half-parsed.
    EXPECT_EQ(reader.buffered(), frame.size() - 1);
    reader.append(std::string_view(frame).substr(frame.size() - 1));
    ASSERT_EQ(reader.next(f), Next::frame);
    EXPECT_EQ(f, (InstanceFrame{1543, "abc"}));
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(InstanceFrameReader, RefusesAFrameOverTheCapFromItsHeaderAlone) {
    struct Row {
        const char* what;
        std::uint32_t length;
        Next want;
    };
    // A length exactly at the cap is accepted and the reader waits for its data. One more, or the
    // largest 32-bit value, is refused before any payload arrives.
    const Row rows[] = {
        {"at the cap: waits for the data", tolvane::MAX_INSTANCE_FRAME, Next::need_more},
        {"one over the cap", tolvane::MAX_INSTANCE_FRAME + 1, Next::oversized},
        {"largest length", 0xFFFFFFFFu, Next::oversized},
    };
    for (const Row& row : rows) {
        // A good frame first: it is still given out.
        Read r = read(encode_instance_frame(1543, "ok") + header(1543, row.length), 5);
        EXPECT_EQ(r.frames, (std::vector<InstanceFrame>{{1543, "ok"}})) << row.what;
        EXPECT_EQ(r.last, row.want) << row.what;
    }
    // Once oversized, always oversized: the stream cannot be read on.
    InstanceFrameReader reader(4);
    reader.append(header(1543, 5) + "12345");
    InstanceFrame f;
    EXPECT_EQ(reader.next(f), Next::oversized);
    reader.append(encode_instance_frame(1543, "x"));
    EXPECT_EQ(reader.next(f), Next::oversized);
}

TEST(InstanceFrameReader, AFrameExactlyAtTheCapIsGivenOut) {
    const std::string data(tolvane::MAX_INSTANCE_FRAME, 'a');
    // Pieces of 64 KiB deliver the capped frame over several appends.
    Read r = read(encode_instance_frame(1543, data), 64 * 1024);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].data.size(), tolvane::MAX_INSTANCE_FRAME);
}

}  // namespace

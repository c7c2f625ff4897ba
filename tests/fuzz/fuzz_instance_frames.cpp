// The single-instance receiver's frame reader, fed as a socket would: the
// first byte picks the sizes of the pieces the rest arrives in. Whatever the
// pieces, the reader must give the same frames as from the whole stream at
// once, the frames must re-encode to exactly the bytes taken, nothing beyond
// the cap is ever given out, and reading stops for good at an oversized frame.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "instance_frames.hpp"
#include "instance_payload.hpp"

namespace {

using tolvane::InstanceFrame;
using tolvane::InstanceFrameReader;

struct Outcome {
    std::vector<InstanceFrame> frames;
    bool oversized = false;
    std::size_t left = 0;
};

// Drains the reader the way the receiver does after each read.
bool drain(InstanceFrameReader& reader, Outcome& out) {
    InstanceFrame frame;
    for (;;) {
        switch (reader.next(frame)) {
            case InstanceFrameReader::Next::frame:
                if (frame.data.size() > tolvane::MAX_INSTANCE_FRAME) std::abort();
                out.frames.push_back(frame);
                continue;
            case InstanceFrameReader::Next::need_more:
                return true;
            case InstanceFrameReader::Next::oversized:
                out.oversized = true;
                return false;
        }
    }
}

Outcome read_in_pieces(std::string_view stream, std::uint8_t seed) {
    InstanceFrameReader reader;
    Outcome out;
    std::uint32_t state = seed | 1u;
    while (!stream.empty()) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(stream.size(), 1 + (state >> 16) % (seed % 32 + 1));
        reader.append(stream.substr(0, piece));
        stream.remove_prefix(piece);
        if (!drain(reader, out)) break;
    }
    if (!out.oversized) drain(reader, out);
    out.left = reader.buffered();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    InstanceFrameReader whole_reader;
    whole_reader.append(stream);
    Outcome whole;
    drain(whole_reader, whole);
    whole.left = whole_reader.buffered();

    const Outcome pieces = read_in_pieces(stream, data[0]);
    if (pieces.frames != whole.frames || pieces.oversized != whole.oversized) std::abort();

    std::string taken;
    for (const InstanceFrame& f : whole.frames) {
        taken += tolvane::encode_instance_frame(f.id, f.data);
        // The receiver decodes these two; neither may fail.
        if ((f.id == tolvane::INSTANCE_MESSAGE_ID || f.id == tolvane::LEGACY_INSTANCE_MESSAGE_ID) &&
            !tolvane::decode_instance_payload(f.id, f.data))
            std::abort();
    }
    if (stream.substr(0, taken.size()) != taken) std::abort();
    if (whole.left != stream.size() - taken.size()) std::abort();
    if (whole.oversized) {
        // Stopped at a header that announces more than the cap.
        const std::string_view rest = stream.substr(taken.size());
        if (rest.size() < 8) std::abort();
        std::uint32_t length = 0;
        for (int i = 7; i >= 4; --i) length = (length << 8) | static_cast<unsigned char>(rest[i]);
        if (length <= tolvane::MAX_INSTANCE_FRAME) std::abort();
    }
    return 0;
}

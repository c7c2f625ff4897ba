// The frames of the single-instance socket: a data id (u32), a length (u32),
// both little-endian, then `length` bytes of data. A connection's bytes
// arrive in pieces of any size; the reader gives back whole frames in order
// and refuses a frame longer than the cap as soon as its header is in, so
// a peer cannot make the receiver hold more than one frame's worth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The startup-notification id of the start that sends the next payload.
inline constexpr std::uint32_t STARTUP_ID_MESSAGE_ID = 1544;
// The longest frame data a receiver accepts.
inline constexpr std::uint32_t MAX_INSTANCE_FRAME = 1u << 20;
// What the receiver answers after each frame.
inline constexpr std::uint32_t INSTANCE_FRAME_ANSWER = 1;

struct InstanceFrame {
    std::uint32_t id = 0;
    std::string data;
    bool operator==(const InstanceFrame&) const = default;
};

// The bytes of one frame.
std::string encode_instance_frame(std::uint32_t id, std::string_view data);
// A u32 as the socket writes it.
void append_u32_le(std::string& out, std::uint32_t value);

class InstanceFrameReader {
public:
    enum class Next { frame, need_more, oversized };

    explicit InstanceFrameReader(std::uint32_t max_frame = MAX_INSTANCE_FRAME) : max_frame_(max_frame) {}

    void append(std::string_view bytes) { buffer_.append(bytes); }

    // Takes the next whole frame out of the buffer. `oversized` when the
    // next frame announces more than the cap; the stream cannot be read on
    // from there, and every later call says so again.
    Next next(InstanceFrame& out);

    // Bytes received and not yet given out as a frame.
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::uint32_t max_frame_;
    std::string buffer_;
};

}  // namespace tolvane

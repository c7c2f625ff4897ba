/*
 * Builds frames as id, length, data, and splits a growing buffer back into whole frames. The cap
 * is checked on the header alone.
 */
#include "instance_frames.hpp"

namespace tolvane {

namespace {

// Reads from p[3] down to p[0], so p[0] ends up as the lowest byte.
std::uint32_t read_u32_le(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

}  // namespace

void append_u32_le(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string encode_instance_frame(std::uint32_t id, std::string_view data) {
    std::string out;
    out.reserve(8 + data.size());
    append_u32_le(out, id);
    append_u32_le(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    return out;
}

InstanceFrameReader::Next InstanceFrameReader::next(InstanceFrame& out) {
    if (buffer_.size() < 8) return Next::need_more;
    const std::uint32_t length = read_u32_le(buffer_.data() + 4);
    // The buffer is left untouched here, so every later call meets the same header and says
    // oversized again.
    if (length > max_frame_) return Next::oversized;
    if (buffer_.size() - 8 < length) return Next::need_more;
    out.id = read_u32_le(buffer_.data());
    out.data.assign(buffer_, 8, length);
    // Only this frame's bytes are dropped; any following partial frame stays at the front for the
    // next call.
    buffer_.erase(0, 8 + std::size_t{length});
    return Next::frame;
}

}  // namespace tolvane

// Hand-over data comes from another process: decoding must never crash and
// must always give valid UTF-8 that survives a re-encode unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <glib.h>

#include "instance_payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint32_t id =
        (data[0] & 1) ? tolvane::LEGACY_INSTANCE_MESSAGE_ID : tolvane::INSTANCE_MESSAGE_ID;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto decoded = tolvane::decode_instance_payload(id, bytes);
    if (!decoded) std::abort();
    if (!g_utf8_validate(decoded->working_folder.data(), static_cast<gssize>(decoded->working_folder.size()),
                         nullptr))
        std::abort();
    if (id == tolvane::INSTANCE_MESSAGE_ID && !decoded->arguments.empty()) {
        const std::string again =
            tolvane::encode_instance_payload(decoded->working_folder, decoded->arguments);
        if (tolvane::decode_instance_payload(id, again) != decoded) std::abort();
    }
    return 0;
}

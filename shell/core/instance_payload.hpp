// The data a later start hands to the running instance: its working folder
// and its command line. The byte format is fixed so that any build sharing
// the identifier can take part in the same hand-over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Current form: working folder, then each argument after one 0x00 byte.
inline constexpr std::uint32_t INSTANCE_MESSAGE_ID = 1543;
// Older form, still accepted and never sent: text up to the first 0x00 byte,
// pieces separated by "|".
inline constexpr std::uint32_t LEGACY_INSTANCE_MESSAGE_ID = 1542;

struct InstancePayload {
    std::string working_folder;
    std::vector<std::string> arguments;

    bool operator==(const InstancePayload&) const = default;
};

// Decodes bytes as UTF-8; each invalid sequence (maximal subpart) becomes
// U+FFFD, so the result is always valid UTF-8.
std::string sanitize_utf8(std::string_view bytes);

// The process's current directory, or "" when it cannot be read.
std::string current_working_folder();

// Working folder, then for each argument (program path first) a 0x00 byte
// and the argument. No count, no terminator: the byte count marks the end.
// Invalid UTF-8 in any text is replaced by U+FFFD.
std::string encode_instance_payload(std::string_view working_folder,
                                    const std::vector<std::string>& arguments);

// Decodes the data of one hand-over message. Returns nullopt for data ids
// other than the two above: such messages are acknowledged and ignored.
std::optional<InstancePayload> decode_instance_payload(std::uint32_t data_id, std::string_view bytes);

}  // namespace tolvane

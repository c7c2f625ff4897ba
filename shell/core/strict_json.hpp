// JSON reading with the strictness page input needs and nlohmann's DOM
// parser does not give: "-0" stays a (negative zero) float instead of
// becoming integer 0, a byte-order mark is refused, nesting is bounded so
// no later recursive walk can exhaust the stack, and the members of a root
// object can be kept in document order with repeats, so a reader can
// report a repeated member. Also the texts a typed read uses to describe
// what it found ("integer `5`", "floating point `2.5`", ...).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"

namespace tolvane::strict_json {

inline constexpr std::size_t kMaxDepth = 128;

using Member = std::pair<std::string, nlohmann::json>;

struct Document {
    // The whole value. When the root is an object and members were asked
    // for, this is an empty object and the members are in `root_members`.
    nlohmann::json value;
    std::vector<Member> root_members;
    bool root_is_object = false;
};

// Parses `text` as one JSON value. Errors have kind "Json" and the reader's
// text as message.
Result<Document> parse(std::string_view text, bool keep_root_members = false);
Result<nlohmann::json> parse_value(std::string_view text);

// JSON text of a value; invalid UTF-8 in strings is replaced, never thrown.
std::string dump(const nlohmann::json& value);

// How a typed read names the value it found, e.g. "boolean `true`",
// "integer `9223372036854775808`", "floating point `3.0`", "string \"3\"",
// "null", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

// A float the way the messages write it: shortest round-trip digits, never
// an exponent, always with a decimal point ("2.5", "3.0", "-0.0").
std::string float_text(double value);

}  // namespace tolvane::strict_json

/*
 * Parses JSON through nlohmann's SAX interface into a Builder that assembles the value itself.
 * Building it this way lets the code bound nesting, keep a root object's members in order with
 * repeats, and turn the number text "-0" into a negative-zero float. Before parsing, a side scan
 * collects the text of every number token, and each number callback takes the next one, which
 * keeps the two sequences aligned. The rest formats values for messages: compact dumping,
 * exponent-free float text and short descriptions of a value that was not expected.
 */
#include "strict_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tolvane::strict_json {

namespace {

using nlohmann::json;

// The text of every number token outside strings, in document order. SAX
// integer callbacks carry only the value, so this is how "-0" is told apart
// from "0". The scan is only trusted for documents the real parser accepts,
// where number tokens are exactly the runs that start with '-' or a digit.
std::vector<std::string_view> number_tokens(std::string_view text) {
    std::vector<std::string_view> out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // The run continues over every character a number can contain. Example: in [1, -0,
            // "-5"] the tokens are "1" and "-0"; "-5" lies inside a string and is skipped.
            std::size_t start = i;
            while (i + 1 < text.size()) {
                char n = text[i + 1];
                if ((n >= '0' && n <= '9') || n == '-' || n == '+' || n == '.' || n == 'e' || n == 'E')
                    ++i;
                else
                    break;
            }
            out.push_back(text.substr(start, i - start + 1));
        }
    }
    return out;
}

// SAX handler. stack_ holds pointers to the open containers, innermost last, and slot_ is the
// object entry made by the last key, which the next value fills. A callback returning false stops
// the parse, leaving the reason in error.
class Builder {
public:
    Builder(std::string_view text, bool keep_root_members)
        : numbers_(number_tokens(text)), keep_root_members_(keep_root_members) {}

    Document doc;
    std::string error;

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    // Every number callback consumes one token, even when it ignores the text, so that each
    // integer is paired with its own token.
    bool number_integer(json::number_integer_t v) {
        std::string_view token = next_number();
        // Only a zero written as "-0" becomes the float -0.0; every other integer keeps its
        // integer type.
        if (v == 0 && token == "-0") return put(json(-0.0));
        return put(json(v));
    }
    bool number_unsigned(json::number_unsigned_t v) {
        next_number();
        return put(json(v));
    }
    bool number_float(json::number_float_t v, const std::string&) {
        next_number();
        return put(json(v));
    }
    bool string(std::string& v) { return put(json(std::move(v))); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        // When root members were asked for, keys of the root object each get their own entry in
        // root_members, even if a name repeats. Keys of nested objects go through operator[], so a
        // repeated name there replaces the earlier value.
        if (stack_.size() == 1 && in_root_members()) {
            slot_ = &doc.root_members.emplace_back(k, nullptr).second;
        } else {
            slot_ = &(*stack_.back())[k];
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (!what.empty() && what[0] == '[') {
            auto end = what.find("] ");
            if (end != std::string::npos) what.erase(0, end + 2);
        }
        error = std::move(what);
        return false;
    }

private:
    bool in_root_members() const { return keep_root_members_ && doc.root_is_object; }

    std::string_view next_number() {
        return number_index_ < numbers_.size() ? numbers_[number_index_++] : std::string_view{};
    }

    bool fail(std::string text) {
        error = std::move(text);
        return false;
    }

    // Puts a value where the parse currently is: as the document root when no container is open,
    // appended to an open array, or into the slot the last key chose in an open object. Returns
    // where the value landed, so open can push it onto the stack.
    json* place(json&& v) {
        if (stack_.empty()) {
            doc.value = std::move(v);
            return &doc.value;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }

    bool put(json&& v) {
        place(std::move(v));
        return true;
    }

    bool open(json&& container) {
        // At most kMaxDepth (128) containers may be open at once; the 129th nested '[' or '{'
        // stops the parse with this message.
        if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
        bool root = stack_.empty();
        json* at = place(std::move(container));
        // Only the outermost container sets root_is_object, which in_root_members then checks as
        // each key arrives.
        if (root && at->is_object()) doc.root_is_object = true;
        stack_.push_back(at);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<std::string_view> numbers_;
    std::size_t number_index_ = 0;
    bool keep_root_members_;
    std::vector<json*> stack_;
    json* slot_ = nullptr;
};

}  // namespace

Result<Document> parse(std::string_view text, bool keep_root_members) {
    // A leading byte order mark is refused with its own message before the SAX parser sees the
    // text.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        return Error{"Json", "parse error at line 1, column 1: byte order mark is not allowed"};
    }
    Builder builder(text, keep_root_members);
    bool ok = json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok) {
        // Uses the Builder's message whenever one was set (parse error, depth or binary) and the
        // generic text otherwise.
        return Error{"Json", builder.error.empty() ? std::string("invalid JSON") : builder.error};
    }
    return std::move(builder.doc);
}

Result<nlohmann::json> parse_value(std::string_view text) {
    auto doc = parse(text, false);
    if (!doc.ok()) return doc.error();
    return std::move(doc->value);
}

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Scientific format without a precision gives the shortest digits that read back to the same
    // double.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci is "[-]d[.ddd]e[+-]XX": rewrite the shortest digits without exponent.
    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out += '-';
        pos = 1;
    }
    auto e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    // Worked values: 2.5 is "2.5e+00", giving digits 25 and point 1, hence "2.5"; 0.001 is
    // "1e-03", giving point -2, hence "0.001"; 1e21 gives "1", twenty-one zeros and ".0"; -0.0 is
    // "-0e+00" and gives "-0.0".
    int exponent = std::stoi(sci.substr(e + 1));
    int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

namespace {

// A string as a debug literal: quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "\\u{%x}", c);
                    out += hex;
                } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                    // C1 control characters, U+0080 to U+009F.
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned char>(s[i + 1]));
                    out += hex;
                    ++i;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& value) {
    // Integers are printed through their own signed or unsigned type, so both 2^64-1 and negative
    // values appear exactly; floats go through float_text.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case nlohmann::json::value_t::string:
            return "string " + quoted(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "byte array";
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "unknown value";
}

}  // namespace tolvane::strict_json

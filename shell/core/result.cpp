#include "result.hpp"

namespace tolvane {

std::string Error::diagnostic() const {
    std::string out = kind.empty() ? std::string("Error") : kind;
    out += " { message: \"";
    for (char c : message) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += "\" }";
    return out;
}

}  // namespace tolvane

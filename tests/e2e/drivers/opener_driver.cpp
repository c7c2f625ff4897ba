// Hands each argument to the default-handler opener and prints one line per
// address: "ok", or the error kind.
#include <cstdio>

#include "opener.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        auto result = tolvane::gtk::open_with_default_handler(argv[i]);
        std::printf("%s %s\n", argv[i], result ? "ok" : result.error().kind.c_str());
    }
    return 0;
}

/*
 * Entry point: all start-up and the main loop live in tolvane::run, which never returns.
 */
#include "run.hpp"

int main() {
    tolvane::run();
}

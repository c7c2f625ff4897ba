#include "run.hpp"

#include <cstdlib>

namespace tolvane {

void run() {
    std::exit(0);
}

}  // namespace tolvane

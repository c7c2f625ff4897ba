/*
 * Tracks one outside drag over the web view. Only a drag that entered with files is in progress,
 * and only then are over, drop and leave passed to the listener. The effect returned follows that
 * state.
 */
#include "drop_state.hpp"

namespace tolvane {

DropEffect DropTargetState::enter(bool has_files, std::vector<std::string> paths, int x, int y) {
    if (!has_files) {
        in_progress_ = false;
        last_ = DropEffect::none;
        return DropEffect::none;
    }
    in_progress_ = true;
    report({FileDropEvent::Kind::enter, std::move(paths), x, y});
    last_ = DropEffect::copy;
    return last_;
}

DropEffect DropTargetState::over(int x, int y) {
    if (in_progress_) report({FileDropEvent::Kind::over, {}, x, y});
    return last_;
}

void DropTargetState::leave() {
    if (in_progress_) report({FileDropEvent::Kind::leave, {}, 0, 0});
    in_progress_ = false;
    last_ = DropEffect::none;
}

// Copy is returned for this drop while last_ resets to none, so an over without a new enter
// reports none.
DropEffect DropTargetState::drop(std::vector<std::string> paths, int x, int y) {
    if (!in_progress_) return DropEffect::none;
    report({FileDropEvent::Kind::drop, std::move(paths), x, y});
    in_progress_ = false;
    last_ = DropEffect::none;
    return DropEffect::copy;
}

}  // namespace tolvane

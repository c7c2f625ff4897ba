// What happens to drags from outside the program over the web view: file
// drags show the copy effect and are reported (to nobody, in this program);
// every other outside drag is refused; nothing reaches the page.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tolvane {

enum class DropEffect { none, copy };

struct FileDropEvent {
    enum class Kind { enter, over, drop, leave } kind;
    std::vector<std::string> paths;
    int x = 0, y = 0;
};

class DropTargetState {
public:
    using Listener = std::function<void(const FileDropEvent&)>;
    explicit DropTargetState(Listener listener = {}) : listener_(std::move(listener)) {}

    // `has_files`: the drag carries a file list.
    DropEffect enter(bool has_files, std::vector<std::string> paths, int x, int y);
    DropEffect over(int x, int y);
    void leave();
    DropEffect drop(std::vector<std::string> paths, int x, int y);

    bool in_progress() const { return in_progress_; }

private:
    void report(const FileDropEvent& e) {
        if (listener_) listener_(e);
    }
    Listener listener_;
    bool in_progress_ = false;
    DropEffect last_ = DropEffect::none;
};

}  // namespace tolvane

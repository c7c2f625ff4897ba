// Remembers each window's size, position and state between runs: one file,
// read once at start-up and written once at exit; in between an in-memory
// cache follows the windows' moves, resizes and close requests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"

namespace tolvane {

// Sizes and positions in physical pixels.
struct SavedWindowState {
    std::uint32_t width = 0;  // inner (client-area) size
    std::uint32_t height = 0;
    std::int32_t x = 0;  // outer position (left/top of the frame)
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // x and y before the last recorded move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const SavedWindowState&) const = default;
    // All ten fields at their defaults: counts as no saved state.
    bool is_default() const { return *this == SavedWindowState{}; }
};

using RememberFlags = std::uint32_t;
inline constexpr RememberFlags REMEMBER_SIZE = 1;
inline constexpr RememberFlags REMEMBER_POSITION = 2;
inline constexpr RememberFlags REMEMBER_MAXIMIZED = 4;
inline constexpr RememberFlags REMEMBER_VISIBLE = 8;
inline constexpr RememberFlags REMEMBER_DECORATIONS = 16;
inline constexpr RememberFlags REMEMBER_FULLSCREEN = 32;
inline constexpr RememberFlags REMEMBER_ALL = 63;

inline constexpr const char* WINDOW_STATE_FILE_NAME = ".window-state.json";

using WindowStateMap = std::map<std::string, SavedWindowState>;

// The strict reader: one JSON object from label to entry (an object with the
// ten keys exactly once, or an array of the ten values in key order), with
// nothing else around it but JSON whitespace. Any break fails the whole text.
Result<WindowStateMap> parse_window_states(std::string_view text);

// The writer's exact layout: "{}" when empty, else one member per label,
// two-space indent, the ten keys in fixed order, no final line feed.
std::string serialize_window_states(const WindowStateMap& states);

// The user's config folder joined with the identifier.
Result<std::string> settings_folder(std::string_view identifier);

// The file holds a few hundred bytes per window. Anything far larger is not
// a file this program wrote, and reading it whole could take all memory.
inline constexpr std::size_t MAX_WINDOW_STATE_FILE_SIZE = std::size_t{1} << 20;

// Reads `<folder>/<file_name>`; a missing, unreadable or refused file is an
// error (the keeper then starts from an empty cache). Only a regular file of
// at most MAX_WINDOW_STATE_FILE_SIZE bytes is read: a FIFO, a device or a
// directory there (a symlink is followed) is refused without waiting on it.
Result<WindowStateMap> read_window_state_file(const std::string& folder, const std::string& file_name);

// Creates the folder (with parents), writes a temporary file beside the
// target, flushes it to disk and renames it over the target, so a crash
// mid-write keeps the old file. The temporary files that killed saves left
// behind ("<file_name>.saving-" and a 16-character random token, a regular
// file of this user with no other name, no longer locked by a running save)
// are removed first; nothing else in the folder is touched.
Result<void> save_window_state_file(const std::string& folder, const std::string& file_name,
                                    const WindowStateMap& states);

// Window-system limits applied to sizes read from the file before they are
// given to a window.
inline constexpr std::uint32_t MIN_WINDOW_DIMENSION = 1;
inline constexpr std::uint32_t MAX_WINDOW_DIMENSION = 32767;
// The same for positions (X11 carries them as 16-bit values).
inline constexpr std::int32_t MIN_WINDOW_COORDINATE = -32768;
inline constexpr std::int32_t MAX_WINDOW_COORDINATE = 32767;

// ---------------------------------------------------------------------------
// The keeper, against an abstract window so it runs without a display.

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

// The whole area of one monitor (not its work area).
struct MonitorArea {
    PhysicalPosition position;
    PhysicalSize size;
};

// Marks a restore in progress: moves and resizes seen meanwhile are the
// restore's own and are not recorded. Every keeper step runs on the main
// thread, so a count of holders is all it takes; a window backend whose
// events arrive after the restore returns keeps a hold until they passed.
class RestoringGuard {
public:
    class Hold {
    public:
        Hold() = default;
        explicit Hold(RestoringGuard* guard) : guard_(guard) { guard_->holders_.fetch_add(1); }
        Hold(Hold&& o) noexcept : guard_(std::exchange(o.guard_, nullptr)) {}
        Hold& operator=(Hold&& o) noexcept {
            if (this != &o) {
                reset();
                guard_ = std::exchange(o.guard_, nullptr);
            }
            return *this;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { reset(); }
        void reset() {
            if (guard_ != nullptr) guard_->holders_.fetch_sub(1);
            guard_ = nullptr;
        }

    private:
        RestoringGuard* guard_ = nullptr;
    };

    Hold take() { return Hold(this); }
    bool is_held() const { return holders_.load() > 0; }

private:
    std::atomic<int> holders_{0};
};

// What the keeper needs of a window; every query and command may fail.
class KeeperWindow {
public:
    virtual ~KeeperWindow() = default;
    virtual std::string label() const = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_fullscreen() = 0;
    virtual Result<bool> is_decorated() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<void> set_decorations(bool decorated) = 0;
    virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
    virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<std::vector<MonitorArea>> monitors() = 0;
    // Called at the end of a restore with the restore's hold on the guard.
    // A backend whose window reports the restore's effects later keeps it
    // until they have passed; the default lets go at once.
    virtual void keep_restoring_guard(RestoringGuard::Hold hold) { hold.reset(); }
};

struct WindowStateCache {
    std::mutex mutex;
    WindowStateMap entries;
};

// The keeper's objects, made once by load_window_states and shared by the
// restore, every window's listener and the exit save.
struct WindowStateKeeper {
    std::shared_ptr<WindowStateCache> window_state_cache;
    std::shared_ptr<RestoringGuard> restoring_guard;
    std::string file_name = WINDOW_STATE_FILE_NAME;
    RememberFlags flags = REMEMBER_ALL;
    // Resolved anew at the load and at the save.
    std::function<Result<std::string>()> resolve_folder;
};

// Reads the file into a fresh cache; any failure gives an empty cache and
// leaves the file alone.
WindowStateKeeper load_window_states(std::string identifier, std::string file_name = WINDOW_STATE_FILE_NAME,
                                     RememberFlags flags = REMEMBER_ALL);
WindowStateKeeper load_window_states(std::function<Result<std::string>()> resolve_folder,
                                     std::string file_name = WINDOW_STATE_FILE_NAME,
                                     RememberFlags flags = REMEMBER_ALL);

// Whether any corner of the w×h rectangle at (x, y) lies on a monitor. The
// sums wrap in 32 bits and compare as signed 32-bit values.
bool any_corner_on_monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           const std::vector<MonitorArea>& monitors);

// Applies the saved entry of the window's label, or captures the live
// window into a new entry when there is none (or only the default entry).
// Returns the first failing window operation; the steps after it are not run.
Result<void> apply_saved_window_state(WindowStateKeeper& keeper, KeeperWindow& window, RememberFlags flags);

// Right after a window is created: restore (failure ignored), then make sure
// the label has an entry. The caller then routes the window's events to
// track_window_state.
void window_created(WindowStateKeeper& keeper, KeeperWindow& window);

// Updates `entry` from the live window; fields written before a failing
// query keep their new values.
Result<void> capture_window_state(KeeperWindow& window, SavedWindowState& entry, RememberFlags flags);

struct WindowEvent {
    enum class Kind { Moved, Resized, CloseRequested, Other };
    Kind kind = Kind::Other;
    PhysicalPosition position;  // Moved: the new outer position
    PhysicalSize size;          // Resized: the new inner size

    static WindowEvent moved(std::int32_t x, std::int32_t y) { return {Kind::Moved, {x, y}, {}}; }
    static WindowEvent resized(std::uint32_t w, std::uint32_t h) { return {Kind::Resized, {}, {w, h}}; }
    static WindowEvent close_requested() { return {Kind::CloseRequested, {}, {}}; }
};

// The listener of one window's events. Never prevents a close.
void track_window_state(WindowStateKeeper& keeper, KeeperWindow& window, const WindowEvent& event,
                        RememberFlags flags);

// The exit save: captures every live window that has an entry, then writes
// the whole cache. The first failure stops the save and nothing is written.
Result<void> write_window_state_file(WindowStateKeeper& keeper,
                                     const std::vector<KeeperWindow*>& live_windows, RememberFlags flags);

}  // namespace tolvane

/*
 * Reads, writes and keeps the per-window state file. Parsing is a streaming reader that enforces
 * the file's exact shape, and serializing writes one fixed layout. Saving goes through a locked
 * temporary file, which is flushed and then renamed over the target. The keeper shares one
 * mutex-guarded cache: load_window_states fills it, window_created restores or captures each
 * window under a restoring hold, track_window_state follows moves, resizes and close requests, and
 * write_window_state_file captures the live windows again and saves the whole map.
 */
#include "window_state.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "own_files.hpp"

namespace tolvane {

namespace {

// Key order is the file's order, the array form's value order and the bit index in seen_; scalar()
// relies on indices 0-1 being sizes, 2-5 coordinates and 6-9 booleans.
constexpr std::array<std::string_view, 10> kKeys = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};
// Ten low bits set, 0x3FF; an object entry is stored only when seen_ equals this.
constexpr unsigned kAllKeys = (1u << kKeys.size()) - 1;

Error io_error(const std::string& what, int err) {
    return Error{"Io", what + ": " + std::strerror(err)};
}

// SAX handler holding the reader's rules. nlohmann's lexer already keeps to
// RFC 8259 (whitespace set, UTF-8, no leading zeros, no comments, nothing
// after the value in strict mode); this adds the file's shape and types.
// Values under unknown keys are skipped by counting depth, so their nesting
// is neither limited nor recursed into.
class StateReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Filled as each entry closes, and only worth reading after sax_parse returned true.
    WindowStateMap result;

    // Every scalar goes through scalar(). Null, floats and strings are typed Other, so they are
    // accepted as an unknown key's value but fail for any known key or array position.
    bool null() override { return scalar(Scalar::Other, 0, 0, false); }
    bool boolean(bool v) override { return scalar(Scalar::Bool, 0, 0, v); }
    bool number_integer(number_integer_t v) override { return scalar(Scalar::Signed, v, 0, false); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Scalar::Unsigned, 0, v, false); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::Other, 0, 0, false); }
    bool string(string_t&) override { return scalar(Scalar::Other, 0, 0, false); }
    // Returning false ends the parse with a false result.
    bool binary(binary_t&) override { return false; }

    // Containers go to open() and close() with a flag for arrays; a false from any handler makes
    // sax_parse fail.
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(false); }
    bool end_array() override { return close(true); }

    // At the top level a key is the window label, kept until its entry closes. Inside an entry
    // object an unknown key marks its value to be skipped, a known key records its index, and a
    // repeated known key fails. Keys inside skipped containers are ignored.
    bool key(string_t& k) override {
        if (skip_depth_ > 0) return true;
        if (where_ == Where::Top) {
            label_ = k;
            return true;
        }
        if (where_ != Where::EntryObject) return false;
        const auto it = std::find(kKeys.begin(), kKeys.end(), k);
        if (it == kKeys.end()) {
            field_ = kSkipValue;
            return true;
        }
        field_ = static_cast<int>(it - kKeys.begin());
        if ((seen_ & (1u << field_)) != 0) return false;  // given twice
        return true;
    }

    // Lexer errors arrive here; returning false ends the parse with a false result.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Start is before the outer object, Top is inside it between entries, EntryObject and
    // EntryArray are inside one entry, and Done is after the outer object closed.
    enum class Where { Start, Top, EntryObject, EntryArray, Done };
    enum class Scalar { Bool, Signed, Unsigned, Other };
    // The field_ value meaning that the next value belongs to an unknown key.
    static constexpr int kSkipValue = -1;

    Where where_ = Where::Start;
    std::string label_;
    SavedWindowState entry_;
    // Bit i is set once key i got a value in the current entry.
    unsigned seen_ = 0;
    int field_ = kSkipValue;
    // Next position in an array-form entry.
    std::size_t array_index_ = 0;
    // Depth inside containers under an unknown key; while it is non-zero every event is accepted
    // and dropped, so deep nesting costs only this counter.
    std::size_t skip_depth_ = 0;

    // An array at the very start fails, because the file must be an object. At Top a container
    // starts an entry. Inside an object entry only an unknown key's value may be a container, and
    // it starts skipping. Anywhere else a container fails.
    bool open(bool array) {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        switch (where_) {
            case Where::Start:
                if (array) return false;
                where_ = Where::Top;
                return true;
            case Where::Top:
                // Resetting here keeps the previous entry's values and seen bits out of this one.
                entry_ = SavedWindowState{};
                seen_ = 0;
                array_index_ = 0;
                where_ = array ? Where::EntryArray : Where::EntryObject;
                return true;
            case Where::EntryObject:
                if (field_ != kSkipValue) return false;  // a container for a known key
                skip_depth_ = 1;
                return true;
            default:
                return false;
        }
    }

    // While skipping, a close only unwinds one level; the container that began the skip brings the
    // depth back to zero. An object entry needs all ten keys and an array entry exactly ten values
    // before it is stored, and closing the outer object moves to Done.
    bool close(bool array) {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        switch (where_) {
            case Where::Top:
                where_ = Where::Done;
                return true;
            case Where::EntryObject:
                // For example, an entry missing "fullscreen" leaves seen_ at 0x1FF and fails.
                if (array || seen_ != kAllKeys) return false;
                break;
            case Where::EntryArray:
                // Fewer than ten values fail here; an eleventh value already failed in scalar().
                if (!array || array_index_ != kKeys.size()) return false;
                break;
            default:
                return false;
        }
        result.insert_or_assign(label_, entry_);  // a later duplicate label wins
        where_ = Where::Top;
        return true;
    }

    // Picks the target field from the pending key or from the array position, marks it seen, then
    // checks type and range by field group. Sizes take non-negative integers up to 2^32-1,
    // coordinates take any integer within int32, and flags take only booleans. A scalar outside an
    // entry fails.
    bool scalar(Scalar type, std::int64_t s, std::uint64_t u, bool b) {
        if (skip_depth_ > 0) return true;
        int field = 0;
        if (where_ == Where::EntryObject) {
            if (field_ == kSkipValue) return true;  // an unknown key's value
            field = field_;
            field_ = kSkipValue;
        } else if (where_ == Where::EntryArray) {
            if (array_index_ >= kKeys.size()) return false;
            field = static_cast<int>(array_index_++);
        } else {
            return false;
        }
        // The bit is set before the checks; a failing value aborts the whole parse, so the bit
        // then never matters.
        seen_ |= 1u << field;
        if (field <= 1) {
            std::uint64_t v = 0;
            // A non-negative literal comes as unsigned; a signed one that is not negative can only
            // be a minus zero, which is taken as 0. For example, -1 fails, and so does 800.0.
            if (type == Scalar::Unsigned) {
                v = u;
            } else if (type == Scalar::Signed && s >= 0) {
                v = static_cast<std::uint64_t>(s);  // "-0"
            } else {
                return false;
            }
            // For example, 4294967296 fails, while 4294967295 is taken and later clamped to 32767
            // by restore_entry.
            if (v > std::numeric_limits<std::uint32_t>::max()) return false;
            (field == 0 ? entry_.width : entry_.height) = static_cast<std::uint32_t>(v);
            return true;
        }
        if (field <= 5) {
            std::int64_t v = 0;
            if (type == Scalar::Signed) {
                v = s;
            } else if (type == Scalar::Unsigned && u <= static_cast<std::uint64_t>(INT64_MAX)) {
                v = static_cast<std::int64_t>(u);
            } else {
                return false;
            }
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                return false;
            // Indexed by field - 2, so keys 2 to 5 in kKeys order map to x, y, prev_x and prev_y.
            std::int32_t* targets[] = {&entry_.x, &entry_.y, &entry_.prev_x, &entry_.prev_y};
            *targets[field - 2] = static_cast<std::int32_t>(v);
            return true;
        }
        if (type != Scalar::Bool) return false;
        // Here field is 6 to 9: maximized, visible, decorated and fullscreen, in kKeys order.
        bool* flags[] = {&entry_.maximized, &entry_.visible, &entry_.decorated, &entry_.fullscreen};
        *flags[field - 6] = b;
        return true;
    }
};

void append_label(std::string& out, std::string_view label) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : label) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Brings a size into the window-system limits; for example, 0 becomes 1 and 40000 becomes 32767.
std::uint32_t clamp_dimension(std::uint32_t v) {
    return std::clamp(v, MIN_WINDOW_DIMENSION, MAX_WINDOW_DIMENSION);
}

// For example, -40000 becomes -32768 and 40000 becomes 32767.
std::int32_t clamp_coordinate(std::int32_t v) {
    return std::clamp(v, MIN_WINDOW_COORDINATE, MAX_WINDOW_COORDINATE);
}

}  // namespace

Result<WindowStateMap> parse_window_states(std::string_view text) {
    // nlohmann skips a byte-order mark on its own; the file must not have one.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return Error{"WindowState", "byte-order mark"};
    // nlohmann also ends the input at a NUL byte, which would let anything
    // after one through; JSON text never holds a raw NUL.
    if (text.find('\0') != std::string_view::npos) return Error{"WindowState", "NUL byte"};
    StateReader reader;
    // Strict mode (true) rejects anything after the value, and false leaves comments as errors.
    // The reader fails on any shape or type break, so a false result covers both lexer and shape
    // errors.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                   true, false))
        return Error{"WindowState", "not a window-state file"};
    // On failure nothing partial is returned, only the error.
    return std::move(reader.result);
}

// Writes one member per label in the map's sorted order, each as an object with the ten keys in
// kKeys order; for example, {"main": ...} becomes "{", then a line with two spaces and "main": {,
// then four-space key lines, then "  }" and "}".
std::string serialize_window_states(const WindowStateMap& states) {
    if (states.empty()) return "{}";
    std::string out;
    out.reserve(128);
    out += "{";
    bool first = true;
    for (const auto& [label, s] : states) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        append_label(out, label);
        out += ": {";
        // Built in kKeys order, because values[i] is written under kKeys[i].
        const std::string values[] = {std::to_string(s.width),
                                      std::to_string(s.height),
                                      std::to_string(s.x),
                                      std::to_string(s.y),
                                      std::to_string(s.prev_x),
                                      std::to_string(s.prev_y),
                                      s.maximized ? "true" : "false",
                                      s.visible ? "true" : "false",
                                      s.decorated ? "true" : "false",
                                      s.fullscreen ? "true" : "false"};
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            out += i == 0 ? "\n    \"" : ",\n    \"";
            out += kKeys[i];
            out += "\": ";
            out += values[i];
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

// An unknown or empty config folder fails, and so does an empty identifier or one that contains a
// slash; for example, base ~/.config and "app" give ~/.config/app.
Result<std::string> settings_folder(std::string_view identifier) {
    const char* base = g_get_user_config_dir();
    if (base == nullptr || base[0] == '\0' || identifier.empty() ||
        identifier.find('/') != std::string_view::npos)
        return Error{"Setup", "no settings folder"};
    return std::string(base) + "/" + std::string(identifier);
}

Result<WindowStateMap> read_window_state_file(const std::string& folder, const std::string& file_name) {
    const std::string path = folder + "/" + file_name;
    // A FIFO would hold start-up in open() until some writer came, and a
    // device such as /dev/zero never ends: only a regular file is opened,
    // and O_NONBLOCK keeps the open itself from waiting should the path be
    // swapped for a FIFO in between; the type is checked again on what was
    // opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return io_error(path, errno);
    if (!S_ISREG(st.st_mode)) return Error{"WindowState", path + ": not a regular file"};
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return io_error(path, errno);
    // Every failure after the open goes through refuse, so the descriptor is closed.
    const auto refuse = [fd](Error e) -> Result<WindowStateMap> {
        ::close(fd);
        return e;
    };
    // This fstat checks what was actually opened. stat follows symlinks, so a link to a regular
    // file passes both checks.
    if (::fstat(fd, &st) != 0) return refuse(io_error(path, errno));
    if (!S_ISREG(st.st_mode)) return refuse(Error{"WindowState", path + ": not a regular file"});
    const Error too_large{"WindowState", path + ": larger than a window-state file can be"};
    // A size over 1 MiB fails before any read; for example, a 2 MiB file is refused without
    // reading a byte.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > MAX_WINDOW_STATE_FILE_SIZE)
        return refuse(too_large);
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(io_error(path, errno));
        if (n == 0) break;
        // The file may have grown since fstat.
        if (text.size() + static_cast<std::size_t>(n) > MAX_WINDOW_STATE_FILE_SIZE) return refuse(too_large);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A file that is read in full but fails parsing is still an error, so the keeper starts empty.
    return parse_window_states(text);
}

namespace {

// A save writes "<file_name>.saving-<token>": a name nobody gives a file of
// their own, so none is taken for one of ours.
constexpr std::string_view kSavingMark = ".saving-";

// True only for file_name, then ".saving-", then a non-empty rest that is_file_token accepts; for
// example, ".window-state.json.saving-" on its own fails the length test.
bool is_temporary_name(std::string_view name, std::string_view file_name) {
    return name.size() > file_name.size() + kSavingMark.size() &&
           name.substr(0, file_name.size()) == file_name &&
           name.substr(file_name.size(), kSavingMark.size()) == kSavingMark &&
           is_file_token(name.substr(file_name.size() + kSavingMark.size()));
}

// A save killed between creating its temporary file and the rename leaves
// that file behind. Every save holds the lock of its temporary file from the
// creation to the rename, so one of ours that nobody holds belongs to no
// running save and is removed.
void remove_abandoned_temporaries(const std::string& folder, const std::string& file_name) {
    // A folder that cannot be opened skips cleanup, and the save goes on.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    // dir_fd lets the open and the unlink name the entry relative to the same opened directory.
    const int dir_fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!is_temporary_name(e->d_name, file_name)) continue;
        // A negative descriptor skips the entry, so only names that open_abandoned_file hands over
        // are unlinked; the descriptor is closed only after the unlink.
        const int fd = open_abandoned_file(dir_fd, e->d_name);
        if (fd < 0) continue;
        (void)::unlinkat(dir_fd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// A new temporary file beside the target, locked for the whole save.
int create_locked_temporary(std::string& temp, const std::string& target) {
    // Up to four tokens are tried. Only EEXIST or EAGAIN from create_locked_file leads to another
    // try; any other result returns at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto token = draw_file_token();
        if (!token) {
            // errno is set so that the caller's io_error has a reason to show.
            errno = EIO;
            return -1;
        }
        // temp keeps the last name tried, so the caller can name it in its error.
        temp = target + std::string(kSavingMark) + *token;
        const int fd = create_locked_file(temp, O_WRONLY);
        if (fd >= 0 || (errno != EEXIST && errno != EAGAIN)) return fd;
    }
    // After four collisions, EAGAIN is reported.
    errno = EAGAIN;
    return -1;
}

}  // namespace

// Steps in order: make the folder with mode 0700, remove abandoned temporaries, serialize, create
// a locked temporary, write and fsync, close, rename over the target, then fsync the folder. Each
// failure up to the rename removes the temporary.
Result<void> save_window_state_file(const std::string& folder, const std::string& file_name,
                                    const WindowStateMap& states) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return io_error(folder, errno);
    remove_abandoned_temporaries(folder, file_name);
    const std::string text = serialize_window_states(states);
    const std::string target = folder + "/" + file_name;
    std::string temp;
    const int fd = create_locked_temporary(temp, target);
    // When no token was drawn, temp is empty and the error names the target.
    if (fd < 0) return io_error(temp.empty() ? target : temp, errno);
    // The lock lives as long as any descriptor of the open file: this one
    // keeps it from the close, whose error still counts, to the rename.
    const int lock_fd = ::dup(fd);
    // A failed dup counts as a failed write, since without it the lock could not outlive the
    // close.
    const bool written = lock_fd >= 0 && write_all(fd, text) && ::fsync(fd) == 0;
    // Saved now, because close below may overwrite errno.
    const int err = errno;
    // Removes the temporary, then closes the kept descriptor, which lets go of its lock.
    const auto give_up = [&](int e) -> Result<void> {
        ::unlink(temp.c_str());
        if (lock_fd >= 0) ::close(lock_fd);
        return io_error(temp, e);
    };
    // close runs even after a failed write. A close error is reported when the write succeeded;
    // otherwise the write's errno is reported.
    if (::close(fd) != 0 || !written) return give_up(written ? errno : err);
    // rename replaces the target in one step within the folder, so a reader sees either the old
    // file or the new one.
    if (::rename(temp.c_str(), target.c_str()) != 0) return give_up(errno);
    ::close(lock_fd);
    // Makes the rename itself durable; a failure here leaves a valid file.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return success();
}

// ---------------------------------------------------------------------------

WindowStateKeeper load_window_states(std::function<Result<std::string>()> resolve_folder,
                                     std::string file_name, RememberFlags flags) {
    // The cache and guard are shared pointers, so every copy of the keeper refers to the same
    // cache and guard.
    WindowStateKeeper keeper;
    keeper.window_state_cache = std::make_shared<WindowStateCache>();
    keeper.restoring_guard = std::make_shared<RestoringGuard>();
    keeper.file_name = std::move(file_name);
    keeper.flags = flags;
    keeper.resolve_folder = std::move(resolve_folder);
    // No resolver, an unresolved folder or a failed read all leave the entries empty, and their
    // errors are dropped.
    if (keeper.resolve_folder) {
        if (auto folder = keeper.resolve_folder()) {
            if (auto states = read_window_state_file(*folder, keeper.file_name))
                keeper.window_state_cache->entries = std::move(*states);
        }
    }
    return keeper;
}

WindowStateKeeper load_window_states(std::string identifier, std::string file_name, RememberFlags flags) {
    // The identifier is moved into the resolver, so the folder is worked out again at the save.
    return load_window_states([id = std::move(identifier)] { return settings_folder(id); },
                              std::move(file_name), flags);
}

// For example, a 100x100 window at (-50, -50) and one monitor at (0, 0) sized 1920x1080: the
// corner (50, 50) lies inside, so the result is true. Right and bottom edges are exclusive, so the
// corner (1920, 0) is off that monitor.
bool any_corner_on_monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           const std::vector<MonitorArea>& monitors) {
    // Unsigned sums wrap by definition; the conversion back is modulo 2^32.
    const auto wrap = [](std::int32_t a, std::uint32_t b) {
        // For example, x = 2147483600 plus width 100 wraps to -2147483596, so the right corners
        // land far left.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
    };
    const PhysicalPosition corners[] = {
        {x, y}, {wrap(x, width), y}, {x, wrap(y, height)}, {wrap(x, width), wrap(y, height)}};
    for (const auto& m : monitors) {
        const std::int32_t right = wrap(m.position.x, m.size.width);
        const std::int32_t bottom = wrap(m.position.y, m.size.height);
        for (const auto& c : corners) {
            if (m.position.x <= c.x && c.x < right && m.position.y <= c.y && c.y < bottom) return true;
        }
    }
    return false;
}

namespace {

// Applies fields in a fixed order: decorations, position, size, maximize, fullscreen, then show
// and focus. Maximizing and fullscreen therefore come after the normal geometry, and showing comes
// last. The first failure returns, and the steps after it are skipped.
Result<void> restore_entry(KeeperWindow& window, const SavedWindowState& s, RememberFlags flags) {
    if (flags & REMEMBER_DECORATIONS) {
        if (auto r = window.set_decorations(s.decorated); !r) return r;
    }
    if (flags & REMEMBER_POSITION) {
        auto monitors = window.monitors();
        if (!monitors) return monitors.error();
        // When the saved rectangle touches no monitor, no position is set.
        if (any_corner_on_monitor(s.x, s.y, s.width, s.height, *monitors)) {
            // A maximized entry is placed at prev_x and prev_y, the position before the last
            // recorded move, rather than at x and y.
            const PhysicalPosition at =
                s.maximized ? PhysicalPosition{s.prev_x, s.prev_y} : PhysicalPosition{s.x, s.y};
            // Values beyond the window system's limits are clamped, which can
            // carry a window whose corner was on a monitor entirely off them
            // (a huge width reaching back on screen from far left): what is
            // placed must pass the same test, or the position is not applied.
            const PhysicalPosition placed{clamp_coordinate(at.x), clamp_coordinate(at.y)};
            const std::uint32_t width = clamp_dimension(s.width);
            const std::uint32_t height = clamp_dimension(s.height);
            // For example, x = -40000 clamps to -32768, so clamped is true and the clamped
            // rectangle must pass the corner test again.
            const bool clamped = placed != at || width != s.width || height != s.height;
            if (!clamped || any_corner_on_monitor(placed.x, placed.y, width, height, *monitors)) {
                if (auto r = window.set_outer_position(placed); !r) return r;
            }
        }
    }
    if (flags & REMEMBER_SIZE) {
        // A hand-edited or foreign file may hold sizes no window can take.
        const PhysicalSize size{clamp_dimension(s.width), clamp_dimension(s.height)};
        if (auto r = window.set_inner_size(size); !r) return r;
    }
    // Only maximizing is applied; a false maximized does not unmaximize the window.
    if ((flags & REMEMBER_MAXIMIZED) && s.maximized) {
        if (auto r = window.maximize(); !r) return r;
    }
    if (flags & REMEMBER_FULLSCREEN) {
        if (auto r = window.set_fullscreen(s.fullscreen); !r) return r;
    }
    // A hidden entry does not hide the window; it is just not shown.
    if ((flags & REMEMBER_VISIBLE) && s.visible) {
        if (auto r = window.show(); !r) return r;
        if (auto r = window.set_focus(); !r) return r;
    }
    return success();
}

// Fields whose flag is off keep the SavedWindowState defaults. The first failing query returns its
// error, and nothing is stored.
Result<SavedWindowState> capture_new_entry(KeeperWindow& window, RememberFlags flags) {
    SavedWindowState e;
    if (flags & REMEMBER_SIZE) {
        auto size = window.inner_size();
        if (!size) return size.error();
        e.width = size->width;
        e.height = size->height;
    }
    if (flags & REMEMBER_POSITION) {
        auto position = window.outer_position();
        if (!position) return position.error();
        e.x = position->x;
        e.y = position->y;
    }
    // Pairs each flag with the field it fills and the query that reads it, so one loop covers the
    // four booleans.
    const std::pair<RememberFlags, std::pair<bool*, Result<bool> (KeeperWindow::*)()>> flags_of[] = {
        {REMEMBER_MAXIMIZED, {&e.maximized, &KeeperWindow::is_maximized}},
        {REMEMBER_VISIBLE, {&e.visible, &KeeperWindow::is_visible}},
        {REMEMBER_DECORATIONS, {&e.decorated, &KeeperWindow::is_decorated}},
        {REMEMBER_FULLSCREEN, {&e.fullscreen, &KeeperWindow::is_fullscreen}},
    };
    for (const auto& [flag, field] : flags_of) {
        if ((flags & flag) == 0) continue;
        auto value = (window.*field.second)();
        if (!value) return value.error();
        *field.first = *value;
    }
    return e;
}

// A failed query counts as false; for example, a failing is_minimized still lets a move be
// recorded.
bool true_or_false_on_failure(Result<bool> r) {
    return r.ok() && *r;
}

}  // namespace

// The hold is taken before any change, so track_window_state ignores the moves and resizes the
// restore causes. The cache mutex covers the lookup, the restore and the insert together. An entry
// equal to the defaults counts as none and is captured afresh.
Result<void> apply_saved_window_state(WindowStateKeeper& keeper, KeeperWindow& window, RememberFlags flags) {
    RestoringGuard::Hold hold = keeper.restoring_guard->take();
    Result<void> result = success();
    {
        std::lock_guard lock(keeper.window_state_cache->mutex);
        auto& entries = keeper.window_state_cache->entries;
        const std::string label = window.label();
        const auto it = entries.find(label);
        if (it != entries.end() && !it->second.is_default()) {
            result = restore_entry(window, it->second, flags);
        } else if (auto captured = capture_new_entry(window, flags); !captured) {
            result = captured.error();
        } else {
            // Only a successful capture is stored, and it holds the live window's current state.
            entries.insert_or_assign(label, *captured);
            // A newly captured window is shown and focused when visibility is remembered, whatever
            // is_visible reported.
            if (flags & REMEMBER_VISIBLE) {
                result = window.show();
                if (result) result = window.set_focus();
            }
        }
    }
    // The hold is handed over after the lock is released; the default backend lets go of it at
    // once.
    window.keep_restoring_guard(std::move(hold));
    return result;
}

// Failures of the restore or capture are dropped here.
void window_created(WindowStateKeeper& keeper, KeeperWindow& window) {
    ignore_failure(apply_saved_window_state(keeper, window, keeper.flags));
    // The lock is taken again after apply released it. try_emplace adds a default entry only when
    // none exists, for example after a failed capture, so later events and the exit save find the
    // label; an existing entry is kept.
    std::lock_guard lock(keeper.window_state_cache->mutex);
    keeper.window_state_cache->entries.try_emplace(window.label());
}

// Maximized and minimized are read first, because size and position are taken only from a normal
// window. A maximized or minimized window therefore keeps its last normal geometry in the entry.
// Fields written before a failing query keep their new values.
Result<void> capture_window_state(KeeperWindow& window, SavedWindowState& entry, RememberFlags flags) {
    bool maximized = false;
    bool minimized = false;
    if (flags & (REMEMBER_SIZE | REMEMBER_POSITION | REMEMBER_MAXIMIZED)) {
        auto r = window.is_maximized();
        if (!r) return r.error();
        maximized = *r;
    }
    if (flags & (REMEMBER_SIZE | REMEMBER_POSITION)) {
        auto r = window.is_minimized();
        if (!r) return r.error();
        minimized = *r;
    }
    if (flags & REMEMBER_MAXIMIZED) entry.maximized = maximized;
    const std::pair<RememberFlags, std::pair<bool*, Result<bool> (KeeperWindow::*)()>> flags_of[] = {
        {REMEMBER_FULLSCREEN, {&entry.fullscreen, &KeeperWindow::is_fullscreen}},
        {REMEMBER_DECORATIONS, {&entry.decorated, &KeeperWindow::is_decorated}},
        {REMEMBER_VISIBLE, {&entry.visible, &KeeperWindow::is_visible}},
    };
    for (const auto& [flag, field] : flags_of) {
        if ((flags & flag) == 0) continue;
        auto value = (window.*field.second)();
        if (!value) return value.error();
        *field.first = *value;
    }
    const bool normal = !maximized && !minimized;
    if ((flags & REMEMBER_SIZE) && normal) {
        auto size = window.inner_size();
        if (!size) return size.error();
        // A zero width or height keeps the previous size; for example, a reported 0x0 leaves
        // 800x600 in place.
        if (size->width > 0 && size->height > 0) {
            entry.width = size->width;
            entry.height = size->height;
        }
    }
    if ((flags & REMEMBER_POSITION) && normal) {
        auto position = window.outer_position();
        if (!position) return position.error();
        entry.x = position->x;
        entry.y = position->y;
    }
    return success();
}

// Moved copies x and y into prev_x and prev_y before storing the new position. Resized stores the
// new size only for a window that is neither maximized nor minimized. CloseRequested captures the
// full state. Moves and resizes during a held restore are dropped, and a label without an entry is
// ignored.
void track_window_state(WindowStateKeeper& keeper, KeeperWindow& window, const WindowEvent& event,
                        RememberFlags flags) {
    auto& cache = *keeper.window_state_cache;
    switch (event.kind) {
        case WindowEvent::Kind::Moved: {
            if ((flags & REMEMBER_POSITION) == 0 || keeper.restoring_guard->is_held()) return;
            // The position of a minimized window is not recorded.
            if (true_or_false_on_failure(window.is_minimized())) return;
            std::lock_guard lock(cache.mutex);
            const auto it = cache.entries.find(window.label());
            if (it == cache.entries.end()) return;
            it->second.prev_x = it->second.x;
            it->second.prev_y = it->second.y;
            it->second.x = event.position.x;
            it->second.y = event.position.y;
            return;
        }
        case WindowEvent::Kind::Resized: {
            if ((flags & REMEMBER_SIZE) == 0 || keeper.restoring_guard->is_held()) return;
            // Failed queries count as false, so the resize is still recorded.
            const bool maximized = true_or_false_on_failure(window.is_maximized());
            const bool minimized = true_or_false_on_failure(window.is_minimized());
            if (maximized || minimized) return;
            std::lock_guard lock(cache.mutex);
            const auto it = cache.entries.find(window.label());
            if (it == cache.entries.end()) return;
            it->second.width = event.size.width;
            it->second.height = event.size.height;
            return;
        }
        case WindowEvent::Kind::CloseRequested: {
            std::lock_guard lock(cache.mutex);
            const auto it = cache.entries.find(window.label());
            if (it != cache.entries.end()) ignore_failure(capture_window_state(window, it->second, flags));
            return;
        }
        case WindowEvent::Kind::Other:
            return;
    }
}

// The folder is resolved before the lock is taken. Each live window that has an entry is captured
// under the lock, then the whole map is saved, including the entries of windows that are no longer
// live.
Result<void> write_window_state_file(WindowStateKeeper& keeper,
                                     const std::vector<KeeperWindow*>& live_windows, RememberFlags flags) {
    if (!keeper.resolve_folder) return Error{"Setup", "no settings folder"};
    auto folder = keeper.resolve_folder();
    if (!folder) return folder.error();
    std::lock_guard lock(keeper.window_state_cache->mutex);
    auto& entries = keeper.window_state_cache->entries;
    for (KeeperWindow* window : live_windows) {
        // Null pointers are skipped, and so are windows without an entry, below.
        if (window == nullptr) continue;
        const auto it = entries.find(window->label());
        if (it == entries.end()) continue;
        // A failing capture returns before save_window_state_file runs, so the file on disk is
        // left as it was.
        if (auto r = capture_window_state(*window, it->second, flags); !r) return r;
    }
    // The lock is held through the save, so no event changes the entries while they are
    // serialized.
    return save_window_state_file(*folder, keeper.file_name, entries);
}

}  // namespace tolvane

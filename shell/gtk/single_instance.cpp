/*
 * Decides at start-up whether this process is the first instance for an identifier by taking an
 * exclusive, non-blocking flock on a file in the runtime folder. The first instance keeps that
 * lock and listens on a Unix socket beside it. A later start connects, sends an optional
 * startup-id frame and a payload frame, waits for one 4-byte answer per frame and exits. On the
 * receiving side, State owns the lock, the listening socket, one Connection per peer keyed by fd,
 * and their GLib sources. on_accept creates connections, on_ready reads into the frame reader,
 * handle_frames runs the callback and queues answers, flush writes them and drop frees a
 * connection.
 */
#include "single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

#include "instance_frames.hpp"
#include "instance_payload.hpp"

namespace tolvane {

namespace {

// A later start gets 40 tries 25 ms apart, about one second, to connect. This covers the gap where
// the first instance already holds the lock but is not yet listening.
constexpr int kConnectTries = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(25);
constexpr auto kAnswerDeadline = std::chrono::seconds(10);
constexpr guint kConnectionDeadlineSeconds = 10;
// Peers beyond this many open connections are closed at once in on_accept, without an answer.
constexpr std::size_t kMaxConnections = 32;
// Limits the bytes one readiness callback takes from a peer. The fd watch fires again while data
// is left, so a single sender cannot hold the main loop.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Resets fd to -1 so a second call does nothing; release() and the connect retry loop rely on
// that.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// SO_PEERCRED reports the uid of the process at the other end. If getsockopt fails, the peer is
// treated as foreign.
bool peer_is_same_user(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

// The path and its terminating NUL must fit in sun_path. A path whose length equals sizeof
// sun_path is refused rather than cut short.
bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Tries the explicit option first, then XDG_RUNTIME_DIR only when it is an absolute path, then
// GLib's user runtime dir.
std::string runtime_folder(const InstanceGuardOptions& options) {
    if (!options.runtime_dir.empty()) return options.runtime_dir;
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    if (env != nullptr && env[0] == '/') return env;
    return g_get_user_runtime_dir();
}

// Each argument in /proc/self/cmdline ends with a NUL, so "app\0--x\0" splits into {"app", "--x"};
// the final NUL makes start reach the size and ends the loop. An unreadable file gives an empty
// vector.
std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// Keeps the hand-over within the receiver's cap by dropping whole arguments
// from the end; the window still comes to the front, and the arguments are
// not used by the receiver anyway.
std::string bounded_payload(const std::string& folder, std::vector<std::string> args) {
    // Re-encodes after each dropped argument. If even an empty list is over the cap, for example
    // because the folder is very long, an empty payload is returned and still sent as a frame.
    for (;;) {
        std::string payload = encode_instance_payload(folder, args);
        if (payload.size() <= MAX_INSTANCE_FRAME) return payload;
        if (args.empty()) return {};
        args.pop_back();
    }
}

// ---------------------------------------------------------------------------
// Later start.

using Clock = std::chrono::steady_clock;

// The socket is non-blocking. On EAGAIN it polls for writability for what is left of the deadline,
// and a send returning 0 counts as failure. MSG_NOSIGNAL turns a closed receiver into an error
// instead of SIGPIPE.
bool send_all(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Only the number of answer bytes is checked, not their value. Each recv asks for at most 64 bytes
// and never more than are still expected. A poll timing out (ready == 0) ends the wait with false.
bool receive_exact(int fd, std::size_t count, Clock::time_point deadline) {
    char buffer[64];
    std::size_t got = 0;
    while (got < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got), MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return false;
        }
    }
    return true;
}

// std::exit, unlike _exit, still runs atexit handlers and static destructors after the caller's
// clean-up.
[[noreturn]] void end_later_start(const std::function<void()>& cleanup_before_exit) {
    if (cleanup_before_exit) cleanup_before_exit();
    std::exit(0);
}

// Never returns. Connecting, the uid check, sending and waiting may each fail, and every path ends
// in end_later_start.
[[noreturn]] void forward_to_first_instance(const std::string& socket_path,
                                            const InstanceGuardOptions& options,
                                            const std::function<void()>& cleanup_before_exit) {
    sockaddr_un addr{};
    int fd = -1;
    if (fill_address(socket_path, addr)) {
        for (int attempt = 0; attempt < kConnectTries; ++attempt) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
            close_fd(fd);
            std::this_thread::sleep_for(kConnectPause);
        }
    }
    // Covers a path too long for sockaddr_un, no listener after all tries, and a listener owned by
    // another uid. In each case nothing is sent.
    if (fd < 0 || !peer_is_same_user(fd)) {
        close_fd(fd);
        end_later_start(cleanup_before_exit);
    }

    // One deadline covers both sending and waiting, so the hand-over lasts at most 10 s after
    // connecting.
    const auto deadline = Clock::now() + kAnswerDeadline;
    std::string startup_id;
    if (options.startup_id) {
        startup_id = *options.startup_id;
    } else if (const char* env = std::getenv("DESKTOP_STARTUP_ID")) {
        startup_id = env;
    }
    startup_id = sanitize_utf8(startup_id);
    // An id too big for one frame is left out rather than sent, since the receiver would close the
    // connection on it.
    if (startup_id.size() > MAX_INSTANCE_FRAME) startup_id.clear();

    std::string frames;
    // One answer for the payload frame plus one for a startup-id frame. At 4 bytes each, that is 4
    // or 8 bytes to await.
    std::size_t expected_answers = 1;
    if (!startup_id.empty()) {
        frames += encode_instance_frame(STARTUP_ID_MESSAGE_ID, startup_id);
        ++expected_answers;
    }
    frames += encode_instance_frame(
        INSTANCE_MESSAGE_ID, bounded_payload(current_working_folder(),
                                             options.arguments ? *options.arguments : own_command_line()));
    // Success, failure and time-out all end the same way.
    if (send_all(fd, frames, deadline)) (void)receive_exact(fd, 4 * expected_answers, deadline);
    close_fd(fd);
    end_later_start(cleanup_before_exit);
}

}  // namespace

// ---------------------------------------------------------------------------
// First instance.

struct Connection {
    // owner lets the static GLib callbacks reach the State. watch and timer hold source ids, or 0
    // when none is active. writing says which direction the current watch serves.
    InstanceGuard::State* owner = nullptr;
    int fd = -1;
    guint watch = 0;
    guint timer = 0;
    bool writing = false;
    InstanceFrameReader in;
    std::string out;
    // Holds a startup id until the next payload frame on this connection consumes it.
    std::string startup_id;
};

struct InstanceGuard::State {
    int lock_fd = -1;
    int listen_fd = -1;
    guint accept_watch = 0;
    std::string socket_path;
    InstanceCallback callback;
    // The map owns each Connection. drop() erases the entry, so any Connection* held past a drop
    // is dangling.
    std::map<int, std::unique_ptr<Connection>> connections;
    // Lets a handler notice that the callback released the guard under it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~State() { release(); }

    // Every step checks and resets its own state, so repeated calls do nothing more. Replacing
    // alive destroys the old shared_ptr, which expires the weak copy handle_frames holds while the
    // State itself lives on.
    void release() {
        if (accept_watch != 0) g_source_remove(accept_watch);
        accept_watch = 0;
        while (!connections.empty()) drop(connections.begin()->second.get());
        if (listen_fd >= 0) {
            close_fd(listen_fd);
            ::unlink(socket_path.c_str());
        }
        // Only now may a newer instance take over; it binds its own socket.
        if (lock_fd >= 0) {
            ::flock(lock_fd, LOCK_UN);
            close_fd(lock_fd);
        }
        *alive = false;
        alive = std::make_shared<bool>(true);
    }

    // Removes both sources before freeing so no callback later runs with the freed Connection.
    // Callers whose own source is dispatching set its id to 0 first.
    void drop(Connection* c) {
        if (c->watch != 0) g_source_remove(c->watch);
        if (c->timer != 0) g_source_remove(c->timer);
        const int fd = c->fd;
        ::close(fd);
        connections.erase(fd);  // destroys c
    }

    void watch(Connection* c, bool for_writing);
    static gboolean on_accept(gint fd, GIOCondition, gpointer data);
    static gboolean on_ready(gint fd, GIOCondition condition, gpointer data);
    static gboolean on_deadline(gpointer data);
    // False when the connection was dropped (or the guard released).
    bool handle_frames(Connection* c);
    bool flush(Connection* c);
};

// Replaces any current watch. HUP and ERR are always watched so a closed peer wakes the connection
// in either mode.
void InstanceGuard::State::watch(Connection* c, bool for_writing) {
    if (c->watch != 0) g_source_remove(c->watch);
    c->writing = for_writing;
    const auto condition =
        static_cast<GIOCondition>((for_writing ? G_IO_OUT : G_IO_IN) | G_IO_HUP | G_IO_ERR);
    c->watch = g_unix_fd_add(c->fd, condition, &State::on_ready, c);
}

// Accepts in a loop until EAGAIN, draining every pending connection in one wake-up of the
// non-blocking listening socket.
gboolean InstanceGuard::State::on_accept(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    for (;;) {
        const int peer = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return G_SOURCE_CONTINUE;  // EAGAIN, or a transient shortage of fds
        }
        // Any process of another user that reaches the socket is refused.
        if (!peer_is_same_user(peer) || self->connections.size() >= kMaxConnections) {
            ::close(peer);
            continue;
        }
        // The connection enters the map before its timer and watch start, so drop() can find it.
        // Its 10 s limit counts from acceptance, however active the peer is.
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->owner = self;
        c->fd = peer;
        self->connections.emplace(peer, std::move(connection));
        c->timer = g_timeout_add_seconds(kConnectionDeadlineSeconds, &State::on_deadline, c);
        self->watch(c, false);
    }
}

gboolean InstanceGuard::State::on_deadline(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    // Zeroed so drop() does not remove the source now dispatching, which ends itself by returning
    // REMOVE.
    c->timer = 0;  // this source ends by returning REMOVE
    c->owner->drop(c);
    return G_SOURCE_REMOVE;
}

gboolean InstanceGuard::State::on_ready(gint, GIOCondition condition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    State* self = c->owner;
    if (c->writing) {
        // false means the connection was dropped and c is freed; only returning is left.
        if (!self->flush(c)) return G_SOURCE_REMOVE;
        if (c->out.empty()) {
            // Back to reading once the answers are out. watch() already added a new source, so
            // this one ends.
            self->watch(c, false);  // replaces this source
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
    // HUP or ERR without data leaves nothing to read. The watch id is cleared because this source
    // ends by returning REMOVE.
    if ((condition & G_IO_IN) == 0) {
        c->watch = 0;
        self->drop(c);
        return G_SOURCE_REMOVE;
    }
    char buffer[4096];
    std::size_t taken = 0;
    while (taken < kReadChunk) {
        const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c->in.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // End of stream or an error: frames already complete are still
        // handled and answered as far as the socket takes the answers.
        if (self->handle_frames(c) && self->flush(c)) self->drop(c);
        return G_SOURCE_REMOVE;
    }
    // Reached after EAGAIN or after taking kReadChunk bytes.
    if (!self->handle_frames(c)) return G_SOURCE_REMOVE;
    if (!c->out.empty()) {
        if (!self->flush(c)) return G_SOURCE_REMOVE;
        if (!c->out.empty()) {
            // Reading pauses until out drains, so a peer that does not read its answers cannot
            // make them pile up.
            self->watch(c, true);  // stop reading until the answers are out
            return G_SOURCE_REMOVE;
        }
    }
    return G_SOURCE_CONTINUE;
}

// Returns true while the connection exists, even if output is left. It returns false only after
// drop(c).
bool InstanceGuard::State::flush(Connection* c) {
    while (!c->out.empty()) {
        const ssize_t n = ::send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        drop(c);
        return false;
    }
    return true;
}

// Every complete frame is answered, including startup-id frames, unknown ids and payloads when no
// callback is set. std::exchange clears the startup id, so a payload without a preceding id frame
// gets an empty one.
bool InstanceGuard::State::handle_frames(Connection* c) {
    InstanceFrame frame;
    for (;;) {
        const InstanceFrameReader::Next next = c->in.next(frame);
        if (next == InstanceFrameReader::Next::need_more) return true;
        if (next == InstanceFrameReader::Next::oversized) {
            drop(c);
            return false;
        }
        if (frame.id == STARTUP_ID_MESSAGE_ID) {
            c->startup_id = sanitize_utf8(frame.data);
        } else if (auto payload = decode_instance_payload(frame.id, frame.data)) {
            std::string startup_id = std::exchange(c->startup_id, {});
            if (callback) {
                const std::weak_ptr<bool> still_alive = alive;
                try {
                    callback(std::move(payload->arguments), std::move(payload->working_folder),
                             std::move(startup_id));
                } catch (...) {
                    // A failing hand-over must not take the instance down.
                }
                // The callback may release the guard, which expires still_alive and frees every
                // connection, or may leave only this connection dropped. In either case c must not
                // be touched again.
                if (still_alive.expired() || connections.count(c->fd) == 0) return false;
            }
        }
        append_u32_le(c->out, INSTANCE_FRAME_ANSWER);
    }
}

InstanceGuard::InstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, because unique_ptr needs the full type to destroy it.
InstanceGuard::InstanceGuard(InstanceGuard&&) noexcept = default;
InstanceGuard& InstanceGuard::operator=(InstanceGuard&&) noexcept = default;
InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::holds_lock() const {
    return state_ && state_->lock_fd >= 0;
}
bool InstanceGuard::receiving() const {
    return state_ && state_->listen_fd >= 0;
}

namespace {

// Clears the socket path for binding. A socket file, or anything else that
// is not a directory, goes; so does an empty directory left at the path.
// A directory that still holds something is somebody's and stays: binding
// then fails and this instance runs on without a receiver.
void clear_socket_path(const std::string& path) {
    // On Linux, unlink on a directory fails with EISDIR, and POSIX also allows EPERM. rmdir then
    // removes the directory only if it is empty, and its failure is ignored.
    if (::unlink(path.c_str()) != 0 && (errno == EISDIR || errno == EPERM)) (void)::rmdir(path.c_str());
}

}  // namespace

InstanceGuard acquire_instance_guard(const InstanceGuardOptions& options, InstanceCallback on_handover,
                                     std::function<void()> cleanup_before_exit) {
    const std::string folder = runtime_folder(options);
    // With identifier "app" and folder "/run/user/1000", the lock is "/run/user/1000/app-sim" and
    // the socket is "/run/user/1000/app-sic".
    const std::string lock_path = folder + "/" + options.identifier + "-sim";
    const std::string socket_path = folder + "/" + options.identifier + "-sic";
    (void)g_mkdir_with_parents(folder.c_str(), 0700);

    auto state = std::make_unique<InstanceGuard::State>();
    state->socket_path = socket_path;
    state->callback = std::move(on_handover);

    // O_CLOEXEC keeps the lock from living on in launched children.
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd >= 0) {
        int rc;
        do {
            // LOCK_NB never waits. EWOULDBLOCK means another process holds the lock, and only that
            // case forwards.
            rc = ::flock(lock_fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const bool taken = errno == EWOULDBLOCK;
            ::close(lock_fd);
            lock_fd = -1;
            // Does not return.
            if (taken) forward_to_first_instance(socket_path, options, cleanup_before_exit);
        }
    }
    // Without the lock (open or flock failed for another reason) the process
    // still runs as a first instance; it then must not remove a socket that
    // may be a live instance's.
    state->lock_fd = lock_fd;

    sockaddr_un addr{};
    if (fill_address(socket_path, addr)) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0) {
            // A crashed instance leaves its socket file behind; holding the
            // lock proves nobody listens on it any more.
            if (lock_fd >= 0) clear_socket_path(socket_path);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
                (void)::chmod(socket_path.c_str(), 0600);
                if (::listen(fd, SOMAXCONN) == 0) {
                    state->listen_fd = fd;
                    // state.get() stays valid after the unique_ptr moves into the guard, because
                    // only the pointer moves, not the State.
                    state->accept_watch =
                        g_unix_fd_add(fd, G_IO_IN, &InstanceGuard::State::on_accept, state.get());
                } else {
                    ::unlink(socket_path.c_str());
                }
            }
            // Any failed step closes the socket. The guard is still returned, with receiving()
            // false.
            if (state->listen_fd < 0) ::close(fd);
        }
    }
    return InstanceGuard(std::move(state));
}

// Same as the options form, with only the identifier set and every other option at its default.
InstanceGuard acquire_instance_guard(const std::string& identifier, InstanceCallback on_handover,
                                     std::function<void()> cleanup_before_exit) {
    InstanceGuardOptions options;
    options.identifier = identifier;
    return acquire_instance_guard(options, std::move(on_handover), std::move(cleanup_before_exit));
}

void release_instance_guard(InstanceGuard& guard) {
    // A moved-from guard has no State, and then nothing happens.
    if (guard.state_) guard.state_->release();
}

}  // namespace tolvane

// One running instance per user: a later start hands its command line to the
// running instance and ends.
//
// The running instance holds an exclusive flock(2) on
// "<runtime dir>/<identifier>-sim" for its whole life and listens on the Unix
// stream socket "<runtime dir>/<identifier>-sic" beside it. The runtime dir is
// $XDG_RUNTIME_DIR, else GLib's user runtime dir.
//
// Wire format (all integers are u32, little-endian). A later start connects
// and writes frames; each frame is
//     data id (u32) | length (u32) | `length` bytes of data
// and the receiver answers every frame, after handling it, with the u32 1.
// The frames of one hand-over, in order:
//   1. optional, data id 1544 (STARTUP_ID_MESSAGE_ID): the start's
//      startup-notification id as UTF-8, so the receiver can present its
//      window in the user's name; it applies to the next payload frame on
//      the same connection;
//   2. data id 1543 (INSTANCE_MESSAGE_ID): the hand-over payload exactly as
//      encode_instance_payload() builds it.
// The receiver also accepts 1542 (the older "|"-separated form). Frames with
// any other id are answered with 1 and ignored, so builds that know fewer
// ids still interoperate. A frame longer than MAX_INSTANCE_FRAME closes the
// connection unanswered; so does a peer of another uid (SO_PEERCRED), and
// so does a connection still open 10 s after it was accepted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance_frames.hpp"

namespace tolvane {

// Called on the main loop for every hand-over, in the order they arrive.
using InstanceCallback = std::function<void(std::vector<std::string> arguments, std::string working_folder,
                                            std::string startup_id)>;

struct InstanceGuardOptions {
    std::string identifier;
    // Folder for the lock and the socket; empty picks the user runtime dir.
    std::string runtime_dir;
    // Startup-notification id a later start forwards; nullopt reads
    // DESKTOP_STARTUP_ID. GTK clears that variable when it opens the
    // display, so callers that initialise GTK first pass the id it kept.
    std::optional<std::string> startup_id;
    // Command line a later start forwards, program path first; nullopt reads
    // the process's own from /proc/self/cmdline.
    std::optional<std::vector<std::string>> arguments;
};

// What the first instance holds until its exit clean-up: the lock and the
// listening socket with its main-loop watches. Destroying a guard that was
// not released releases it.
class InstanceGuard {
public:
    InstanceGuard(InstanceGuard&&) noexcept;
    InstanceGuard& operator=(InstanceGuard&&) noexcept;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    // False when the lock could not be taken for another reason than a
    // running instance (the process then runs as a first instance anyway).
    bool holds_lock() const;
    // False when the socket could not be set up: later starts then find no
    // receiver and end after their connect tries.
    bool receiving() const;

    struct State;

private:
    friend InstanceGuard acquire_instance_guard(const InstanceGuardOptions&, InstanceCallback,
                                                std::function<void()>);
    friend void release_instance_guard(InstanceGuard&);
    explicit InstanceGuard(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// In the first instance: takes the lock, starts receiving on the default
// main context and returns the guard. In a later start it does not return:
// it hands the working folder, the command line and the startup id over,
// runs `cleanup_before_exit` and ends the process with exit(0), whatever
// happened (no receiver after 40 tries 25 ms apart, a peer of another uid,
// no answer within 10 s).
InstanceGuard acquire_instance_guard(const InstanceGuardOptions& options, InstanceCallback on_handover,
                                     std::function<void()> cleanup_before_exit);
InstanceGuard acquire_instance_guard(const std::string& identifier, InstanceCallback on_handover,
                                     std::function<void()> cleanup_before_exit);

// Stops receiving, closes and unlinks the socket, then drops the lock (in
// that order, so a newer instance's socket is never removed). The lock file
// itself stays. Idempotent; safe from inside the callback.
void release_instance_guard(InstanceGuard& guard);

}  // namespace tolvane

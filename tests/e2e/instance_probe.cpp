// A minimal program around the single-instance guard for the process tests:
// it logs whether it started first, every hand-over it receives, and its
// exit as a later start. SIGTERM ends a first instance with a release.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "single_instance.hpp"

namespace {

std::string log_path;

void log_line(const nlohmann::json& line) {
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: instance_probe IDENTIFIER LOG [ARGS...]\n");
        return 2;
    }
    log_path = argv[2];
    const int pid = static_cast<int>(::getpid());
    tolvane::InstanceGuard guard = tolvane::acquire_instance_guard(
        argv[1],
        [pid](std::vector<std::string> args, std::string cwd, std::string startup_id) {
            log_line({{"event", "handover"},
                      {"pid", pid},
                      {"cwd", cwd},
                      {"args", args},
                      {"startup_id", startup_id}});
        },
        [pid] {
            log_line({{"event", "later"}, {"pid", pid}});
        });
    log_line(
        {{"event", "first"}, {"pid", pid}, {"lock", guard.holds_lock()}, {"receiving", guard.receiving()}});

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    tolvane::release_instance_guard(guard);
    log_line({{"event", "released"}, {"pid", pid}});
    return 0;
}

// Files and processes for tests of what the program leaves on disk: a
// private temporary folder, and a child process standing in for another
// instance of the program that is still running or was killed part-way.
#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace tolvane::testing {

class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/tolvane-test-XXXXXX";
        path_ = g_mkdtemp(tmpl);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Runs `work` in a child process, which hands its result text to the parent
// and then waits, holding whatever `work` opened, until it is killed.
class PausedChild {
public:
    explicit PausedChild(const std::function<std::string()>& work) {
        int pipe_fds[2] = {-1, -1};
        if (::pipe(pipe_fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe_fds[0]);
            const std::string text = work();
            if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(1);
            ::close(pipe_fds[1]);
            for (;;) ::pause();
        }
        ::close(pipe_fds[1]);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            result_.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
    }
    ~PausedChild() { kill(); }
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    const std::string& result() const { return result_; }

    // Ends the child as a crash would: SIGKILL, so nothing of its own runs.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string result_;
};

}  // namespace tolvane::testing

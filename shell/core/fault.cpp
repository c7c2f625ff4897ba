/*
 * Ends the program on an unexpected error. fatal_fault formats a report without allocating, writes
 * it to standard error, optionally adds a stack trace, then fail_fast raises SIGABRT at its
 * default action. install_fault_hooks sends uncaught exceptions through on_terminate into
 * fatal_fault. Outside address-sanitizer builds, the replaced operator new sends failed
 * allocations to a one-line report and the same fail-fast end. g_faulted lets only the first
 * report carry the note about traces.
 */
#include "fault.hpp"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace tolvane {
namespace detail {
void write_stderr(const char* data, std::size_t len) noexcept;
[[noreturn]] void fail_fast() noexcept;
}  // namespace detail
namespace {

// Set by the first fatal_fault on any thread; exchange lets exactly one caller see it unset.
std::atomic<bool> g_faulted{false};

// Appends without allocating; silently truncates at `cap`.
struct Writer {
    char* out;
    std::size_t cap;
    std::size_t len = 0;

    void put(std::string_view s) noexcept {
        // Copies at most the room left (cap - len), so a long message is cut rather than
        // overrunning out, and len never exceeds cap.
        std::size_t n = s.size() < cap - len ? s.size() : cap - len;
        std::memcpy(out + len, s.data(), n);
        len += n;
    }
    void put_number(unsigned long long v) noexcept {
        // Digits fill buf from its end backward; 24 bytes exceed the 20 digits of the largest
        // unsigned long long, and the do-while still writes "0" for zero.
        char buf[24];
        int i = sizeof buf;
        do {
            buf[--i] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        put({buf + i, sizeof buf - static_cast<std::size_t>(i)});
    }
};

}  // namespace

void detail::write_stderr(const char* data, std::size_t len) noexcept {
    // write may take only part of the data, so it loops; EINTR retries, and any other error gives
    // up since there is nowhere left to report it.
    while (len > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

namespace {

bool backtrace_wanted() noexcept {
    const char* v = std::getenv("TOLVANE_BACKTRACE");
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace

void detail::fail_fast() noexcept {
    // Make sure SIGABRT kills the process even if something installed a
    // handler or blocked it.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGABRT, &sa, nullptr);
    // Unblocked for this thread so that raise delivers the signal at once instead of leaving it
    // pending.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGABRT);
    ::_exit(134);
}

namespace {

void on_terminate() noexcept {
    const char* what = "uncaught exception";
    // Rethrowing is the only way to reach what() from an exception_ptr; anything not derived from
    // std::exception keeps the generic text.
    if (auto ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    fatal_fault(what, "src\\lib:0:0");
}

}  // namespace

std::size_t current_thread_name(char* out, std::size_t cap) noexcept {
    // On Linux the main thread's tid equals the process id.
    if (::syscall(SYS_gettid) == ::getpid()) {
        // The copy is not null-terminated; only the returned count, cut to cap, is meaningful.
        std::size_t n = cap < 4 ? cap : 4;
        std::memcpy(out, "main", n);
        return n;
    }
    char name[32] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
        std::strcpy(name, "<unnamed>");
    std::size_t n = std::strlen(name);
    n = n < cap ? n : cap;
    std::memcpy(out, name, n);  // NOLINT(bugprone-not-null-terminated-result): a length-counted copy
    return n;
}

std::size_t format_fault_report(char* out, std::size_t cap, std::string_view thread_name, long thread_id,
                                std::string_view location, std::string_view message, bool first,
                                bool want_trace) noexcept {
    Writer w{out, cap};
    w.put("\nthread '");
    w.put(thread_name);
    w.put("' (");
    w.put_number(static_cast<unsigned long long>(thread_id));
    w.put(") panicked at ");
    w.put(location);
    w.put(":\n");
    w.put(message);
    w.put("\n");
    if (first && !want_trace)
        w.put("note: set the environment variable TOLVANE_BACKTRACE=1 to print a stack trace\n");
    return w.len;
}

void fatal_fault(std::string_view message, std::string_view location) noexcept {
    bool first = !g_faulted.exchange(true);
    bool trace = backtrace_wanted();
    char name[32];
    std::size_t name_len = current_thread_name(name, sizeof name);
    // Static and thread_local: 8 KiB without stack use or allocation, and two faulting threads
    // never share one buffer.
    static thread_local char report[8192];
    std::size_t len =
        format_fault_report(report, sizeof report, {name, name_len}, static_cast<long>(::syscall(SYS_gettid)),
                            location, message, first, trace);
    detail::write_stderr(report, len);
    if (trace) {
        detail::write_stderr("stack backtrace:\n", 17);
        void* frames[64];
        // At most 64 frames. backtrace_symbols_fd writes straight to the descriptor, without the
        // malloc that backtrace_symbols needs.
        int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    }
    detail::fail_fast();
}

void install_fault_hooks() noexcept {
    std::set_terminate(on_terminate);
    // Load libgcc's unwinder now, while memory is plentiful: backtrace()
    // would otherwise allocate on its first use inside a fault.
    void* warm[1];
    ::backtrace(warm, 1);
}

}  // namespace tolvane

// A failed allocation anywhere ends the process with one line and the
// fail-fast end, never with an exception that some callback might swallow.
// Sanitizer builds keep their own allocator hooks.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

[[noreturn]] void out_of_memory(std::size_t size) noexcept {
    // 96 bytes holds the 21- and 14-byte texts plus at most 20 digits, so put cannot overrun.
    char buf[96];
    std::size_t len = 0;
    auto put = [&](const char* s, std::size_t n) {
        std::memcpy(buf + len, s, n);
        len += n;
    };
    put("memory allocation of ", 21);
    char num[24];
    int i = sizeof num;
    do {
        num[--i] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    put(num + i, sizeof num - static_cast<std::size_t>(i));
    put(" bytes failed\n", 14);
    tolvane::detail::write_stderr(buf, len);
    tolvane::detail::fail_fast();
}

void* allocate(std::size_t size) noexcept {
    // malloc(0) may return null; asking for one byte keeps null meaning failure only.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) out_of_memory(size);
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms return null on failure instead of ending the process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

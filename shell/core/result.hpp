// A small result type for fallible operations at the seams. GCC 12 in C++20
// mode has no std::expected, and exceptions must never cross a C callback.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tolvane {

// An error carries a human message (what a user or page may be shown) and a
// structured "diagnostic form" (kind and fields) used in fault reports.
struct Error {
    std::string kind;     // e.g. "Io", "UrlParse", "Setup"
    std::string message;  // the error's message text

    // Debug-style rendering: Kind { message: "..." }.
    [[nodiscard]] std::string diagnostic() const;
};

// The diagnostic form of a system error number: its code, its kind and the
// system's message, as in Os { code: 11, kind: WouldBlock, message:
// "Resource temporarily unavailable" }.
[[nodiscard]] std::string os_error_diagnostic(int code);

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

    [[nodiscard]] bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::move(error)), failed_(true) {}  // NOLINT

    [[nodiscard]] bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(failed_);
        return err_;
    }

private:
    Error err_;
    bool failed_ = false;
};

inline Result<void> success() {
    return {};
}

// Marks a deliberately ignored failure at the call site, so a dropped
// platform error never looks like an accident.
template <typename R>
inline void ignore_failure(R&&) {}

}  // namespace tolvane

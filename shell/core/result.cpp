/*
 * Renders errors in a debug-like diagnostic form. A system error number becomes its code, a
 * portable kind and the system's message, while an Error becomes its kind followed by its quoted
 * message. Both escape quotes and backslashes inside the message, so the quoted text ends where it
 * appears to. Any code not listed in the switch, including 0, gets the kind Uncategorized.
 */
#include "result.hpp"

#include <cerrno>
#include <cstring>

namespace tolvane {
namespace {

// The kind of a system error: a portable name for what went wrong, shared by
// the codes that mean the same thing.
const char* os_error_kind(int code) {
    switch (code) {
        case EPERM:
        case EACCES:
            return "PermissionDenied";
        case ENOENT:
            return "NotFound";
        case EINTR:
            return "Interrupted";
        case E2BIG:
            return "ArgumentListTooLong";
        case EAGAIN:
            return "WouldBlock";
        case ENOMEM:
            return "OutOfMemory";
        case EBUSY:
            return "ResourceBusy";
        case EEXIST:
            return "AlreadyExists";
        case EXDEV:
            return "CrossesDevices";
        case ENOTDIR:
            return "NotADirectory";
        case EISDIR:
            return "IsADirectory";
        case EINVAL:
            return "InvalidInput";
        case ETXTBSY:
            return "ExecutableFileBusy";
        case EFBIG:
            return "FileTooLarge";
        case ENOSPC:
            return "StorageFull";
        case ESPIPE:
            return "NotSeekable";
        case EROFS:
            return "ReadOnlyFilesystem";
        case EMLINK:
            return "TooManyLinks";
        case EPIPE:
            return "BrokenPipe";
        case EDEADLK:
            return "Deadlock";
        case ENAMETOOLONG:
            return "InvalidFilename";
        case ENOSYS:
            return "Unsupported";
        case ENOTEMPTY:
            return "DirectoryNotEmpty";
        case ELOOP:
            return "FilesystemLoop";
        case EADDRINUSE:
            return "AddrInUse";
        case EADDRNOTAVAIL:
            return "AddrNotAvailable";
        case ENETDOWN:
            return "NetworkDown";
        case ENETUNREACH:
            return "NetworkUnreachable";
        case ECONNABORTED:
            return "ConnectionAborted";
        case ECONNRESET:
            return "ConnectionReset";
        case ENOTCONN:
            return "NotConnected";
        case ETIMEDOUT:
            return "TimedOut";
        case ECONNREFUSED:
            return "ConnectionRefused";
        case EHOSTUNREACH:
            return "HostUnreachable";
        case EINPROGRESS:
            return "InProgress";
        case ESTALE:
            return "StaleNetworkFileHandle";
        case EDQUOT:
            return "QuotaExceeded";
        default:
            return "Uncategorized";
    }
}

}  // namespace

std::string os_error_diagnostic(int code) {
    char buf[256];
    // The GNU strerror_r: the message may or may not be written into buf.
    const char* message = strerror_r(code, buf, sizeof buf);
    std::string out =
        "Os { code: " + std::to_string(code) + ", kind: " + os_error_kind(code) + ", message: \"";
    // Reads from the returned pointer rather than from buf, since the GNU variant may hand back
    // its own static text.
    for (const char* p = message; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += "\" }";
    return out;
}

std::string Error::diagnostic() const {
    // An empty kind prints as Error, so Error{"", "x"} renders as Error { message: "x" }, and
    // Error{"Io", "a\"b"} as Io { message: "a\"b" }.
    std::string out = kind.empty() ? std::string("Error") : kind;
    out += " { message: \"";
    for (char c : message) {
        if (c == '"' || c == '\\') out += '\\';
        // A newline becomes the two characters backslash and n, which keeps the diagnostic on one
        // line; os_error_diagnostic escapes only quotes and backslashes.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += "\" }";
    return out;
}

}  // namespace tolvane

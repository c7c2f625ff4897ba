// Which page may call which command. The table is generated at build time
// from config/acl/ (tools/gen_acl.cpp), built once at start and only read
// afterwards; every pattern in it is compiled when the table is built, so a
// check never compiles anything.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"
#include "url.hpp"

namespace tolvane::access {

// One permission of a catalogue: the commands it allows or denies.
struct PermissionEntry {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;  // positive when present
};

struct PermissionGroup {
    std::string name;
    std::string description;
    std::vector<std::string> members;  // identifiers of the same catalogue
};

struct PermissionCatalog {
    std::optional<PermissionGroup> default_group;
    std::optional<nlohmann::json> global_scope_schema;  // carried, never read
    std::map<std::string, PermissionEntry> permissions;
    std::map<std::string, PermissionGroup> groups;
};

// A window or web-view label glob: "*" any run, "?" any one character,
// "[set]" one character of the set ("[!set]" negates, "a-z" ranges, a "]"
// right after the opening bracket is a member). Everything else matches
// itself. Matched against the whole label, case-sensitively, by code point.
class LabelPattern {
public:
    // Fails with kind "LabelPattern" on an unclosed set or a bad range.
    static Result<LabelPattern> compile(std::string_view text);

    bool matches(std::string_view label) const;
    const std::string& source() const { return source_; }

    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
        char32_t literal = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
    };

private:
    std::string source_;
    std::vector<Token> tokens_;
};

// A caller URL split the way URL patterns see it: protocol without ":",
// port empty when absent or default, search without "?", hash without "#".
struct UrlComponents {
    std::string protocol, username, password, hostname, port, pathname, search, hash;

    static UrlComponents of(const Url& url);
};

// A remote-origin pattern in URL Pattern constructor-string syntax, read with
// no base URL. Empty or missing search and hash become "*", and a missing,
// empty or "/" pathname becomes "*", so "https://host/*" admits any user
// info, path, query and fragment on that scheme, host and port (the
// scheme's default port when none is written).
//
// Only a subset of the syntax compiles; anything outside it is refused
// rather than matched approximately:
//   scheme "://" host [":" port] [path]
//   scheme: "http" or "https"
//   host:   lower-case ASCII labels of a-z, 0-9 and "-", joined by single
//           dots, the last starting with a letter and none starting with
//           "xn--"; or a dotted-quad IPv4 address written canonically
//   port:   decimal 0-65535 without leading zeros (the default port reads
//           as no port)
//   path:   nothing, "/" or "/*"
class OriginPattern {
public:
    // One compiled component: any text, exactly this text, or this text
    // followed by anything. "Anything" is a URL Pattern full wildcard, which
    // stops at line terminators, so it is matched exactly that way.
    struct Component {
        enum class Kind { Any, Exact, PrefixThenAny } kind = Kind::Any;
        std::string text;

        bool matches(std::string_view value) const;
        // The component as a URL Pattern string ("*", "https", "/*").
        std::string pattern_text() const;
    };
    struct Compiled {
        Component protocol, username, password, hostname, port, pathname, search, hash;
    };

    // Fails with kind "OriginPattern" and the reason.
    static Result<OriginPattern> compile(std::string_view text);

    bool matches(const Url& url) const;
    bool matches(const UrlComponents& url) const;

    const std::string& source() const { return source_; }
    const Compiled& compiled() const { return *compiled_; }
    // Copies share the compiled form.
    const std::shared_ptr<const Compiled>& shared_compiled() const { return compiled_; }

private:
    std::string source_;
    std::shared_ptr<const Compiled> compiled_;
};

// Who is calling: one of the program's own pages, or a page at a URL.
class CallerOrigin {
public:
    static CallerOrigin local() { return CallerOrigin(); }
    static CallerOrigin remote(Url url) { return CallerOrigin(std::move(url)); }

    bool is_local() const { return !url_.has_value(); }
    // The caller's URL; null for a local caller.
    const Url* url() const { return url_ ? &*url_ : nullptr; }

private:
    CallerOrigin() = default;
    explicit CallerOrigin(Url url) : url_(std::move(url)) {}
    std::optional<Url> url_;
};

// The origin a grant admits: local pages, or remote pages matching a pattern.
class GrantOrigin {
public:
    static GrantOrigin local() { return GrantOrigin(); }
    static GrantOrigin remote(OriginPattern pattern) { return GrantOrigin(std::move(pattern)); }

    bool is_local() const { return !pattern_.has_value(); }
    const OriginPattern* pattern() const { return pattern_ ? &*pattern_ : nullptr; }

    // Local matches local; a pattern matches only a remote caller's URL.
    bool matches(const CallerOrigin& caller) const;

private:
    GrantOrigin() = default;
    explicit GrantOrigin(OriginPattern pattern) : pattern_(std::move(pattern)) {}
    std::optional<OriginPattern> pattern_;
};

// One resolved permission to call one command.
struct CommandGrant {
    std::optional<std::uint64_t> scope_id;
    std::vector<LabelPattern> window_labels;
    std::vector<LabelPattern> webview_labels;
    GrantOrigin origin;
};

struct ResolvedScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Room for scope values a command has already read. Nothing fills it while
// no grant names a scope.
struct ScopeStore {
    std::map<std::string, nlohmann::json> values;
};

struct CommandAccessTable {
    std::map<std::string, PermissionCatalog, std::less<>> catalogs;  // byte order of keys
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    ScopeStore command_scope_store;
    std::map<std::string, ResolvedScope, std::less<>> global_scopes;
    ScopeStore global_scope_store;
    // When set, the program's own commands are checked like every other.
    bool has_app_catalog = false;
};

// The kept grants of an allowed call, in stored order; nullopt means refused.
using AccessResult = std::optional<std::vector<CommandGrant>>;

// `command` as the page called it: a bare program command ("notify") or
// "plugin:<service>|<command>".
AccessResult check_command_access(const CommandAccessTable& table, std::string_view command,
                                  const CallerOrigin& caller, std::string_view window_label,
                                  std::string_view webview_label);

// The program's table, generated at build time from config/acl/.
CommandAccessTable build_command_access_table();

}  // namespace tolvane::access

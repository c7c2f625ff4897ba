// Build-time generator of the command access table.
//
//   tolvane_gen_acl --panel-origin https://panel.example --loopback-host localhost
//                   --policy config/acl/policy.json --output access_data.cpp
//                   config/acl/catalogs/*.json
//
// Each catalogue file lists its service's commands; every command gets an
// "allow-" and a "deny-" permission here, so the files stay short. The
// policy names permissions (or groups) and the windows, web views and
// origins that may use them; it is resolved into one grant per allowed
// command per origin, local first. Every pattern is compiled with the same
// code the program links, and any fault in the input stops the build: a
// table that only fails at run time would lock the panel out of every
// command.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access.hpp"

namespace {

using nlohmann::json;
using tolvane::access::LabelPattern;
using tolvane::access::OriginPattern;

const std::string kAppCatalog = "__app-acl__";

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) {
    throw Failure{message};
}

// Reads a JSON file, refusing repeated object members, which the reader
// would otherwise resolve silently by keeping the last one.
json read_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path + ": cannot be read");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::vector<std::set<std::string>> keys;
    std::string repeated;
    const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == json::parse_event_t::object_end)
            keys.pop_back();
        else if (event == json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second &&
                 repeated.empty())
            repeated = parsed.get<std::string>();
        return true;
    };
    json value;
    try {
        value = json::parse(buffer.str(), check);
    } catch (const json::exception& e) {
        fail(path + ": " + e.what());
    }
    if (!repeated.empty()) fail(path + ": member \"" + repeated + "\" appears twice in one object");
    return value;
}

void only_members(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) fail(where + ": expected an object");
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; }))
            fail(where + ": unknown member \"" + name + "\"");
    }
}

std::vector<std::string> string_list(const json& object, const char* member, const std::string& where,
                                     bool required) {
    if (!object.contains(member)) {
        if (required) fail(where + ": missing \"" + member + "\"");
        return {};
    }
    const json& list = object.at(member);
    if (!list.is_array()) fail(where + ": \"" + member + "\" must be a list of strings");
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const json& item : list) {
        if (!item.is_string()) fail(where + ": \"" + member + "\" must be a list of strings");
        if (!seen.insert(item.get<std::string>()).second)
            fail(where + ": \"" + item.get<std::string>() + "\" is listed twice in \"" + member + "\"");
        out.push_back(item.get<std::string>());
    }
    return out;
}

bool is_command_name(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool is_catalog_key(const std::string& key) {
    if (key == kAppCatalog) return true;
    return !key.empty() && key.front() != ':' && key.back() != ':' &&
           std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
           });
}

std::string kebab(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// --- catalogues -----------------------------------------------------------------

struct Permission {
    std::string identifier;
    std::vector<std::string> allow, deny;
    std::optional<json> scope_allow, scope_deny;  // arrays
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
};

struct Catalog {
    std::string key;
    std::string file;
    std::vector<std::string> commands;
    std::optional<std::vector<std::string>> default_members;
    std::map<std::string, Permission> permissions;
};

std::optional<json> json_list(const json& object, const char* member, const std::string& where) {
    if (!object.contains(member)) return std::nullopt;
    if (!object.at(member).is_array()) fail(where + ": \"" + member + "\" must be a list");
    return object.at(member);
}

Catalog read_catalog(const std::string& file) {
    const json doc = read_json(file);
    only_members(doc, file, {"key", "commands", "default", "permissions"});
    Catalog c;
    c.file = file;
    if (!doc.contains("key") || !doc.at("key").is_string()) fail(file + ": missing string \"key\"");
    c.key = doc.at("key").get<std::string>();
    if (!is_catalog_key(c.key)) fail(file + ": bad catalogue key \"" + c.key + "\"");
    const std::string where = file + " (" + c.key + ")";
    c.commands = string_list(doc, "commands", where, true);

    const auto add = [&](Permission p) {
        const std::string id = p.identifier;
        if (!c.permissions.emplace(id, std::move(p)).second)
            fail(where + ": permission \"" + id + "\" is defined twice");
    };
    for (const std::string& command : c.commands) {
        if (!is_command_name(command)) fail(where + ": bad command name \"" + command + "\"");
        Permission allow, deny;
        allow.identifier = "allow-" + kebab(command);
        allow.allow = {command};
        deny.identifier = "deny-" + kebab(command);
        deny.deny = {command};
        add(std::move(allow));
        add(std::move(deny));
    }

    if (doc.contains("permissions")) {
        if (!doc.at("permissions").is_array()) fail(where + ": \"permissions\" must be a list");
        for (const json& entry : doc.at("permissions")) {
            only_members(entry, where + " permission",
                         {"identifier", "allow", "deny", "scope_allow", "scope_deny", "description",
                          "platforms", "version"});
            if (!entry.contains("identifier") || !entry.at("identifier").is_string())
                fail(where + ": a permission without a string \"identifier\"");
            Permission p;
            p.identifier = entry.at("identifier").get<std::string>();
            const std::string pw = where + " permission \"" + p.identifier + "\"";
            if (p.identifier.empty() || p.identifier.find(':') != std::string::npos)
                fail(pw + ": an identifier must be non-empty and hold no ':'");
            p.allow = string_list(entry, "allow", pw, false);
            p.deny = string_list(entry, "deny", pw, false);
            for (const auto* list : {&p.allow, &p.deny})
                for (const std::string& command : *list)
                    if (std::find(c.commands.begin(), c.commands.end(), command) == c.commands.end())
                        fail(pw + ": names \"" + command + "\", which is not a command of this catalogue");
            p.scope_allow = json_list(entry, "scope_allow", pw);
            p.scope_deny = json_list(entry, "scope_deny", pw);
            if (entry.contains("description")) {
                if (!entry.at("description").is_string()) fail(pw + ": \"description\" must be a string");
                p.description = entry.at("description").get<std::string>();
            }
            if (entry.contains("platforms")) p.platforms = string_list(entry, "platforms", pw, true);
            if (entry.contains("version")) {
                const json& v = entry.at("version");
                if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0)
                    fail(pw + ": \"version\" must be a positive integer");
                p.version = v.get<std::uint64_t>();
            }
            add(std::move(p));
        }
    }
    if (doc.contains("default")) c.default_members = string_list(doc, "default", where, true);
    return c;
}

using Catalogs = std::map<std::string, Catalog>;

// Resolves a permission or group reference to permission identifiers of
// their catalogues, in order. A bare name belongs to `context`; "a:b:name"
// belongs to catalogue "a:b". "default" names the default group.
void resolve(const Catalogs& catalogs, const std::string& context, const std::string& reference,
             std::vector<std::pair<std::string, std::string>>& out, std::vector<std::string>& stack) {
    std::string key = context;
    std::string name = reference;
    if (const auto colon = reference.rfind(':'); colon != std::string::npos) {
        key = reference.substr(0, colon);
        name = reference.substr(colon + 1);
    }
    const auto catalog = catalogs.find(key);
    if (catalog == catalogs.end()) fail("\"" + reference + "\" names an unknown catalogue \"" + key + "\"");
    const std::string full = key + ":" + name;
    if (std::find(stack.begin(), stack.end(), full) != stack.end())
        fail("group \"" + full + "\" includes itself");
    if (catalog->second.permissions.count(name)) {
        if (std::find(out.begin(), out.end(), std::pair(key, name)) == out.end()) out.emplace_back(key, name);
        return;
    }
    if (name == "default" && catalog->second.default_members) {
        stack.push_back(full);
        for (const std::string& member : *catalog->second.default_members)
            resolve(catalogs, key, member, out, stack);
        stack.pop_back();
        return;
    }
    fail("\"" + reference + "\" names no permission or group of catalogue \"" + key + "\"");
}

// --- the policy -------------------------------------------------------------------

struct Policy {
    std::vector<std::pair<std::string, std::string>> permissions;  // (catalogue, identifier)
    std::vector<std::string> windows, webviews;
    bool local = false;
    std::vector<std::string> remote;
};

std::string substitute(const std::string& text, const std::map<std::string, std::string>& values,
                       const std::string& where) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto open = text.find("${", i);
        if (open == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const auto close = text.find('}', open);
        if (close == std::string::npos) fail(where + ": unclosed \"${\" in \"" + text + "\"");
        const std::string name = text.substr(open + 2, close - open - 2);
        const auto value = values.find(name);
        if (value == values.end()) fail(where + ": unknown setting \"${" + name + "}\" in \"" + text + "\"");
        out += text.substr(i, open - i) + value->second;
        i = close + 1;
    }
    return out;
}

Policy read_policy(const std::string& file, const Catalogs& catalogs,
                   const std::map<std::string, std::string>& settings) {
    const json doc = read_json(file);
    only_members(doc, file, {"permissions", "windows", "webviews", "local", "remote"});
    Policy p;
    std::vector<std::string> stack;
    for (const std::string& reference : string_list(doc, "permissions", file, true)) {
        try {
            resolve(catalogs, kAppCatalog, reference, p.permissions, stack);
        } catch (const Failure& f) {
            fail(file + ": " + f.message);
        }
    }
    if (p.permissions.empty()) fail(file + ": the policy grants nothing");
    p.windows = string_list(doc, "windows", file, false);
    p.webviews = string_list(doc, "webviews", file, false);
    if (p.windows.empty() && p.webviews.empty()) fail(file + ": the policy names no window and no web view");
    for (const auto* labels : {&p.windows, &p.webviews})
        for (const std::string& label : *labels)
            if (auto compiled = LabelPattern::compile(label); !compiled)
                fail(file + ": " + compiled.error().message);
    if (doc.contains("local")) {
        if (!doc.at("local").is_boolean()) fail(file + ": \"local\" must be true or false");
        p.local = doc.at("local").get<bool>();
    }
    for (const std::string& pattern : string_list(doc, "remote", file, false)) {
        std::string text = substitute(pattern, settings, file);
        if (auto compiled = OriginPattern::compile(text); !compiled)
            fail(file + ": " + compiled.error().message);
        if (std::find(p.remote.begin(), p.remote.end(), text) != p.remote.end())
            fail(file + ": origin \"" + text + "\" is listed twice");
        p.remote.push_back(std::move(text));
    }
    if (!p.local && p.remote.empty()) fail(file + ": the policy names no origin");
    return p;
}

// The host (and port, when one is written) of the panel origin.
std::string panel_host_of(const std::string& origin) {
    const std::string scheme = "https://";
    if (origin.rfind(scheme, 0) != 0) fail("--panel-origin must start with https://, got \"" + origin + "\"");
    std::string authority = origin.substr(scheme.size());
    while (!authority.empty() && authority.back() == '/') authority.pop_back();
    if (authority.empty() || authority.find_first_of("/?#@") != std::string::npos)
        fail("--panel-origin must be an origin (scheme and host), got \"" + origin + "\"");
    return authority;
}

// The name a page calls a command by.
std::string command_key(const std::string& catalog, const std::string& command) {
    if (catalog == kAppCatalog) return command;
    const std::string service = catalog.rfind("core:", 0) == 0 ? catalog.substr(5) : catalog;
    return "plugin:" + service + "|" + command;
}

// --- output -----------------------------------------------------------------------

std::string literal(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F || c == '?') {
            // Octal escapes end after three digits, and "?" never forms a trigraph.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string literal_list(const std::vector<std::string>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + literal(items[i]);
    return out + "}";
}

std::string optional_json(const std::optional<json>& value) {
    return value ? literal(value->dump()) : "nullptr";
}

void emit(std::ostream& out, const Catalogs& catalogs, const Policy& policy,
          const std::set<std::string>& allowed, const std::set<std::string>& denied) {
    out << R"(// Generated by tools/gen_acl.cpp from config/acl/. Do not edit.
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <unistd.h>

#include "access.hpp"
#include "fault.hpp"

namespace tolvane::access {
namespace {

std::vector<std::string> texts(std::initializer_list<std::string_view> items) {
    return {items.begin(), items.end()};
}

std::optional<std::vector<nlohmann::json>> json_list(const char* text) {
    if (!text) return std::nullopt;
    return nlohmann::json::parse(text).get<std::vector<nlohmann::json>>();
}

void add(PermissionCatalog& catalog, std::string_view id, std::initializer_list<std::string_view> allow,
         std::initializer_list<std::string_view> deny, const char* scope_allow = nullptr,
         const char* scope_deny = nullptr) {
    PermissionEntry entry;
    entry.identifier = std::string(id);
    entry.allowed_commands = texts(allow);
    entry.denied_commands = texts(deny);
    entry.scope_allow = json_list(scope_allow);
    entry.scope_deny = json_list(scope_deny);
    catalog.permissions.emplace(std::string(id), std::move(entry));
}

// The build compiled every pattern already; failing here means the binary
// and its generator disagree, which nothing at run time can repair.
template <typename T>
T expect(Result<T> compiled) {
    if (!compiled)
        tolvane::fatal_fault("a built-in constant failed to parse: " + compiled.error().diagnostic(),
                             "src\\lib:282:14");
    return std::move(compiled).value();
}

void grant(std::map<std::string, std::vector<CommandGrant>, std::less<>>& table, std::string_view command,
           const std::vector<LabelPattern>& windows, const std::vector<LabelPattern>& webviews,
           const std::vector<GrantOrigin>& origins) {
    auto& grants = table[std::string(command)];
    for (const GrantOrigin& origin : origins) grants.push_back(CommandGrant{std::nullopt, windows, webviews, origin});
}

}  // namespace

CommandAccessTable build_command_access_table() {
    CommandAccessTable table;
)";
    for (const auto& [key, catalog] : catalogs) {
        out << "    {\n        PermissionCatalog catalog;\n";
        if (catalog.default_members)
            out << "        catalog.default_group = PermissionGroup{\"default\", \"\", texts("
                << literal_list(*catalog.default_members) << ")};\n";
        for (const auto& [id, p] : catalog.permissions) {
            out << "        add(catalog, " << literal(id) << ", " << literal_list(p.allow) << ", "
                << literal_list(p.deny);
            if (p.scope_allow || p.scope_deny)
                out << ", " << optional_json(p.scope_allow) << ", " << optional_json(p.scope_deny);
            out << ");\n";
            const std::string entry = "catalog.permissions.at(" + literal(id) + ")";
            if (p.description)
                out << "        " << entry << ".description = " << literal(*p.description) << ";\n";
            if (p.platforms)
                out << "        " << entry << ".platforms = texts(" << literal_list(*p.platforms) << ");\n";
            if (p.version) out << "        " << entry << ".version = " << *p.version << "u;\n";
        }
        out << "        table.catalogs.emplace(" << literal(key) << ", std::move(catalog));\n    }\n";
    }

    out << "\n    const std::vector<LabelPattern> windows = {";
    for (std::size_t i = 0; i < policy.windows.size(); ++i)
        out << (i ? ", " : "") << "expect(LabelPattern::compile(" << literal(policy.windows[i]) << "))";
    out << "};\n    const std::vector<LabelPattern> webviews = {";
    for (std::size_t i = 0; i < policy.webviews.size(); ++i)
        out << (i ? ", " : "") << "expect(LabelPattern::compile(" << literal(policy.webviews[i]) << "))";
    out << "};\n    const std::vector<GrantOrigin> origins = {\n";
    if (policy.local) out << "        GrantOrigin::local(),\n";
    for (const std::string& pattern : policy.remote)
        out << "        GrantOrigin::remote(expect(OriginPattern::compile(" << literal(pattern) << "))),\n";
    out << "    };\n";
    for (const std::string& command : allowed)
        out << "    grant(table.allowed, " << literal(command) << ", windows, webviews, origins);\n";
    for (const std::string& command : denied)
        out << "    grant(table.denied, " << literal(command) << ", windows, webviews, origins);\n";
    out << "    table.has_app_catalog = table.catalogs.count(" << literal(kAppCatalog) << ") != 0;\n";
    out << "    return table;\n}\n\n}  // namespace tolvane::access\n";
}

int run(int argc, char** argv) {
    std::string panel_origin, loopback_host, policy_file, output;
    std::vector<std::string> catalog_files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--panel-origin")
            panel_origin = value();
        else if (arg == "--loopback-host")
            loopback_host = value();
        else if (arg == "--policy")
            policy_file = value();
        else if (arg == "--output")
            output = value();
        else if (arg.rfind("--", 0) == 0)
            fail("unknown option " + arg);
        else
            catalog_files.push_back(arg);
    }
    if (panel_origin.empty() || loopback_host.empty() || policy_file.empty() || output.empty())
        fail(
            "usage: tolvane_gen_acl --panel-origin URL --loopback-host NAME --policy FILE --output FILE "
            "CATALOG.json...");

    Catalogs catalogs;
    for (const std::string& file : catalog_files) {
        Catalog c = read_catalog(file);
        if (const auto seen = catalogs.find(c.key); seen != catalogs.end())
            fail(file + ": catalogue \"" + c.key + "\" is already defined in " + seen->second.file);
        const std::string key = c.key;
        catalogs.emplace(key, std::move(c));
    }
    // Every default-group member must name something; a group of another
    // catalogue is written with its catalogue's key.
    for (const auto& [key, catalog] : catalogs) {
        if (!catalog.default_members) continue;
        std::vector<std::pair<std::string, std::string>> sink;
        std::vector<std::string> stack{key + ":default"};
        for (const std::string& member : *catalog.default_members) {
            try {
                resolve(catalogs, key, member, sink, stack);
            } catch (const Failure& f) {
                fail(catalog.file + ": default group: " + f.message);
            }
        }
    }

    const std::map<std::string, std::string> settings = {{"panel_host", panel_host_of(panel_origin)},
                                                         {"loopback_host", loopback_host}};
    const Policy policy = read_policy(policy_file, catalogs, settings);

    // A set: a command that two permissions allow still gets one grant per
    // origin.
    std::set<std::string> allowed, denied;
    for (const auto& [key, id] : policy.permissions) {
        const Permission& p = catalogs.at(key).permissions.at(id);
        if (p.scope_allow || p.scope_deny)
            fail(policy_file + ": \"" + key + ":" + id + "\" carries a scope, which grants cannot hold yet");
        for (const std::string& command : p.allow) allowed.insert(command_key(key, command));
        for (const std::string& command : p.deny) denied.insert(command_key(key, command));
    }

    std::ostringstream text;
    emit(text, catalogs, policy, allowed, denied);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.flush()) fail(output + ": cannot be written");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::cerr << "tolvane_gen_acl: " << f.message << "\n";
        return 1;
    }
}

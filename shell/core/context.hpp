// The configuration built into the executable, assembled once per run on the
// context thread and never changed afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access.hpp"
#include "assets.hpp"
#include "semver.hpp"
#include "shell_api.hpp"

namespace tolvane {

struct AppSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    bool global_page_api = true;
    bool freeze_prototype = false;
    std::string command_pattern = "brownfield";
    // No content-security policy and no plugin settings of any service.
    std::optional<std::string> csp;
    std::map<std::string, std::string> plugin_settings;
};

struct ProgramInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string build_name;
};

struct ApplicationContext {
    AppSettings settings;
    ProgramInfo info;
    std::optional<shell::RgbaImage> default_window_icon;
    access::CommandAccessTable access;
    AssetTable assets;
    // Page API script, then the notification, opener and window-state
    // modules, in this order.
    std::vector<std::string> page_scripts;
};

}  // namespace tolvane

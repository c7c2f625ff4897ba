#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane::shell {

// What the desktop portal says: color-scheme 0 no preference, 1 dark,
// 2 light; contrast 1 high.
struct PortalAppearance {
    std::uint32_t color_scheme = 0;
    bool high_contrast = false;
};

// Dark or light, from the portal when it answered, else from GTK's theme
// name. High contrast forces light.
bool decide_dark_theme(const PortalAppearance* portal, std::string_view gtk_theme_name);

}  // namespace tolvane::shell

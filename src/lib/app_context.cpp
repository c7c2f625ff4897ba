/*
 * Assembles the application context record used for the run. Settings come from build constants,
 * and the asset table is the embedded blobs flagged as brotli. The window icon is decoded from an
 * embedded PNG, and the program info carries the version parsed as SemVer. The record also gets
 * the command access table and the page-API scripts. build_application_context takes the asset
 * table by value and moves it into the record. A built-in constant that fails to parse stops the
 * process through expect_constant instead of returning an error.
 */
#include "app_context.hpp"

#include "build_config.hpp"
#include "embedded.hpp"
#include "fault.hpp"
#include "page_scripts.hpp"
#include "png.hpp"

namespace tolvane {
namespace {

// Constants that always parse; should one not, the context thread ends the
// process at once.
template <typename T>
T expect_constant(Result<T> r) {
    if (!r) {
        std::string msg = "a built-in constant failed to parse: " + r.error().diagnostic();
        fatal_fault(msg, "src\\lib:282:14");
    }
    return std::move(r).value();
}

}  // namespace

std::optional<shell::RgbaImage> load_window_icon_from_resource() {
    const embedded::Blob* icon = embedded::find("window-icon.png");
    // A missing blob ends the same way as a failed decode: no icon, and no error reaches the
    // caller.
    if (icon == nullptr) return std::nullopt;
    Result<shell::RgbaImage> image = decode_png_rgba({icon->data, icon->size});
    // A failed load costs only the icon.
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    return std::move(image).value();
}

AssetTable build_asset_table() {
    std::vector<AssetTable::Entry> entries;
    for (const embedded::Blob& b : embedded::blobs())
        if (b.brotli) entries.push_back({b.key, b.bytes()});
    return AssetTable(std::move(entries));
}

ApplicationContext build_application_context(AssetTable assets) {
    ApplicationContext ctx;
    AppSettings& s = ctx.settings;
    s.product_name = config::kProductName;
    s.version = config::kVersion;
    s.identifier = config::kIdentifier;
    s.frontend_dist = "../www";
    s.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};

    ctx.assets = std::move(assets);
    ctx.default_window_icon = load_window_icon_from_resource();

    ProgramInfo& info = ctx.info;
    info.name = config::kProductName;
    // A malformed version constant goes to fatal_fault instead of leaving the record with no
    // version.
    info.version = expect_constant(SemVer::parse(config::kVersion));
    info.authors = "Tolvane";
    info.description = "Tolvane klinik paneli masaüstü uygulaması";
    info.build_name = "tolvane-desktop";

    ctx.access = access::build_command_access_table();

    // The global page API is on: its script, then the notification, opener
    // and window-state modules.
    page_scripts::ScriptLookup scripts = page_scripts::embedded_scripts();
    // Scripts are appended in kPageApiScripts order, each fetched by name from the embedded
    // lookup.
    for (std::string_view name : page_scripts::kPageApiScripts) ctx.page_scripts.emplace_back(scripts(name));
    return ctx;
}

}  // namespace tolvane

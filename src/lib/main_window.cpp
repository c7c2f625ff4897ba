/*
 * Creates window "main". It parses the panel address (test-hook builds may take it from an
 * environment variable) and looks up the Downloads folder. It then fills a WindowConfig with size
 * limits, start page, warm-up address and a document-start script carrying the panel address.
 * Navigation and download callbacks are wired to the guard and downloads handlers through records
 * holding a non-owning app handle. An unparsable panel address stops the process, while a window
 * creation error is returned to the caller.
 */
#include "main_window.hpp"

#include <glib.h>

#include "build_config.hpp"
#include "downloads.hpp"
#include "embedded.hpp"
#include "fault.hpp"
#include "guard.hpp"

namespace tolvane {

std::string panel_globals_script(const Url& panel_url) {
    std::string literal;
    for (char c : panel_url.href()) {
        // Only backslashes are doubled, so an href ending in a\b appears in the literal as a\\b.
        if (c == '\\') literal += '\\';
        literal += c;
    }
    return "window.__TOLVANE_PANEL_URL__ = \"" + literal + "\"; window.__TOLVANE_DESKTOP__ = true;";
}

Result<void> setup_main_window(shell::App& app) {
    const char* panel_text = config::kPanelUrl;
#ifdef TOLVANE_TEST_HOOKS
    // Tests point the program at a loopback server standing in for the panel.
    if (const char* test_url = g_getenv("TOLVANE_TEST_PANEL_URL")) panel_text = test_url;
#endif
    Result<Url> parsed = Url::parse(panel_text);
    if (!parsed) fatal_fault("geçerli panel adresi: " + parsed.error().diagnostic(), "src\\lib:28:35");
    const Url& panel_url = *parsed;

    // The Downloads folder is looked up once; absent when the system has
    // none configured.
    std::optional<std::string> downloads_folder;
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) downloads_folder = dir;

    shell::WindowConfig config;
    config.label = "main";
    config.page = "index.html";
    config.title = config::kProductName;
    config.width = 1360;
    config.height = 860;
    config.min_width = 960;
    config.min_height = 620;
    config.center = true;
    config.document_start_scripts.push_back(panel_globals_script(panel_url));
    // The start page's first request goes to the panel's origin.
    config.warm_up_address = panel_url.href();
    if (const embedded::Blob* stopped = embedded::find("stopped.html"))
        config.stopped_page_html = stopped->bytes();

    // The application outlives every window, so the records hold it without
    // owning it.
    std::shared_ptr<shell::AppHandle> handle(std::shared_ptr<shell::AppHandle>{}, &app);
    NavigationRecord nav{handle, panel_url};
    config.on_navigation = [nav](std::string_view address) { return guard_announced_address(nav, address); };
    auto downloads = std::make_shared<DownloadRecord>(DownloadRecord{handle, downloads_folder});
    config.on_download = [downloads](shell::DownloadEvent e) {
        // The handler works on its own copy of the query; the destination it chose is then moved
        // back into the shell's query.
        if (auto* q = std::get_if<shell::DownloadTargetQuery*>(&e)) {
            DownloadEvent event = DownloadTargetQuery{(*q)->url, (*q)->destination};
            bool go = handle_download(*downloads, event);
            (*q)->destination = std::move(std::get<DownloadTargetQuery>(event).destination);
            return go;
        }
        // The outcome is copied into the handler's own type, and the handler's answer is returned
        // to the shell.
        const shell::DownloadOutcome& o = *std::get<const shell::DownloadOutcome*>(e);
        DownloadEvent event = DownloadOutcome{o.url, o.saved_path, o.success};
        return handle_download(*downloads, event);
    };

    Result<std::shared_ptr<shell::WebviewWindow>> window = app.create_window(std::move(config));
    // Only the error is passed on; the created window pointer is not kept.
    if (!window) return window.error();
    return success();
}

}  // namespace tolvane

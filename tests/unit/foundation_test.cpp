// Start-up pieces: the fault report, the version, the embedded start page
// and its local origin, window centring, and the theme decision.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <sstream>

#include "app_context.hpp"
#include "assets.hpp"
#include "fault.hpp"
#include "geometry.hpp"
#include "semver.hpp"
#include "theme.hpp"

using namespace tolvane;

namespace {

// Reads the file in binary mode, so the decompressed page is compared byte for byte.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A static local, so the table is built on first use and then shared by every test below.
const AssetTable& table() {
    static AssetTable t = build_asset_table();
    return t;
}

}  // namespace

// The note line appears only for the first fault without a trace, which is what the last two
// arguments, true and false, ask for.
TEST(FaultReport, FirstFaultCarriesTheNoteLine) {
    char buf[512];
    std::size_t n = format_fault_report(buf, sizeof buf, "main", 4242, "src\\lib:283:10",
                                        "Tolvane başlatılamadı: EventLoop { message: \"x\" }", true, false);
    EXPECT_EQ(std::string(buf, n),
              "\nthread 'main' (4242) panicked at src\\lib:283:10:\n"
              "Tolvane başlatılamadı: EventLoop { message: \"x\" }\n"
              "note: set the environment variable TOLVANE_BACKTRACE=1 to print a stack trace\n");
}

// Neither (false, false), a later fault, nor (true, true), a first fault with a trace, gets the
// note line.
TEST(FaultReport, LaterFaultsAndTracesHaveNoNoteLine) {
    char buf[256];
    for (auto [first, trace] : {std::pair{false, false}, std::pair{true, true}}) {
        std::size_t n =
            format_fault_report(buf, sizeof buf, "context", 7, "src\\lib:282:14", "m", first, trace);
        EXPECT_EQ(std::string(buf, n), "\nthread 'context' (7) panicked at src\\lib:282:14:\nm\n");
    }
}

// A 100-character message into a 16-byte buffer. The returned count equals the buffer size, so
// writing stops at the end of the buffer.
TEST(FaultReport, TruncatesInsteadOfOverflowing) {
    char buf[16];
    std::size_t n =
        format_fault_report(buf, sizeof buf, "main", 1, "loc", std::string(100, 'x'), true, false);
    EXPECT_EQ(n, sizeof buf);
}

TEST(SemVer, ParsesTheGrammar) {
    struct Row {
        const char* text;
        bool ok;
        std::uint64_t major = 0, minor = 0, patch = 0;
        // These count dot-separated identifiers: rc.1 gives 2 and build.5 gives 2.
        std::size_t pre = 0, build = 0;
    };
    // The rejected rows cover a missing or extra component, a leading zero in a numeric part or a
    // numeric pre-release identifier, an empty pre-release, build or identifier, non-digits, and a
    // major of 2^64, one past the uint64 range.
    const Row rows[] = {
        {"1.0.0", true, 1, 0, 0, 0, 0},
        {"10.20.30-rc.1+build.5", true, 10, 20, 30, 2, 2},
        {"1.0.0-alpha-1", true, 1, 0, 0, 1, 0},
        {"1.0.0+001", true, 1, 0, 0, 0, 1},  // leading zeros are fine in build metadata
        {"1.0", false},
        {"1.0.0.0", false},
        {"01.0.0", false},
        {"1.0.0-01", false},
        {"1.0.0-", false},
        {"1.0.0+", false},
        {"1.0.0-a..b", false},
        {"a.b.c", false},
        {"", false},
        {"18446744073709551616.0.0", false},
    };
    for (const Row& r : rows) {
        Result<SemVer> v = SemVer::parse(r.text);
        ASSERT_EQ(v.ok(), r.ok) << r.text;
        // A rejected row has only its ok flag checked; its fields are never read.
        if (!r.ok) continue;
        EXPECT_EQ(v->major, r.major) << r.text;
        EXPECT_EQ(v->minor, r.minor) << r.text;
        EXPECT_EQ(v->patch, r.patch) << r.text;
        EXPECT_EQ(v->pre.size(), r.pre) << r.text;
        EXPECT_EQ(v->build.size(), r.build) << r.text;
    }
}

// The context built from the asset table carries the program's fixed identity, four page scripts
// and a single embedded asset. It has no plugin settings and no content security policy.
TEST(ApplicationContext, CarriesTheProgramsIdentity) {
    ApplicationContext ctx = build_application_context(build_asset_table());
    EXPECT_EQ(ctx.settings.identifier, "com.fenquol.tolvane.panel");
    EXPECT_EQ(ctx.settings.product_name, "Tolvane");
    EXPECT_EQ(ctx.info.version, (SemVer{1, 0, 0, {}, {}}));
    EXPECT_EQ(ctx.info.description, "Tolvane klinik paneli masaüstü uygulaması");
    EXPECT_EQ(ctx.info.build_name, "tolvane-desktop");
    // Each script is found at its position by one marker string, so a change in their order fails
    // here.
    ASSERT_EQ(ctx.page_scripts.size(), 4u);
    EXPECT_NE(ctx.page_scripts[0].find("__TOLVANE__"), std::string::npos);
    EXPECT_NE(ctx.page_scripts[1].find("notification"), std::string::npos);
    EXPECT_NE(ctx.page_scripts[2].find("opener"), std::string::npos);
    EXPECT_NE(ctx.page_scripts[3].find("windowState"), std::string::npos);
    EXPECT_TRUE(ctx.settings.plugin_settings.empty());
    EXPECT_FALSE(ctx.settings.csp);
    ASSERT_EQ(ctx.assets.entries().size(), 1u);
    EXPECT_EQ(ctx.assets.entries()[0].key, "/index.html");
}

// The stored stream must decompress to exactly the generated index.html. Lookups use the exact
// key, so a key without the leading slash or with another extension finds nothing.
TEST(AssetTable, StreamDecompressesToTheStartPage) {
    std::optional<std::string> page = table().lookup_asset("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, read_file(std::string(TOLVANE_GENERATED_DIR) + "/index.html"));
    // The stored form must be less than half the page's size, so a copy stored without compression
    // fails this check.
    EXPECT_LT(table().entries()[0].stored.size(), page->size() / 2);
    EXPECT_FALSE(table().lookup_asset("/index.htm"));
    EXPECT_FALSE(table().lookup_asset("index.html"));
}

// asset_key turns backslashes into slashes and drops empty and "." segments and a trailing slash.
// It adds a leading slash, but keeps ".." and leaves a drive-letter path like C:/x/y without one.
TEST(AssetKey, FollowsThePathRules) {
    const std::pair<const char*, const char*> rows[] = {
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"a\\b/./c", "/a/b/c"},
        {"a//b/", "/a/b"},
        {"../x", "/../x"},
        {"", "/"},
        {".", "/"},
        {"C:\\x\\y", "C:/x/y"},
    };
    for (auto [in, out] : rows) EXPECT_EQ(asset_key(in), out) << in;
}

// Every address gets 200 with the start page, even one on another origin or one climbing with
// "..". The content type still follows the requested extension, so logo.svg is labelled
// image/svg+xml with or without a query.
TEST(ServeEmbeddedAsset, EveryPathGetsTheStartPage) {
    const std::string origin = "tolvane://tolvane.localhost";
    const std::string page = *table().lookup_asset("/index.html");
    struct Row {
        const char* url;
        const char* type;
    };
    const Row rows[] = {
        {"tolvane://tolvane.localhost", "text/html"},
        {"tolvane://tolvane.localhost/", "text/html"},
        {"tolvane://tolvane.localhost/index.html", "text/html"},
        {"tolvane://tolvane.localhost/panel", "text/html"},
        {"tolvane://tolvane.localhost/a/b/", "text/html"},
        {"tolvane://tolvane.localhost/x?y=1#z", "text/html"},
        {"tolvane://tolvane.localhost/%7E", "text/html"},
        {"tolvane://tolvane.localhost/%ff%fe", "text/html"},
        {"tolvane://tolvane.localhost/a\\b/./c", "text/html"},
        {"tolvane://tolvane.localhost/../../etc/passwd", "text/html"},
        {"tolvane://tolvane.localhost/logo.svg", "image/svg+xml"},
        {"tolvane://tolvane.localhost/logo.svg?v=2", "image/svg+xml"},
        {"http://elsewhere.example/", "text/html"},
    };
    for (const Row& r : rows) {
        HttpResponse resp = serve_embedded_asset(table(), r.url, origin, origin);
        EXPECT_EQ(resp.status, 200) << r.url;
        // There are exactly two headers: the allowed origin first, then the content type.
        ASSERT_EQ(resp.headers.size(), 2u) << r.url;
        EXPECT_EQ(resp.headers[0],
                  (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", origin}));
        EXPECT_EQ(resp.headers[1], (std::pair<std::string, std::string>{"Content-Type", r.type})) << r.url;
        EXPECT_EQ(resp.body, page) << r.url;
    }
}

// Half of the compressed stream cannot be decompressed, so the answer is a plain-text 500.
TEST(ServeEmbeddedAsset, TruncatedStreamAnswers500) {
    std::string_view stored = table().entries()[0].stored;
    AssetTable broken({{"/index.html", stored.substr(0, stored.size() / 2)}});
    HttpResponse resp = serve_embedded_asset(broken, "tolvane://tolvane.localhost/a/b?q",
                                             "tolvane://tolvane.localhost", "tolvane://tolvane.localhost");
    EXPECT_EQ(resp.status, 500);
    // The message names the path without its leading slash and without the query.
    EXPECT_EQ(resp.body, "asset not found: a/b");
    EXPECT_EQ(resp.headers.at(1).second, "text/plain");
}

// The content's leading bytes are checked before the extension, so an HTML doctype in x.json is
// text/html. A .svg extension still wins over a doctype.
TEST(ContentType, SniffsBeforeTheExtension) {
    EXPECT_EQ(content_type_for("x.json", "<!DOCTYPE HTML>"), "text/html");
    EXPECT_EQ(content_type_for("x.json", "{}"), "application/json");
    EXPECT_EQ(content_type_for("x", "\x89PNG\r\n\x1a\nrest"), "image/png");
    EXPECT_EQ(content_type_for("x.svg", "<!doctype html>"), "image/svg+xml");
    EXPECT_EQ(content_type_for("x.css", "body{}"), "text/css");
}

TEST(CenterWindow, CentresOnTheWorkArea) {
    struct Row {
        Rect work;
        double scale;
        Point expected;
    };
    // Rect reads x, y, width, height. For 1920x1080: (1920 - 1360) / 2 = 280 and (1080 - 860) / 2
    // = 110. A top offset of 40 gives 40 + (1040 - 860) / 2 = 130, and a left offset of 100 gives
    // 100 + 230 = 330. At scale 2, (3840 - 2720) / 2 = 560 physical, which is 280 logical. An odd
    // width of 1281 gives -79 / 2 = -39.
    const Row rows[] = {
        {{0, 0, 1920, 1080}, 1, {280, 110}},
        {{0, 0, 1280, 1024}, 1, {-40, 82}},     // overhangs a small work area
        {{0, 40, 1920, 1040}, 1, {280, 130}},   // panel at the top
        {{100, 0, 1820, 1080}, 1, {330, 110}},  // panel on the left
        {{0, 0, 3840, 2160}, 2, {280, 110}},    // 2720x1720 physical
        {{0, 0, 1281, 1025}, 1, {-39, 82}},     // halves truncate toward zero
    };
    for (const Row& r : rows) {
        Point p = center_window(1360, 860, 960, 620, r.scale, r.work, 0, 0);
        EXPECT_EQ(p.x, r.expected.x);
        EXPECT_EQ(p.y, r.expected.y);
    }
    // After raising to 960x620: (1920 - 960) / 2 = 480 and (1080 - 620) / 2 = 230.
    Point small = center_window(800, 500, 960, 620, 1, {0, 0, 1920, 1080}, 0, 0);
    EXPECT_EQ(small.x, 480);  // raised to the minimum first
    EXPECT_EQ(small.y, 230);
}

// A portal value of 1 (dark) or 2 (light) decides on its own. A value of 0, or no portal at all,
// falls back to the GTK theme name: Adwaita-dark reads as dark, Adwaita and HighContrast as light.
TEST(Theme, PortalFirstThenGtkThemeHighContrastLight) {
    using shell::PortalAppearance;
    PortalAppearance dark{1, false}, light{2, false}, none{0, false}, dark_hc{1, true};
    EXPECT_TRUE(shell::decide_dark_theme(&dark, "Adwaita"));
    EXPECT_FALSE(shell::decide_dark_theme(&light, "Adwaita-dark"));
    EXPECT_TRUE(shell::decide_dark_theme(&none, "Adwaita-dark"));
    // High contrast gives the light theme even when the portal says dark.
    EXPECT_FALSE(shell::decide_dark_theme(&dark_hc, "Adwaita-dark"));
    EXPECT_FALSE(shell::decide_dark_theme(nullptr, "Adwaita"));
    EXPECT_TRUE(shell::decide_dark_theme(nullptr, "Adwaita-dark"));
    EXPECT_FALSE(shell::decide_dark_theme(nullptr, "HighContrast"));
}

// The icon is read from the executable as 32x32 RGBA, so 32 * 32 * 4 = 4096 bytes, with alpha as
// every fourth byte.
TEST(WindowIcon, DecodedFromTheExecutable) {
    std::optional<shell::RgbaImage> icon = load_window_icon_from_resource();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    EXPECT_EQ(icon->pixels.size(), 4096u);
    EXPECT_EQ(icon->pixels[3], 0);  // the rounded corner is transparent
    // Pixel (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112, and its alpha at +3 must be fully
    // opaque.
    std::size_t centre = (16 * 32 + 16) * 4;
    EXPECT_EQ(icon->pixels[centre + 3], 255);
}

#include "main_window.hpp"
#include "url.hpp"
#include "webview_policy.hpp"

// The script assigns the parsed address as a double-quoted string literal and then sets the
// desktop flag, all on one line.
TEST(PanelGlobalsScript, CarriesTheSerialisedAddress) {
    struct Row {
        const char* typed;
        const char* script;
    };
    const Row rows[] = {
        {"https://panel.tolvane.example/panel",
         "window.__TOLVANE_PANEL_URL__ = \"https://panel.tolvane.example/panel\"; window.__TOLVANE_DESKTOP__ "
         "= true;"},
        // The serialisation, not the text as typed: lower case, no default port.
        {"HTTPS://PANEL.Tolvane.Example:443/panel",
         "window.__TOLVANE_PANEL_URL__ = \"https://panel.tolvane.example/panel\"; window.__TOLVANE_DESKTOP__ "
         "= true;"},
        // A backslash in the query is doubled inside the literal.
        {"https://panel.tolvane.example/panel?a\\b",
         "window.__TOLVANE_PANEL_URL__ = \"https://panel.tolvane.example/panel?a\\\\b\"; "
         "window.__TOLVANE_DESKTOP__ = true;"},
    };
    for (const Row& r : rows) {
        Result<Url> url = Url::parse(r.typed);
        ASSERT_TRUE(url) << r.typed;
        EXPECT_EQ(panel_globals_script(*url), r.script) << r.typed;
    }
}

// A POSIX locale's language and territory become a hyphenated tag, with the encoding and any
// @modifier dropped. C, POSIX, C.UTF-8 and an empty locale give no language.
TEST(WebviewPolicy, LanguageFromTheLocale) {
    const std::pair<const char*, const char*> rows[] = {
        {"tr_TR.UTF-8", "tr-TR"},
        {"de_DE@euro", "de-DE"},
        {"en", "en"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
    };
    for (auto [in, out] : rows) EXPECT_EQ(web_language(in), out) << in;
}

// Button 2, or button 1 with either flag set, counts as a new-window click. Button 1 alone does
// not.
TEST(WebviewPolicy, NewWindowClicks) {
    EXPECT_TRUE(is_new_window_click(2, false, false));
    EXPECT_TRUE(is_new_window_click(1, true, false));
    EXPECT_TRUE(is_new_window_click(1, false, true));
    EXPECT_FALSE(is_new_window_click(1, false, false));
    EXPECT_FALSE(is_new_window_click(0, false, false));  // not a mouse click (script, form)
}

/*
 * Tests the single-pass literal placeholder substitution and the PageScripts builder. A fake
 * lookup serves one text per script name, and its two templates are reduced to their placeholders.
 * Creation fails on any missing script or placeholder. A created PageScripts renders the transport
 * with JSON-quoted values and the key, and returns the document-start scripts in a fixed order.
 * The embedded scripts are checked for complete rendering and for a single copy of the key.
 */
#include "page_scripts.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace tolvane::page_scripts;

namespace {

// A key from the Z85 alphabet holding the characters a regex replacement
// would treat as back-references.
constexpr std::string_view kKey = "$&a$1b$$c&0.-:+=^!/*";

// Script texts named after their files, with the two templates reduced to
// their placeholders.
std::map<std::string, std::string, std::less<>> fake_scripts() {
    std::map<std::string, std::string, std::less<>> m;
    // Each listed script's text is a comment holding its own name, so its place in the rendered
    // output can be identified.
    for (auto name : kBeforeTransport) m[std::string(name)] = "/*" + std::string(name) + "*/";
    for (auto name : kComponentScripts) m[std::string(name)] = "/*" + std::string(name) + "*/";
    for (auto name : kPageApiScripts) m[std::string(name)] = "/*" + std::string(name) + "*/";
    m["bridge_core.js"] = "/*bridge_core.js*/";
    // The encoder is inserted into the transport as code, not as a quoted string.
    m["payload_encoder.js"] = "(function enc() {})";
    m["transport.js"] =
        "T(__TEMPLATE_payload_encoder__, __TEMPLATE_os_name__, "
        "__TEMPLATE_fetch_channel_data_command__, __TEMPLATE_invoke_key__);";
    m["metadata.js"] = "M(__TEMPLATE_window_label__, __TEMPLATE_webview_label__);";
    return m;
}

// The returned views point into m, so m must outlive every use of the lookup. An unknown name
// gives an empty view.
ScriptLookup lookup(const std::map<std::string, std::string, std::less<>>& m) {
    return [&m](std::string_view name) -> std::string_view {
        auto it = m.find(name);
        return it == m.end() ? std::string_view{} : std::string_view(it->second);
    };
}

}  // namespace

// $& and $1 in values are copied literally, and a placeholder used twice is filled twice. Inserted
// text is not scanned again, so in "A B" with A="B" the result is "B A", not "A A".
TEST(PageScripts, SubstitutionIsLiteralAndSinglePass) {
    struct Case {
        std::string_view tmpl;
        std::string_view a_text;
        std::string_view b_text;
        std::string expected;
    };
    const Case cases[] = {
        {"x(A, B)", "$&", "$1", "x($&, $1)"},
        {"A A B", "1", "2", "1 1 2"},
        // Inserted text is never searched again.
        {"A B", "B", "A", "B A"},
        {"AB", "\\0", "$$", "\\0$$"},
    };
    for (const auto& c : cases) {
        auto r = substitute(c.tmpl, {{"A", c.a_text}, {"B", c.b_text}});
        ASSERT_TRUE(r) << c.tmpl;
        EXPECT_EQ(*r, c.expected) << c.tmpl;
    }
    // A placeholder that the template lacks is an error, and its message names that placeholder.
    auto missing = substitute("only A here", {{"A", "1"}, {"B", "2"}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("B"), std::string::npos);
}

TEST(PageScripts, TransportIsRenderedWithTheKeyAndOtherValues) {
    auto m = fake_scripts();
    auto scripts = PageScripts::create(lookup(m), kKey);
    ASSERT_TRUE(scripts) << scripts.error().diagnostic();
    EXPECT_EQ(scripts->transport_script(),
              "T((function enc() {}), \"linux\", \"plugin:__TOLVANE_CHANNEL__|fetch\", "
              "\"$&a$1b$$c&0.-:+=^!/*\");");
}

TEST(PageScripts, DocumentStartScriptsInOrder) {
    auto m = fake_scripts();
    auto scripts = PageScripts::create(lookup(m), kKey);
    ASSERT_TRUE(scripts);
    // A label holding a quote and the other label's placeholder stays intact.
    auto list = scripts->document_start_scripts("ma\"in", "__TEMPLATE_window_label__");
    ASSERT_TRUE(list) << list.error().diagnostic();
    // Order: the two scripts run before the transport, then the transport, the metadata, the
    // bridge core, each component script in its own function wrapper, and the page API scripts
    // unwrapped.
    const std::vector<std::string> expected = {
        "/*message_channel.js*/",
        "/*bridge_setup.js*/",
        scripts->transport_script(),
        "M(\"ma\\\"in\", \"__TEMPLATE_window_label__\");",
        "/*bridge_core.js*/",
        "(function () { /*notification_shim.js*/ })();",
        "(function () { /*link_click_shim.js*/ })();",
        "(function () { /*path_plugin.js*/ })();",
        "(function () { /*event_plugin.js*/ })();",
        "(function () { /*window_drag.js*/ })();",
        "/*api_core.js*/",
        "/*api_notification.js*/",
        "/*api_opener.js*/",
        "/*api_window_state.js*/",
    };
    EXPECT_EQ(*list, expected);
}

// Dropping any required script makes creation fail with that script's name in the message.
// Dropping the fetch-command placeholder from the transport fails with the placeholder's name.
TEST(PageScripts, MissingScriptsAndPlaceholdersFailAtCreation) {
    const char* removed[] = {"transport.js", "payload_encoder.js", "metadata.js", "window_drag.js",
                             "api_window_state.js"};
    for (const char* name : removed) {
        auto m = fake_scripts();
        // Finding by string_view works because the map uses std::less<>.
        m.erase(m.find(std::string_view(name)));
        auto r = PageScripts::create(lookup(m), kKey);
        ASSERT_FALSE(r) << name;
        EXPECT_NE(r.error().message.find(name), std::string::npos) << r.error().message;
    }
    auto m = fake_scripts();
    m["transport.js"] = "T(__TEMPLATE_payload_encoder__, __TEMPLATE_os_name__, __TEMPLATE_invoke_key__);";
    auto r = PageScripts::create(lookup(m), kKey);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("__TEMPLATE_fetch_channel_data_command__"), std::string::npos);
}

// The embedded scripts: every placeholder filled, and the key written once,
// as the last argument of the transport wrapper's call and nowhere else.
TEST(PageScripts, EmbeddedScriptsRenderCompletely) {
    auto scripts = PageScripts::create(embedded_scripts(), kKey);
    ASSERT_TRUE(scripts) << scripts.error().diagnostic();
    auto list = scripts->document_start_scripts("main", "main");
    ASSERT_TRUE(list);
    // Fourteen scripts, the same count as the fake order above.
    ASSERT_EQ(list->size(), 14u);
    const std::string key_literal = json_string(kKey);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& text = (*list)[i];
        EXPECT_EQ(text.find("__TEMPLATE_"), std::string::npos) << "script " << i;
        // Index 2 is the transport, the only script allowed to hold the key.
        if (i != 2) {
            EXPECT_EQ(text.find(kKey), std::string::npos) << "script " << i;
        }
    }
    const auto& transport = (*list)[2];
    auto at = transport.find(key_literal);
    ASSERT_NE(at, std::string::npos);
    // No second copy of the quoted key follows the first.
    EXPECT_EQ(transport.find(key_literal, at + 1), std::string::npos);
    // The key lies after the last "})(", so it is an argument of the wrapper's call and not part
    // of its body.
    EXPECT_GT(at, transport.rfind("})("));
    // The metadata script at index 3 receives both labels.
    EXPECT_NE((*list)[3].find("\"main\", \"main\""), std::string::npos);
}

#include "guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.hpp"
#include "fakes.hpp"
#include "opener_policy.hpp"

namespace {

using tolvane::Result;
using tolvane::Url;

using tolvane::testing::RecordingApp;

enum class Verdict { Allow, External, Refuse };

struct GuardCase {
    const char* address;
    Verdict expected;
};

TEST(GuardNavigation, DecisionTable) {
    auto panel = Url::parse(tolvane::config::kPanelUrl);
    if (!panel) GTEST_SKIP() << "URL parser not available: " << panel.error().message;
    ASSERT_EQ(panel->host(), "panel.tolvane.example");
    ASSERT_EQ(std::string(tolvane::config::kLoginProviderDomain), "login.tolvane-auth.example");

    const GuardCase cases[] = {
        // The start page by the host list, the panel by the origin test.
        {"tolvane://tolvane.localhost/index.html", Verdict::Allow},
        {"https://panel.tolvane.example/panel", Verdict::Allow},
        {"https://panel.tolvane.example/hasta/12?x=1#y", Verdict::Allow},
        // Same host over plain http or another port: host list.
        {"http://panel.tolvane.example/panel", Verdict::Allow},
        {"https://panel.tolvane.example:8443/", Verdict::Allow},
        {"https://www.panel.tolvane.example/", Verdict::Allow},
        {"https://PANEL.Tolvane.Example/panel", Verdict::Allow},  // lowered by the parser
        // Other labels in front of the panel's host leave the window.
        {"https://api.panel.tolvane.example/", Verdict::External},
        {"https://www.www.panel.tolvane.example/", Verdict::External},
        {"https://tolvane.example/", Verdict::External},
        {"https://panel.tolvane.example./", Verdict::External},  // final dot
        // The login provider and its subdomains stay; look-alikes do not.
        {"https://login.tolvane-auth.example/oauth", Verdict::Allow},
        {"https://accounts.login.tolvane-auth.example/", Verdict::Allow},
        {"https://a.b.login.tolvane-auth.example/", Verdict::Allow},
        {"https://xlogin.tolvane-auth.example/", Verdict::External},
        {"https://login.tolvane-auth.example.evil.example/", Verdict::External},
        {"https://evil-login.tolvane-auth.example/", Verdict::External},
        // The development origin has the commands but not the window.
        {"http://localhost:3000/", Verdict::External},
        {"http://tolvane.localhost/", Verdict::Allow},  // host list ignores scheme and port
        {"https://[::1]/", Verdict::External},          // IPv6 only by the origin test
        {"https://[2001:db8::1]:443/panel", Verdict::External},
        {"http://127.0.0.1/", Verdict::External},
        // Harmless schemes load; the rest leaves the window.
        {"about:blank", Verdict::Allow},
        {"data:text/html,<p>hi</p>", Verdict::Allow},
        {"blob:https://panel.tolvane.example/1b2c", Verdict::Allow},
        {"mailto:destek@tolvane.example", Verdict::External},
        {"tel:+905551112233", Verdict::External},
        // Handed over but refused by the opener's own scheme filter.
        {"file:///etc/passwd", Verdict::Refuse},
        {"ftp://files.example/a", Verdict::Refuse},
        {"steam://run/1", Verdict::Refuse},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.address);
        ASSERT_TRUE(url) << c.address;
        auto app = std::make_shared<RecordingApp>();
        tolvane::NavigationRecord record{app, *panel};
        const bool allowed = tolvane::guard_navigation(record, *url);
        EXPECT_EQ(allowed, c.expected == Verdict::Allow) << c.address;
        if (c.expected == Verdict::Allow) {
            EXPECT_TRUE(app->opened.empty()) << c.address;
        } else {
            ASSERT_EQ(app->opened.size(), 1U) << c.address;
            EXPECT_EQ(app->opened[0], url->href()) << c.address;
            EXPECT_EQ(tolvane::may_open_externally(app->opened[0]), c.expected == Verdict::External)
                << c.address;
        }
    }
}

// The decision on the address text the web view announces: international
// hosts are judged like any other (in their punycode form, which is what is
// handed over), and text the parser refuses is neither allowed nor handed
// over.
TEST(GuardNavigation, AnnouncedAddressText) {
    auto panel = Url::parse(tolvane::config::kPanelUrl);
    ASSERT_TRUE(panel) << panel.error().message;
    struct TextCase {
        const char* address;
        bool allowed;
        const char* handed_over;  // nullptr: nothing reaches the default handler
    };
    const TextCase cases[] = {
        {"https://panel.tolvane.example/panel", true, nullptr},
        {"HTTPS://Panel.Tolvane.Example:443/hasta", true, nullptr},
        // Hosts in right-to-left scripts, with joiners, symbols, as the engine
        // announces them (punycode) or as written.
        {"https://xn--9dbne9b.example/", false, "https://xn--9dbne9b.example/"},
        {"https://שלום.example/a?b", false, "https://xn--9dbne9b.example/a?b"},
        {"http://xn--9dbne9b.panel.tolvane.example/", false, "http://xn--9dbne9b.panel.tolvane.example/"},
        {"https://xn--11b2ezcs70k.example/", false, "https://xn--11b2ezcs70k.example/"},
        {"https://xn--ls8h.la/", false, "https://xn--ls8h.la/"},
        {"https://ẞ.example/", false, "https://ss.example/"},
        {"mailto:destek@xn--9dbne9b.example", false, "mailto:destek@xn--9dbne9b.example"},
        // A subdomain of the login provider stays, in any script.
        {"https://xn--9dbne9b.login.tolvane-auth.example/", true, nullptr},
        // Text the parser refuses: the standard refuses it, or it is not an
        // address at all.
        {"", false, nullptr},
        {"panel.tolvane.example", false, nullptr},
        {"https://", false, nullptr},
        {"https://xn--a-.example/", false, nullptr},    // punycode of plain ASCII
        {"https://1a.xn--9dbne9b/", false, nullptr},    // bidi rule broken
        {"https://a\u200db.example/", false, nullptr},  // joiner with nothing to join
        {"https://panel.tolvane.example:99999/", false, nullptr},
        {"https://[::1/", false, nullptr},
        {"https://pa nel.tolvane.example/", false, nullptr},
    };
    for (const auto& c : cases) {
        auto app = std::make_shared<RecordingApp>();
        tolvane::NavigationRecord record{app, *panel};
        EXPECT_EQ(tolvane::guard_announced_address(record, c.address), c.allowed) << c.address;
        if (c.handed_over == nullptr) {
            EXPECT_TRUE(app->opened.empty()) << c.address;
        } else {
            EXPECT_EQ(app->opened, std::vector<std::string>{c.handed_over}) << c.address;
        }
    }
}

TEST(OpenerPolicy, OnlyWebMailAndPhoneSchemesAreHandedOver) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/", true},
        {"http://example.org/", true},
        {"HTTPS://example.org/", true},
        {"mailto:a@example.org", true},
        {"tel:+905551112233", true},
        {"file:///etc/passwd", false},
        {"/etc", false},        // a bare path, also a directory
        {"c:/Windows", false},  // one-letter scheme read as a drive
        {"ftp://example.org/", false},
        {"javascript:alert(1)", false},
        {"x-scheme-handler://run", false},
        {"httpsx://example.org/", false},
        {"http", false},
        {"", false},
        {" https://example.org/", false},
        {"ht tp://example.org/", false},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(tolvane::may_open_externally(address), expected) << address;
    }
}

}  // namespace

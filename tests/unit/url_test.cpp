#include "url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tolvane::Url;

struct Case {
    const char* input;
    // nullptr: the input must be refused.
    const char* href;
    const char* host = "";
    std::optional<std::uint16_t> port = std::nullopt;
    const char* origin = "null";
};

constexpr auto kNoPort = std::nullopt;

// Rows that the rest of the program leans on, then the corners of each
// component. Each accepted row is what a browser's URL object gives.
const Case kCases[] = {
    // Scheme and host lower-cased, default port dropped, query kept as written.
    {"HTTPS://PANEL.Example:443/panel?a\\b", "https://panel.example/panel?a\\b", "panel.example", kNoPort,
     "https://panel.example"},
    {"https://panel.tolvane.example/panel", "https://panel.tolvane.example/panel", "panel.tolvane.example",
     kNoPort, "https://panel.tolvane.example"},
    {"http://localhost:3000/x", "http://localhost:3000/x", "localhost", 3000, "http://localhost:3000"},
    {"http://example.com:80", "http://example.com/", "example.com", kNoPort, "http://example.com"},
    {"ws://h:80/", "ws://h/", "h", kNoPort, "ws://h"},
    {"wss://h:444/", "wss://h:444/", "h", 444, "wss://h:444"},
    {"ftp://h:21/f", "ftp://h/f", "h", kNoPort, "ftp://h"},
    {"https://h:/", "https://h/", "h", kNoPort, "https://h"},
    {"https://h:65535/", "https://h:65535/", "h", 65535, "https://h:65535"},
    {"https://h:65536/", nullptr},
    {"https://h:8a/", nullptr},
    {"https://h:-1/", nullptr},
    {"https://:443/", nullptr},
    // Custom schemes used by the shell itself keep their host as written.
    {"tolvane://tolvane.localhost/index.html", "tolvane://tolvane.localhost/index.html", "tolvane.localhost"},
    {"ipc://ipc.localhost/plugin%3Aevent%7Clisten", "ipc://ipc.localhost/plugin%3Aevent%7Clisten",
     "ipc.localhost"},
    {"SC://Ñ.Test/", "sc://%C3%91.Test/", "%C3%91.Test"},
    {"sc://a b/", nullptr},
    {"sc://", "sc://"},
    {"sc:///x", "sc:///x"},
    // Trimming and removed whitespace.
    {"  \t https://h/a\tb\nc\r  ", "https://h/abc", "h", kNoPort, "https://h"},
    {"\x01https://h/\x1f", "https://h/", "h", kNoPort, "https://h"},
    // Missing or malformed scheme, missing host.
    {"", nullptr},
    {"/panel", nullptr},
    {"1http://h/", nullptr},
    {"panel.example", nullptr},
    {"http://", nullptr},
    {"https://user@/", nullptr},
    {"https:///", nullptr},
    // Slashes after a special scheme are optional and either kind.
    {"https:h/p", "https://h/p", "h", kNoPort, "https://h"},
    {"https:\\\\h\\p\\q", "https://h/p/q", "h", kNoPort, "https://h"},
    // Userinfo: the last '@' ends it, the first ':' splits it.
    {"https://u:p@h/", "https://u:p@h/", "h", kNoPort, "https://h"},
    {"https://a@b:c@h/", "https://a%40b:c@h/", "h", kNoPort, "https://h"},
    {"https://u:@h/", "https://u@h/", "h", kNoPort, "https://h"},
    {"https://:p@h/", "https://:p@h/", "h", kNoPort, "https://h"},
    {"https://a b:c;d@h/", "https://a%20b:c%3Bd@h/", "h", kNoPort, "https://h"},
    // Internationalised hosts: punycode, deviation characters kept,
    // ignorable code points dropped, final dot kept.
    {"https://münchen.example/", "https://xn--mnchen-3ya.example/", "xn--mnchen-3ya.example", kNoPort,
     "https://xn--mnchen-3ya.example"},
    {"https://xn--mnchen-3ya.example/", "https://xn--mnchen-3ya.example/", "xn--mnchen-3ya.example", kNoPort,
     "https://xn--mnchen-3ya.example"},
    {"https://İSTANBUL.example/", "https://xn--istanbul-o0e.example/", "xn--istanbul-o0e.example", kNoPort,
     "https://xn--istanbul-o0e.example"},
    {"https://faß.ExAmPlE/", "https://xn--fa-hia.example/", "xn--fa-hia.example", kNoPort,
     "https://xn--fa-hia.example"},
    {"https://%E2%98%83/", "https://xn--n3h/", "xn--n3h", kNoPort, "https://xn--n3h"},
    {"https://ＥＸＡＭＰＬＥ。com/", "https://example.com/", "example.com", kNoPort, "https://example.com"},
    {"https://a\xC2\xAD"
     "b/",
     "https://ab/", "ab", kNoPort, "https://ab"},
    {"https://example.com./", "https://example.com./", "example.com.", kNoPort, "https://example.com."},
    {"https://a..b/", "https://a..b/", "a..b", kNoPort, "https://a..b"},
    {"https://\xC2\xAD/", nullptr},
    {"https://xn--/", nullptr},
    {"https://xn--zz/", nullptr},               // undecodable punycode
    {"https://a.b.c.xn--pokxncvks/", nullptr},  // decodes to an invalid label
    // Right-to-left labels (bidi rules hold), joiners where a virama allows
    // them, the capital sharp s, symbols, hyphens anywhere and labels
    // longer than DNS allows: all hosts a browser opens.
    {"https://שלום.example/", "https://xn--9dbne9b.example/", "xn--9dbne9b.example", kNoPort,
     "https://xn--9dbne9b.example"},
    {"https://xn--9dbne9b.example/", "https://xn--9dbne9b.example/", "xn--9dbne9b.example", kNoPort,
     "https://xn--9dbne9b.example"},
    {"https://אבג.דה/", "https://xn--4dbcd.xn--7dbc/", "xn--4dbcd.xn--7dbc", kNoPort,
     "https://xn--4dbcd.xn--7dbc"},
    {"https://مثال1.example/", "https://xn--1-ymcl5hc.example/", "xn--1-ymcl5hc.example", kNoPort,
     "https://xn--1-ymcl5hc.example"},
    {"https://क्\u200cष.example/", "https://xn--11b2ezcs70k.example/", "xn--11b2ezcs70k.example", kNoPort,
     "https://xn--11b2ezcs70k.example"},
    {"https://क्\u200dष.example/", "https://xn--11b2ezcw70k.example/", "xn--11b2ezcw70k.example", kNoPort,
     "https://xn--11b2ezcw70k.example"},
    {"https://ẞ.example/", "https://ss.example/", "ss.example", kNoPort, "https://ss.example"},
    {"https://💩.la/", "https://xn--ls8h.la/", "xn--ls8h.la", kNoPort, "https://xn--ls8h.la"},
    {"https://-ñ.example/", "https://xn----rga.example/", "xn----rga.example", kNoPort,
     "https://xn----rga.example"},
    {"https://ab--ñ.example/", "https://xn--ab---jqa.example/", "xn--ab---jqa.example", kNoPort,
     "https://xn--ab---jqa.example"},
    {"https://xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.ñ/",
     "https://xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.xn--ida/",
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.xn--ida", kNoPort,
     "https://xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.xn--ida"},
    // ... and the ones the rules refuse: a joiner with nothing to join, left
    // and right-to-left mixed in one label, a label of a right-to-left name
    // that starts with a digit, punycode of plain ASCII, a Hangul filler.
    {"https://a\u200db.example/", nullptr},
    {"https://aאb.example/", nullptr},
    {"https://1a.אב/", nullptr},
    {"https://xn--a-.example/", nullptr},
    {"https://a\u3164b.example/", nullptr},
    {"https://%C3%28/", nullptr},    // not UTF-8 once decoded
    {"https://\xC3\x28/", nullptr},  // the input itself not UTF-8
    {"https://ex%41mple.com/", "https://example.com/", "example.com", kNoPort, "https://example.com"},
    // Forbidden code points in hosts.
    {"https://a^b/", nullptr},
    {"https://a%25b/", nullptr},
    {"https://a<b/", nullptr},
    {"https://a%00b/", nullptr},
    {"https://a|b/", nullptr},
    {"https://%C3%A9%00x/", nullptr},  // a NUL must not cut a Unicode host short
    {"https://\xC3\xA9\x01x.example/", nullptr},
    // IPv4 in every radix, the "ends in a number" rule.
    {"http://192.168.0.1/", "http://192.168.0.1/", "192.168.0.1", kNoPort, "http://192.168.0.1"},
    {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", kNoPort, "http://127.0.0.1"},
    {"http://0300.0250.0.01/", "http://192.168.0.1/", "192.168.0.1", kNoPort, "http://192.168.0.1"},
    {"http://4294967295/", "http://255.255.255.255/", "255.255.255.255", kNoPort, "http://255.255.255.255"},
    {"http://1.2.3.4./", "http://1.2.3.4/", "1.2.3.4", kNoPort, "http://1.2.3.4"},
    {"http://0x/", "http://0.0.0.0/", "0.0.0.0", kNoPort, "http://0.0.0.0"},
    {"http://4294967296/", nullptr},
    {"http://256.0.0.1/", nullptr},
    {"http://1.2.3.4.5/", nullptr},
    {"http://09.1/", nullptr},
    {"http://example.123/", nullptr},
    {"http://a.0x1g/", "http://a.0x1g/", "a.0x1g", kNoPort, "http://a.0x1g"},
    {"http://1.2.3.4.x/", "http://1.2.3.4.x/", "1.2.3.4.x", kNoPort, "http://1.2.3.4.x"},
    // IPv6: lower hex, longest zero run compressed, embedded IPv4 rewritten.
    {"http://[::1]:8080/", "http://[::1]:8080/", "[::1]", 8080, "http://[::1]:8080"},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", kNoPort, "http://[::1]"},
    {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", kNoPort,
     "http://[2001:db8::1:0:0:1]"},
    {"http://[1:0::]/", "http://[1::]/", "[1::]", kNoPort, "http://[1::]"},
    {"http://[1:2:3:4:5:6:0:8]/", "http://[1:2:3:4:5:6:0:8]/", "[1:2:3:4:5:6:0:8]", kNoPort,
     "http://[1:2:3:4:5:6:0:8]"},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]", kNoPort,
     "http://[::ffff:c0a8:1]"},
    {"sc://[::1]/", "sc://[::1]/", "[::1]"},
    {"http://[::1/", nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
    {"http://[1::2::3]/", nullptr},
    {"http://[:1]/", nullptr},
    {"http://[::1.2.3]/", nullptr},
    {"http://[::01.2.3.4]/", nullptr},
    {"http://[g::]/", nullptr},
    // Paths: dot segments (also escaped), encode set, empty special path.
    {"https://h", "https://h/", "h", kNoPort, "https://h"},
    {"https://h?q", "https://h/?q", "h", kNoPort, "https://h"},
    {"https://h/a/./b/../c", "https://h/a/c", "h", kNoPort, "https://h"},
    {"https://h/a/%2e%2E/b/%2e/", "https://h/b/", "h", kNoPort, "https://h"},
    {"https://h/../../x/..", "https://h/", "h", kNoPort, "https://h"},
    {"https://h/a b\"<>`{}^|%41", "https://h/a%20b%22%3C%3E%60%7B%7D^|%41", "h", kNoPort, "https://h"},
    {"https://h/ç", "https://h/%C3%A7", "h", kNoPort, "https://h"},
    {"sc:/a/../../b", "sc:/b"},
    {"sc:/.//x", "sc:/.//x"},
    {"sc://h", "sc://h", "h"},
    // Query and fragment encode sets: ' only in special queries.
    {"https://h/?a b'\"#c d`", "https://h/?a%20b%27%22#c%20d%60", "h", kNoPort, "https://h"},
    {"sc://h/?a b'", "sc://h/?a%20b'", "h"},
    {"https://h/?#", "https://h/?#", "h", kNoPort, "https://h"},
    {"https://h/#a#b", "https://h/#a#b", "h", kNoPort, "https://h"},
    // Opaque paths.
    {"mailto:Someone@Example.com?subject=Merhaba", "mailto:Someone@Example.com?subject=Merhaba"},
    {"about:blank", "about:blank"},
    {"data:text/html,<b>ş</b>", "data:text/html,<b>%C5%9F</b>"},
    {"javascript:alert(1)", "javascript:alert(1)"},
    {"tel:+90 212", "tel:+90 212"},
    {"sc:a ?b", nullptr},  // serialised differently across versions of the standard
    // file: URLs: empty or "localhost" host, drive letters.
    {"file:///etc/hosts", "file:///etc/hosts"},
    {"file://localhost/etc", "file:///etc"},
    {"file://Server/share", "file://server/share", "server"},
    {"file:C|/m/", "file:///C:/m/"},
    {"file://C|/", "file:///C:/"},
    {"file:///C:/../..", "file:///C:/"},
    {"file:", "file:///"},
    {"file://example:1/", nullptr},
};

TEST(Url, ParsesAndSerialisesLikeTheUrlStandard) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        if (c.href == nullptr) {
            EXPECT_FALSE(url.ok()) << "accepted as " << url->href();
            if (!url) {
                EXPECT_EQ(url.error().kind, "UrlParse");
            }
            continue;
        }
        ASSERT_TRUE(url.ok()) << url.error().message;
        EXPECT_EQ(url->href(), c.href);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->origin(), c.origin);
        // An accepted href is a fixed point.
        auto again = Url::parse(url->href());
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->href(), url->href());
    }
}

TEST(Url, SplitsComponents) {
    auto u = Url::parse("https://ad:%C5%9Fifre@panel.example:8443/a/b?x=1#frag");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->username(), "ad");
    EXPECT_EQ(u->password(), "%C5%9Fifre");
    EXPECT_TRUE(u->has_host());
    EXPECT_EQ(u->port_or_default(), 8443);
    EXPECT_EQ(u->path(), "/a/b");
    EXPECT_FALSE(u->has_opaque_path());
    EXPECT_EQ(u->query(), "x=1");
    EXPECT_EQ(u->fragment(), "frag");

    auto bare = Url::parse("https://panel.example");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->port_or_default(), 443);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->fragment(), std::nullopt);

    // An empty query or fragment is still written, and so still present.
    auto empty = Url::parse("https://panel.example/?#");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->query(), "");
    EXPECT_EQ(empty->fragment(), "");

    auto mail = Url::parse("mailto:destek@example.com");
    ASSERT_TRUE(mail.ok());
    EXPECT_FALSE(mail->has_host());
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_EQ(mail->path(), "destek@example.com");
    EXPECT_EQ(mail->port_or_default(), std::nullopt);

    auto file = Url::parse("file:///tmp/x");
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file->has_host());
    EXPECT_EQ(file->host(), "");
}

TEST(Url, OriginsOfBlobAndOpaqueUrls) {
    struct Row {
        const char* input;
        const char* origin;
    } rows[] = {
        {"blob:https://panel.example:443/0c0b-11", "https://panel.example"},
        {"blob:http://localhost:3000/x", "http://localhost:3000"},
        {"blob:ws://h/x", "null"},
        {"blob:file:///x", "null"},
        {"blob:not a url", "null"},
        {"about:blank", "null"},
        {"data:text/plain,x", "null"},
        {"file:///x", "null"},
        {"tolvane://tolvane.localhost/index.html", "null"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.input);
        auto u = Url::parse(r.input);
        ASSERT_TRUE(u.ok());
        EXPECT_EQ(u->origin(), r.origin);
    }
}

TEST(Url, SameOrigin) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    } rows[] = {
        {"https://panel.example/a", "HTTPS://PANEL.EXAMPLE:443/b?c", true},
        {"https://panel.example/", "http://panel.example/", false},
        {"https://panel.example/", "https://panel.example:8443/", false},
        {"https://panel.example/", "https://x.panel.example/", false},
        {"https://u:p@panel.example/", "https://panel.example/", true},
        {"blob:https://panel.example/id", "https://panel.example/", true},
        {"about:blank", "about:blank", false},
        {"file:///a", "file:///a", false},
        {"sc://h/", "sc://h/", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
        auto a = Url::parse(r.a);
        auto b = Url::parse(r.b);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_EQ(a->same_origin(*b), r.same);
        EXPECT_EQ(b->same_origin(*a), r.same);
    }
}

}  // namespace

// The player's texts: the value form of the host's replies and invoke requests read into JSON,
// and the JSON literals it hands the page.
#include "valueform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using player::InvokeRequest;
using player::JsonString;
using player::ParseInvoke;
using player::ValueFormToJson;

// A literal is handed to script as well as JSON, so U+2028, which older JavaScript takes as a line
// end inside a string, comes out as an escape, while other valid UTF-8 passes through raw. Invalid
// input still yields a valid literal: the two bytes of the cut sequence E2 82 become two U+FFFD,
// one for each byte.
TEST(PlayerText, JsonStringEscapesWhatJsonAndScriptNeed) {
    struct Case {
        // The NUL row gives its length, 5, because a std::string built from the bare literal would
        // stop at "nul" and never test the escape.
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nfeed\ttab", "\"line\\nfeed\\ttab\""},
        {"sep\xE2\x80\xA8" "arator", "\"sep\\u2028arator\""},
        {"\xC3\xA9", "\"\xC3\xA9\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"bad\xFFutf8", "\"bad\xEF\xBF\xBDutf8\""},
        {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

// The result is a script expression rather than strict JSON: a top-level undefined stays
// undefined, but inside an array it becomes null, as NaN does everywhere. Entities are decoded
// first and the text is then escaped anew, so &quot; ends as \" in the literal. A reply must be
// one whole element: text after it, or a missing close tag, refuses it all.
TEST(PlayerText, RepliesBecomeJsonAndOtherTextIsRefused) {
    struct Case {
        std::string xml;
        bool ok;
        std::string json;
    } cases[] = {
        {"<string></string>", true, "\"\""},
        {"<string>a&amp;b</string>", true, "\"a&b\""},
        {"<string>&lt;&gt;&quot;&apos;&#233;&#x1F600;</string>", true, "\"<>\\\"'\xC3\xA9\xF0\x9F\x98\x80\""},
        {"<string>MA==</string>", true, "\"MA==\""},
        {"<number>1.5</number>", true, "1.5"},
        {"<number>-1</number>", true, "-1"},
        {"<number>NaN</number>", true, "null"},
        {"<true/>", true, "true"},
        {"<false/>", true, "false"},
        {"<null/>", true, "null"},
        {"<undefined/>", true, "undefined"},
        {"<array><property id=\"0\"><true/></property></array>", true, "[true]"},
        {"<array><property id=\"0\"><undefined/></property><property id=\"1\"><string>x</string></property></array>",
         true, "[null,\"x\"]"},
        {"<object><property id=\"k&amp;\"><number>2</number></property></object>", true, "{\"k&\":2}"},
        {"", false, ""},
        {"junk", false, ""},
        {"<string>open", false, ""},
        {"<string>a<b</string>", false, ""},
        {"<string>&bogus;</string>", false, ""},
        {"<number>12abc</number>", false, ""},
        {"<true/>trailing", false, ""},
        {"<array><property id=\"0\"><true/></array>", false, ""},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused reply leaves the caller's string untouched, with no
        // half-built JSON in it.
        std::string json = "unchanged";
        EXPECT_EQ(ValueFormToJson(c.xml, json), c.ok) << c.xml;
        if (c.ok) EXPECT_EQ(json, c.json) << c.xml;
        else EXPECT_EQ(json, "unchanged") << c.xml;
    }
}

TEST(PlayerText, DeepNestingIsRefusedNotRecursedWithoutEnd) {
    std::string xml;
    // No element is ever closed, so this text is malformed at any depth; what the 10000 levels add
    // is that the parser must return false rather than run out of stack.
    for (int i = 0; i < 10000; ++i) xml += "<array><property id=\"0\">";
    std::string json;
    EXPECT_FALSE(ValueFormToJson(xml, json));
}

TEST(PlayerText, InvokeRequestsGiveTheNameAndArgumentLiterals) {
    InvokeRequest request;
    ASSERT_TRUE(ParseInvoke("<invoke name=\"RuvOnAsyncEvent\" returntype=\"xml\"><arguments><string>onComplete</string>"
                            "<string>7</string><string>eyB9</string></arguments></invoke>",
                            request));
    EXPECT_EQ(request.name, "RuvOnAsyncEvent");
    // Arguments are kept as ready literals, quotes included, so the string 7 stays "\"7\"" and
    // does not turn into a number.
    EXPECT_EQ(request.args, (std::vector<std::string>{"\"onComplete\"", "\"7\"", "\"eyB9\""}));

    // The same request object is parsed into again on purpose: 5 arguments after the earlier 3,
    // then none, show that each parse replaces the list instead of adding to it.
    ASSERT_TRUE(ParseInvoke("<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><string>b</string>"
                            "<string>c</string><string>d&quot;</string><string></string></arguments></invoke>",
                            request));
    EXPECT_EQ(request.args.size(), 5u);
    EXPECT_EQ(request.args[3], "\"d\\\"\"");

    ASSERT_TRUE(ParseInvoke("<invoke name=\"none\" returntype=\"xml\"><arguments></arguments></invoke>", request));
    EXPECT_TRUE(request.args.empty());

    // The name is judged after its entities are decoded, so a&lt;b is refused as a<b. The other
    // rows are call text in place of a name, an empty name, cut or unclosed requests, and text
    // after the end.
    for (const char* bad : {
             "",
             "<invoke name=\"a&lt;b\" returntype=\"xml\"><arguments></arguments></invoke>",  // no identifier
             "<invoke name=\"a(1)\" returntype=\"xml\"><arguments></arguments></invoke>",
             "<invoke name=\"\" returntype=\"xml\"><arguments></arguments></invoke>",
             "<invoke name=\"f\" returntype=\"xml\"><arguments><string>cut",
             "<invoke name=\"f\" returntype=\"xml\"><arguments><string>x</string></arguments>",
             "<invoke name=\"f\" returntype=\"xml\"><arguments></arguments></invoke>more",
             "<invoke name=\"f",
         }) {
        InvokeRequest refused;
        EXPECT_FALSE(ParseInvoke(bad, refused)) << bad;
    }
}

TEST(PlayerText, PagePathsTurnBackIntoWhatTheMovieAskedFor) {
    // Only this exact token followed by .rel/ or .url/ marks a path as encoded by the page. A
    // different token, or this one with an extra x, falls through to the plain case: a slash and
    // the decoded path.
    const std::string own = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    struct Case {
        // Relative paths sit under eight numbered directories, and each one missing stands for a
        // "../" the browser has already resolved: 1 to 6 present leaves two, hence "../../x".
        // Percent escapes are decoded for relative and absolute paths but kept in .url/ ones,
        // which are rebuilt as whole URLs; a javascript scheme gives an empty string.
        std::string path, url;
    } cases[] = {
        {own + ".rel/1/2/3/4/5/6/7/8/rel/data.txt", "rel/data.txt"},
        {own + ".rel/1/2/3/4/5/6/7/up.txt", "../up.txt"},
        {own + ".rel/1/2/3/4/5/6/x", "../../x"},
        {own + ".rel/x", "../../../../../../../../x"},
        {own + ".rel/1/2/3/4/5/6/7/8/my%20file.txt", "my file.txt"},
        {own + ".url/http/127.0.0.1:8080/a?b=1&c=2", "http://127.0.0.1:8080/a?b=1&c=2"},
        {own + ".url/file/tmp/with%20blank.txt", "file:///tmp/with%20blank.txt"},
        {own + ".url/javascript/alert(1)", ""},
        {"tmp/a%20b%23c.txt", "/tmp/a b#c.txt"},
        // Absolute paths of the movie that look like the page's names, or another run's.
        {"index.html", "/index.html"},
        {"page/bridge.js", "/page/bridge.js"},
        {"ruffle/ruffle.js", "/ruffle/ruffle.js"},
        {"~movie", "/~movie"},
        {"~rel/1/2/3/4/5/6/7/8/x", "/~rel/1/2/3/4/5/6/7/8/x"},
        {"~url/http/127.0.0.1/x", "/~url/http/127.0.0.1/x"},
        {"ffffffffffffffffffffffffffffffff.rel/x", "/ffffffffffffffffffffffffffffffff.rel/x"},
        {own + "x.rel/x", "/" + own + "x.rel/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(player::MovieUrl(c.path, own), c.url) << c.path;
}

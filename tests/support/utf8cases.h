// Byte sequences at the edges of well-formed UTF-8 (RFC 3629), with the verdicts of the two rules
// UTF-8 is checked by, for the tests of every place that checks it. Header only: the path
// redirection tests link none of the test support library.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct Utf8Case {
    const char* what;
    std::string bytes;
    bool wellFormed;
    // The byte pattern alone: lead bytes C2 to F4, each followed by the continuation bytes (80 to
    // BF) it announces, whatever value they give.
    bool bytePattern;
};

// No case begins with a byte-order mark; where a NUL stands, what follows it is well-formed, so a
// reader that ends the text at the NUL gives the same verdict.
inline const std::vector<Utf8Case>& Utf8Cases() {
    using namespace std::string_literals;
    static const std::vector<Utf8Case> cases = {
        {"empty", "", true, true},
        {"NUL", "\0"s, true, true},
        {"NUL inside", "a\0\xC3\xA9"s, true, true},
        {"ASCII", "plain text", true, true},
        {"mixed", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, true},
        {"U+0080", "\xC2\x80", true, true},
        {"U+07FF", "\xDF\xBF", true, true},
        {"U+0800", "\xE0\xA0\x80", true, true},
        {"U+D7FF", "\xED\x9F\xBF", true, true},
        {"U+E000", "\xEE\x80\x80", true, true},
        {"U+FFFE", "\xEF\xBF\xBE", true, true},
        {"U+FFFF", "\xEF\xBF\xBF", true, true},
        {"U+10000", "\xF0\x90\x80\x80", true, true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, true},
        {"overlong NUL", "\xC0\x80", false, false},
        {"overlong /", "\xC0\xAF", false, false},
        {"overlong U+007F", "\xC1\xBF", false, false},
        {"overlong U+07FF in three", "\xE0\x9F\xBF", false, true},
        {"overlong NUL in three", "\xE0\x80\x80", false, true},
        {"overlong U+FFFF in four", "\xF0\x8F\xBF\xBF", false, true},
        {"surrogate U+D800", "\xED\xA0\x80", false, true},
        {"surrogate U+DFFF", "\xED\xBF\xBF", false, true},
        {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false, true},
        {"U+110000", "\xF4\x90\x80\x80", false, true},
        {"U+13FFFF", "\xF4\xBF\xBF\xBF", false, true},
        {"lead F5", "\xF5\x80\x80\x80", false, false},
        {"lead F7", "\xF7\xBF\xBF\xBF", false, false},
        {"five bytes", "\xF8\x88\x80\x80\x80", false, false},
        {"six bytes", "\xFC\x84\x80\x80\x80\x80", false, false},
        {"byte FE", "a\xFE", false, false},
        {"byte FF", "a\xFF", false, false},
        {"lone continuation", "\x80", false, false},
        {"continuation after ASCII", "a\xBF", false, false},
        {"continuation after a whole sequence", "\xE2\x82\xAC\xBF", false, false},
        {"cut two", "\xC3", false, false},
        {"cut three", "cut \xE2\x82", false, false},
        {"cut four", "\xF0\x9F\x98", false, false},
        {"cut before ASCII", "\xE2\x82x", false, false},
        {"lead before lead", "\xC3\xC3\xA9", false, false},
        {"NUL as continuation", "\xC3\0"s, false, false},
    };
    return cases;
}

}  // namespace testsupport

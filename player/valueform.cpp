/*
 * Turns the player's XML-like text into JSON literals and invoke requests, and maps page paths to
 * URLs. ValueFormToJson and ParseInvoke each run a Reader, a cursor that moves forward over the
 * text and builds JSON by recursive descent, while Unescape decodes entities and JsonString quotes
 * the result again for script. Both fill a local result first and hand it over only after the
 * whole text has been consumed, so a refused text leaves the caller's output untouched. MovieUrl
 * is independent of the Reader and works on string prefixes alone.
 */
#include "valueform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace player {
namespace {

// The outermost value has depth 0 and a value at depth 64 is still read; one level deeper is
// refused, which bounds the recursion of Reader::Value on hostile nesting.
constexpr int kMaxDepth = 64;

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) { out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
    else { out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
}

// The next code point of UTF-8 text, or U+FFFD for a malformed sequence (one byte eaten).
uint32_t NextCodePoint(const std::string& s, size_t& i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
    // follows. A stray continuation byte or 0xF8 and above gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end of the text is malformed as well; this test keeps the reads of
    // s[i + k] below inside the string.
    if (extra < 0 || i + extra >= s.size() + (extra ? 0 : 1)) { ++i; return extra == 0 ? b : 0xFFFD; }
    uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char n = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: C3 41
        // yields U+FFFD and then 'A'.
        if ((n & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        c = (c << 6) | (n & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused by the smallest value each length may carry: C0 80 decodes to 0,
    // below 0x80. Surrogates and values past U+10FFFF are refused too.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++i; return 0xFFFD; }
    i += extra + 1;
    return c;
}

// XML text with the five named entities and numeric references; false for a bare '<' or '&'.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') return false;
        if (c != '&') { out += c; continue; }
        const size_t semi = text.find(';', i);
        // At most nine characters may stand between '&' and ';', enough for #x10FFFF and #1114111.
        // This also keeps the number passed to strtoul below small enough not to overflow.
        if (semi == std::string::npos || semi - i > 10) return false;
        const std::string name = text.substr(i + 1, semi - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits = name.substr(hex ? 2 : 1);
            // strtoul would accept leading blanks and signs, so the digits are checked beforehand.
            if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                return false;
            const unsigned long code = strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
            AppendUtf8(out, static_cast<uint32_t>(code));
        } else {
            return false;
        }
        i = semi;
    }
    return true;
}

// A JSON number as written, or false.
bool IsJsonNumber(const std::string& t) {
    size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !isdigit(static_cast<unsigned char>(t[i]))) return false;
    // A leading zero must stand alone: for "012" the scan stops after the 0 and the final length
    // check fails.
    if (t[i] == '0') ++i;
    else while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (i >= t.size() || !isdigit(static_cast<unsigned char>(t[i]))) return false;
        while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= t.size() || !isdigit(static_cast<unsigned char>(t[i]))) return false;
        while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) ++i;
    }
    return i == t.size();
}

// A failed read may leave the cursor midway and the output half built, so callers give up on the
// whole text after a false from Until or Value.
class Reader {
public:
    explicit Reader(const std::string& text) : s(text) {}

    // Moves the cursor only on an exact match, so alternatives can be tried one after another. No
    // blanks are skipped: "<true />" does not match "<true/>".
    bool Eat(const char* token) {
        const size_t n = strlen(token);
        if (s.compare(p, n, token) != 0) return false;
        p += n;
        return true;
    }
    bool AtEnd() const { return p == s.size(); }

    // The text up to the closing tag, consumed with it.
    bool Until(const char* close, std::string& text) {
        const size_t end = s.find(close, p);
        if (end == std::string::npos) return false;
        text = s.substr(p, end - p);
        p = end + strlen(close);
        return true;
    }

    // Here top decides only how <undefined/> is written; nested values pass false because JSON has
    // no such literal.
    bool Value(std::string& out, bool top, int depth) {
        if (depth > kMaxDepth) return false;
        std::string raw, text;
        if (Eat("<string>")) {
            if (!Until("</string>", raw) || !Unescape(raw, text)) return false;
            out = JsonString(text);
            return true;
        }
        if (Eat("<string/>")) { out = "\"\""; return true; }
        if (Eat("<number>")) {
            if (!Until("</number>", raw) || raw.empty() || raw.size() > 64) return false;
            // A valid JSON number is passed through unchanged, which keeps its digits free of
            // rounding.
            if (IsJsonNumber(raw)) { out = raw; return true; }
            char* end = nullptr;
            // Spellings that C accepts but JSON does not are rewritten: ".5" becomes 0.5 and "012"
            // becomes 12. Text left over after the number is refused.
            const double d = strtod(raw.c_str(), &end);
            if (*end != '\0') return false;
            if (!std::isfinite(d)) { out = "null"; return true; }  // JSON has no NaN nor Infinity
            char buf[40];
            // Seventeen significant digits are enough to restore the same double when the text is
            // read back.
            snprintf(buf, sizeof buf, "%.17g", d);
            out = buf;
            return true;
        }
        if (Eat("<true/>")) { out = "true"; return true; }
        if (Eat("<false/>")) { out = "false"; return true; }
        if (Eat("<null/>")) { out = "null"; return true; }
        if (Eat("<undefined/>")) { out = top ? "undefined" : "null"; return true; }
        const bool array = Eat("<array>");
        if (array || Eat("<object>")) {
            out = array ? "[" : "{";
            bool first = true;
            while (Eat("<property id=\"")) {
                std::string id, key, value;
                // The id runs to the first "> pair, so a quote inside it means a further
                // attribute, and the property is refused.
                if (!Until("\">", raw) || raw.find('"') != std::string::npos || !Unescape(raw, key)) return false;
                if (!Value(value, false, depth + 1) || !Eat("</property>")) return false;
                if (!first) out += ',';
                first = false;
                // Array elements are written in the order they appear, and their ids are not used
                // as indexes. Object keys are not checked for duplicates; a repeated one is
                // written again.
                out += array ? value : JsonString(key) + ":" + value;
            }
            if (!Eat(array ? "</array>" : "</object>")) return false;
            out += array ? "]" : "}";
            return true;
        }
        return false;
    }

private:
    // Held by reference: the text must outlive the Reader.
    const std::string& s;
    // Stays at or below s.size(), since it advances only over matched text; compare would throw
    // beyond that.
    size_t p = 0;
};

// Decodes in one pass, so "%2541" gives "%41". A '%' without two hex digits after it is copied as
// it stands.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Limits the name to letters, digits, '_' and '$', not starting with a digit. Reserved words are
// not filtered out.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 256 || isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
    return true;
}

}  // namespace

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size();) {
        // NextCodePoint advances i itself, by at least one byte even on malformed input, so the
        // loop has no increment and still ends.
        const uint32_t c = NextCodePoint(utf8, i);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == 0x7F) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                AppendUtf8(out, c);
            }
        }
    }
    return out + "\"";
}

bool ValueFormToJson(const std::string& xml, std::string& json) {
    Reader reader(xml);
    std::string out;
    if (!reader.Value(out, true, 0) || !reader.AtEnd()) return false;
    json = out;
    return true;
}

bool ParseInvoke(const std::string& xml, InvokeRequest& request) {
    Reader reader(xml);
    std::string raw, name;
    if (!reader.Eat("<invoke name=\"") || !reader.Until("\"", raw) || !Unescape(raw, name) || !IsIdentifier(name))
        return false;
    if (!reader.Eat(" returntype=\"xml\">") || !reader.Eat("<arguments>")) return false;
    std::vector<std::string> args;
    while (!reader.Eat("</arguments>")) {
        std::string value;
        // The 1024th argument is accepted and a 1025th refused. Arguments are read as top values,
        // so "undefined" can appear among them.
        if (args.size() >= 1024 || !reader.Value(value, true, 0)) return false;
        args.push_back(value);
    }
    if (!reader.Eat("</invoke>") || !reader.AtEnd()) return false;
    request.name = name;
    request.args = std::move(args);
    return true;
}

std::string MovieUrl(const std::string& path, const std::string& own) {
    const std::string relative = own + ".rel/", url = own + ".url/";
    if (path.compare(0, relative.size(), relative) == 0) {
        size_t pos = relative.size();
        int levels = 0;
        // The levels must appear in order from 1 to 8, and counting stops at the first segment
        // that differs. With own "p", "p.rel/1/2/3/4/5/6/7/img/a.swf" matches seven levels and
        // gives "../img/a.swf".
        while (levels < 8 && pos + 1 < path.size() && path[pos] == char('1' + levels) && path[pos + 1] == '/') {
            ++levels;
            pos += 2;
        }
        std::string up;
        for (int i = levels; i < 8; ++i) up += "../";
        // Decoding comes after the levels are counted, so an escaped digit or slash is not taken
        // for a level.
        return up + PercentDecode(path.substr(pos));
    }
    if (path.compare(0, url.size(), url) == 0) {
        const size_t slash = path.find('/', url.size());
        if (slash == std::string::npos) return std::string();
        const std::string scheme = path.substr(url.size(), slash - url.size());
        const std::string rest = path.substr(slash + 1);
        if (scheme == "file") return "file:///" + rest;
        if (scheme == "http" || scheme == "https" || scheme == "ftp") return scheme + "://" + rest;
        return std::string();
    }
    return "/" + PercentDecode(path);
}

}  // namespace player

/*
 * Builds the values a script works with and converts them to text, numbers and booleans, throwing
 * ScriptFault when a conversion has no result. Values come from factory functions that set a type
 * tag and the one matching field; the conversions switch on that tag. ToReal and ToInteger both go
 * through ToNumber, which parses text, while the fault messages quote the offending value through
 * DisplayText. The remaining helpers treat strings as UTF-8 and find characters by their lead
 * bytes, so counts, offsets, folding and truncation work on characters rather than bytes.
 */
#include "platform/scriptcomponent/scriptvalue.h"

#include "platform/scriptcomponent/scriptcomponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scriptcomponent {

// The result may be a Real: a value beyond kMaxInteger in either direction becomes floating point,
// so callers must check the type before reading the integer field.
Value Value::Integer(int64_t value) {
    if (value > kMaxInteger || value < -kMaxInteger) return Real(static_cast<double>(value));
    Value v;
    v.type = Type::Integer;
    v.integer = value;
    return v;
}

Value Value::Real(double value) {
    Value v;
    v.type = Type::Real;
    v.real = value;
    return v;
}

Value Value::Text(std::string value) {
    Value v;
    v.type = Type::Text;
    v.text = std::make_shared<const std::string>(std::move(value));
    return v;
}

Value Value::Boolean(bool value) {
    Value v;
    v.type = Type::Boolean;
    v.boolean = value;
    return v;
}

// Nesting is one more than that of the deepest item, so an empty list has 1. Refusing to go past
// kMaxListNesting here also bounds the recursion in DisplayText, ToText and ToNumber, which
// descend once per level.
Value Value::List(std::vector<Value> items) {
    int deepest = 0;
    for (const Value& item : items) deepest = std::max(deepest, item.nesting);
    if (deepest >= kMaxListNesting) throw ScriptFault{kErrStackOverflow, "Stack overflow."};
    Value v;
    v.nesting = deepest + 1;
    v.type = Type::List;
    v.list = std::make_shared<const std::vector<Value>>(std::move(items));
    return v;
}

// Keeps twelve significant digits and puts a decimal point in every finite result, so 3 gives
// "3.0" and stays distinct from an integer. Infinities are written as a finite-looking 1.0E+308
// with their sign.
std::string RealText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "1.0E+308" : "-1.0E+308";
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.12g", value);
    std::string text = buffer;
    const size_t e = text.find('e');
    std::string mantissa = e == std::string::npos ? text : text.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += ".0";
    if (e == std::string::npos) return mantissa;
    // "1e+20" -> "1.0E+20"
    const char sign = text[e + 1];
    // Skips the "e" and its sign, then drops leading zeros but keeps at least one digit: "1.5e-07"
    // ends as "1.5E-7".
    std::string digits = text.substr(e + 2);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    return mantissa + "E" + sign + digits;
}

// Source-like form: text is quoted and lists are braced, recursively. None gives an empty string
// instead of a fault.
std::string DisplayText(const Value& value) {
    switch (value.type) {
        case Value::Type::Integer: return std::to_string(value.integer);
        case Value::Type::Real: return RealText(value.real);
        case Value::Type::Boolean: return value.boolean ? "true" : "false";
        case Value::Type::Text: {
            std::string out = "\"";
            for (char c : *value.text) {
                // Escaping both characters keeps the closing quote unambiguous.
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            return out + "\"";
        }
        case Value::Type::List: {
            std::string out = "{";
            for (size_t i = 0; i < value.list->size(); ++i) {
                if (i) out += ", ";
                out += DisplayText((*value.list)[i]);
            }
            return out + "}";
        }
        case Value::Type::None: break;
    }
    return "";
}

// Unlike DisplayText, adds no quotes, braces or separators: the list {1, "a"} becomes "1a", and an
// empty list becomes empty text. None faults, even inside a list.
std::string ToText(const Value& value) {
    switch (value.type) {
        case Value::Type::Text: return *value.text;
        case Value::Type::Integer:
        case Value::Type::Real:
        case Value::Type::Boolean: return DisplayText(value);
        case Value::Type::List: {
            std::string out;
            for (const Value& item : *value.list) {
                out += ToText(item);
                // Checked after each item, so growth stops soon after the limit instead of running
                // through the whole list.
                if (out.size() > kMaxSize * 4) throw ScriptFault{kErrTooLarge, "Out of memory."};
            }
            return out;
        }
        case Value::Type::None: break;
    }
    throw ScriptFault{kErrCantMake, "Can't make the value into type text."};
}

namespace {

// Returns false, leaving out untouched, when the trimmed text is not entirely one number; blank
// text and a lone sign both fail.
bool ParseNumber(const std::string& raw, Value& out) {
    size_t begin = raw.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    const size_t end = raw.find_last_not_of(" \t\r\n");
    const std::string text = raw.substr(begin, end - begin + 1);
    size_t i = 0;
    if (text[i] == '-' || text[i] == '+') ++i;
    if (i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos) {
        // More than 15 digits, leading zeros included, are read as a Real, so strtoll below cannot
        // overflow.
        if (text.size() - i > 15) {
            out = Value::Real(std::strtod(text.c_str(), nullptr));
        } else {
            out = Value::Integer(std::strtoll(text.c_str(), nullptr, 10));
        }
        return true;
    }
    // Only decimal forms: no hexadecimal, infinities or NaN.
    if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* stop = nullptr;
    const double value = std::strtod(text.c_str(), &stop);
    // strtod must consume everything: "1-2" passes the character filter but stops at the second
    // sign and is rejected.
    if (!stop || *stop != '\0' || stop == text.c_str()) return false;
    out = Value::Real(value);
    return true;
}

}  // namespace

Value ToNumber(const Value& value) {
    if (value.IsNumber()) return value;
    Value number;
    if (value.type == Value::Type::Text && ParseNumber(*value.text, number)) return number;
    // A one-item list stands for its item, at any depth, so {{"5"}} gives 5. A fault then quotes
    // the innermost value.
    if (value.type == Value::Type::List && value.list->size() == 1) return ToNumber((*value.list)[0]);
    throw ScriptFault{kErrCantMake, "Can't make " + DisplayText(value) + " into type number."};
}

double ToReal(const Value& value) {
    const Value number = ToNumber(value);
    return number.type == Value::Type::Integer ? static_cast<double>(number.integer) : number.real;
}

int64_t ToInteger(const Value& value) {
    const Value number = ToNumber(value);
    if (number.type == Value::Type::Integer) return number.integer;
    // Accepts only whole reals: 3.0 gives 3, while 3.5 and NaN fail the floor test. Below 9e15 a
    // double still holds whole numbers exactly, and the bound also keeps infinity out of the cast.
    if (std::floor(number.real) == number.real && std::fabs(number.real) < 9e15) return static_cast<int64_t>(number.real);
    throw ScriptFault{kErrCantMake, "Can't make " + DisplayText(value) + " into type integer."};
}

// Numbers are not accepted, and text must match exactly apart from case, without surrounding
// spaces.
bool ToBoolean(const Value& value) {
    if (value.type == Value::Type::Boolean) return value.boolean;
    if (value.type == Value::Type::Text) {
        const std::string folded = FoldCase(*value.text);
        if (folded == "true") return true;
        if (folded == "false") return false;
    }
    throw ScriptFault{kErrCantMake, "Can't make " + DisplayText(value) + " into type boolean."};
}

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts characters.
size_t CharacterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::vector<size_t> CharacterOffsets(const std::string& text) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
    // The extra end offset lets character k span offsets[k] to offsets[k + 1], the last one
    // included. "aé" gives 0, 1, 3, and empty text gives just 0.
    offsets.push_back(text.size());
    return offsets;
}

namespace {

uint32_t FoldCodePoint(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;                 // Latin-1
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A: mostly pairs, upper case even (odd in two runs)
        const bool oddRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddRun ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;                // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                               // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

std::string FoldCase(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
            continue;
        }
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A stray continuation byte or a sequence cut off by the end of the text is copied
        // bytewise, which also keeps text[i + k] in bounds.
        if (length == 1 || i + length > text.size()) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The mask strips the length marker from the lead byte, and each following byte adds six
        // bits. "É" is C3 89: 3 << 6 | 9 is 0xC9, which folds to 0xE9 and is written back as C3
        // A9.
        uint32_t code = c & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const uint32_t folded = FoldCodePoint(code);
        // Only two-byte forms are re-encoded below; unchanged or larger code points keep their
        // original bytes.
        if (folded == code || folded >= 0x800 || code >= 0x800) {
            out.append(text, i, length);
        } else {
            out += static_cast<char>(0xC0 | (folded >> 6));
            out += static_cast<char>(0x80 | (folded & 0x3F));
        }
        i += length;
    }
    return out;
}

// Cuts at a character boundary, so the result may be shorter than maxBytes: "aé" limited to 2
// bytes gives "a". Reading text[end] is in range because the text is longer than maxBytes here.
std::string Utf8Prefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace scriptcomponent

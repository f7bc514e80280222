// The values of the script language and their conversions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scriptcomponent {

// An error raised while compiling or running; caught at the component's calls.
struct ScriptFault {
    int number;
    std::string message;
};

constexpr int64_t kMaxInteger = 536870911;
constexpr int kMaxListNesting = 500;

struct Value {
    enum class Type { None, Integer, Real, Text, Boolean, List };
    Type type = Type::None;
    int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::shared_ptr<const std::string> text;          // UTF-8
    std::shared_ptr<const std::vector<Value>> list;
    int nesting = 0;  // lists inside lists: 1 for a list of plain values

    static Value Integer(int64_t value);  // a real when outside ±536870911
    static Value Real(double value);
    static Value Text(std::string value);
    static Value Boolean(bool value);
    // Throws -2706 for lists nested deeper than kMaxListNesting.
    static Value List(std::vector<Value> items);

    bool IsNumber() const { return type == Type::Integer || type == Type::Real; }
};

// Source form (for display): 3, 2.5, 2.0, "a\"b", {1, 2.5, "x"}, true.
std::string DisplayText(const Value& value);
// Number form of a real: at most 12 significant digits, always with a decimal point.
std::string RealText(double value);
// Plain text of a text, number or boolean; lists become the texts of their items joined;
// throws -1700 for what has none.
std::string ToText(const Value& value);
// A number: numbers as they are, text that reads as a number; throws -1700 otherwise.
Value ToNumber(const Value& value);
double ToReal(const Value& value);
// An integer for counts and indexes; throws -1700 for what is not a whole number.
int64_t ToInteger(const Value& value);
bool ToBoolean(const Value& value);

// UTF-8 helpers: characters are code points.
size_t CharacterCount(const std::string& text);
// Byte offsets of every character, and the text's size at the end.
std::vector<size_t> CharacterOffsets(const std::string& text);
// Lower case for comparisons that ignore letter case (ASCII, Latin-1, Greek, Cyrillic).
std::string FoldCase(const std::string& text);
// The longest prefix of at most maxBytes bytes that ends at a character boundary.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);

}  // namespace scriptcomponent

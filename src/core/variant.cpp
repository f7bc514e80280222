#include "core/variant.h"

#include "core/bytescan.h"
#include "core/jsonparse.h"
#include "core/variantreply.h"

#include <json-c/json.h>

#include "package/base64.h"
#include "platform/hugepages/hugepages.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

locale_t CLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Where the text goes: appended to a string.
struct TextSink {
    std::string& out;
    void Put(const char* s, size_t n) { out.append(s, n); }
    void Put(char c) { out.push_back(c); }
    void Room(size_t n) {
        if (out.capacity() - out.size() < n) out.reserve(out.size() + n);
    }
};

// Only counted: the exact length of the text.
struct CountSink {
    size_t size = 0;
    void Put(const char*, size_t n) { size += n; }
    void Put(char) { ++size; }
    void Room(size_t) {}
};

// Base64-encoded as it comes, into a buffer of the encoded text's exact size: whole groups of
// three straight from the source, the rest through a small staging buffer.
class Base64Sink {
public:
    explicit Base64Sink(char* out) : out_(out) {}
    void Put(char c) {
        stage_[staged_++] = c;
        if (staged_ == sizeof stage_) Flush();
    }
    void Put(const char* s, size_t n) {
        if (staged_ != 0) {
            const size_t fill = std::min(n, sizeof stage_ - staged_);
            std::memcpy(stage_ + staged_, s, fill);
            staged_ += fill;
            s += fill;
            n -= fill;
            if (staged_ < sizeof stage_) return;
            Flush();
        }
        const size_t whole = n / 3 * 3;
        Encode(s, whole);
        std::memcpy(stage_, s + whole, n - whole);
        staged_ = n - whole;
    }
    void Room(size_t) {}
    // The last group, padded; the end of what was written.
    char* Finish() {
        Encode(stage_, staged_);
        staged_ = 0;
        return out_;
    }

private:
    void Encode(const char* s, size_t n) {
        if (n != 0) out_ += CyoEncode::Base64Encode(out_, s, n);
    }
    void Flush() {
        Encode(stage_, staged_);
        staged_ = 0;
    }
    char* out_;
    char stage_[3 * 1024];
    size_t staged_ = 0;
};

// A string whose text the variant holds itself (qelVariantTakeString): json-c's own string stays
// empty and the text is its user data, freed with it. A string's user data is never anything
// else. Its serializer is set when it is made, since setting it again frees the user data.
struct HeldText {
    std::string text;
};
void DeleteHeld(json_object*, void* held) { delete static_cast<HeldText*>(held); }
constexpr size_t kHeldTextBytes = 1 << 20;

const HeldText* Held(json_object* v) {
    return json_object_is_type(v, json_type_string) ? static_cast<const HeldText*>(json_object_get_userdata(v)) : nullptr;
}

// A string's text and length, held or json-c's own.
struct Chars {
    const char* s;
    size_t len;
};
Chars StringOf(json_object* v) {
    if (const HeldText* held = Held(v)) return {held->text.c_str(), held->text.size()};
    return {json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v))};
}

template <class Sink>
void WriteString(Sink& out, const char* s, size_t len) {
    static const char kHex[] = "0123456789abcdef";
    // A long text is given its room at once (small ones grow the usual way).
    if (len >= 4096) out.Room(len + len / 16 + 2);
    out.Put('"');
    size_t run = 0;  // start of the bytes not yet written
    for (size_t i = bytescan::NextSpecial<true>(s, 0, len); i < len; i = bytescan::NextSpecial<true>(s, i + 1, len)) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        out.Put(s + run, i - run);
        run = i + 1;
        switch (c) {
        case '\b': out.Put("\\b", 2); break;
        case '\t': out.Put("\\t", 2); break;
        case '\n': out.Put("\\n", 2); break;
        case '\r': out.Put("\\r", 2); break;
        case '"': out.Put("\\\"", 2); break;
        case '/': out.Put("\\/", 2); break;
        case '\\': out.Put("\\\\", 2); break;
        default: {
            const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.Put(escaped, 6);
        }
        }
    }
    out.Put(s + run, len - run);
    out.Put('"');
}

template <class Sink>
void Put(Sink& out, const char* text) {
    out.Put(text, strlen(text));
}

template <class Sink>
void WriteDouble(Sink& out, double d) {
    if (!std::isfinite(d)) {
        Put(out, "null");
        return;
    }
    // DBL_MAX in "%lf" is 309 digits and ".000000".
    char buf[400];
    locale_t old = uselocale(CLocale());
    const int n = snprintf(buf, sizeof buf, "%lf", d);
    uselocale(old);
    out.Put(buf, static_cast<size_t>(n));
}

// The mark of the integers made by qelVariantNewInt64, which are written whole. Every other
// integer is written as the 32-bit value that qelVariantGetInt reads (a movie's 2147483648 comes
// back as 2147483647), the form replies have always had.
char kWholeInteger;

template <class Sink>
void WriteValue(Sink& out, json_object* v) {
    switch (json_object_get_type(v)) {
    case json_type_null: Put(out, "null"); break;
    case json_type_boolean: Put(out, json_object_get_boolean(v) ? "true" : "false"); break;
    case json_type_int: {
        const int64_t value = json_object_get_userdata(v) == &kWholeInteger ? json_object_get_int64(v) : json_object_get_int(v);
        char buf[24];
        const char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
        out.Put(buf, static_cast<size_t>(end - buf));
        break;
    }
    case json_type_double: WriteDouble(out, json_object_get_double(v)); break;
    case json_type_string: {
        const Chars text = StringOf(v);
        WriteString(out, text.s, text.len);
        break;
    }
    case json_type_object: {
        out.Put('{');
        bool first = true;
        json_object_object_foreach(v, key, child) {
            Put(out, first ? " " : ", ");
            first = false;
            WriteString(out, key, strlen(key));
            out.Put(": ", 2);
            WriteValue(out, child);
        }
        out.Put(" }", 2);
        break;
    }
    case json_type_array: {
        out.Put('[');
        const size_t n = json_object_array_length(v);
        for (size_t i = 0; i < n; ++i) {
            Put(out, i == 0 ? " " : ", ");
            WriteValue(out, json_object_array_get_idx(v, i));
        }
        out.Put(" ]", 2);
        break;
    }
    }
}

// json-c serializer hook: the whole tree is written by WriteValue, so the children's own
// serializers never matter.
int Serialize(json_object* v, printbuf* pb, int /*level*/, int /*flags*/) {
    std::string text;
    TextSink sink{text};
    WriteValue(sink, v);
    return printbuf_memappend(pb, text.data(), static_cast<int>(text.size()));
}

}  // namespace

extern "C" {

qelVariant qelVariantNewNull() { return nullptr; }
qelVariant qelVariantNewBoolean(unsigned value) { return json_object_new_boolean((value & 0xFF) != 0); }
qelVariant qelVariantNewInt(int value) { return json_object_new_int(value); }
qelVariant qelVariantNewDouble(double value) { return json_object_new_double(value); }
qelVariant qelVariantNewString(const char* utf8) { return json_object_new_string(utf8 ? utf8 : ""); }
qelVariant qelVariantNewObject() { return json_object_new_object(); }
qelVariant qelVariantNewArray() { return json_object_new_array(); }

int qelVariantObjectAdd(qelVariant object, const char* name, qelVariant value) {
    if (!json_object_is_type(object, json_type_object) || !name) {
        json_object_put(value);
        return -1;
    }
    json_object_object_del(object, name);
    return json_object_object_add(object, name, value) == 0 ? 0 : -1;
}

int qelVariantArrayAdd(qelVariant array, qelVariant value) {
    if (!json_object_is_type(array, json_type_array)) {
        json_object_put(value);
        return -1;
    }
    return json_object_array_add(array, value) == 0 ? 0 : -1;
}

int qelVariantArrayLength(qelVariant array) {
    if (!json_object_is_type(array, json_type_array)) return 0;
    return static_cast<int>(json_object_array_length(array));
}

qelVariant qelVariantArrayGetElement(qelVariant array, int index) {
    if (index < 0 || index >= qelVariantArrayLength(array)) return nullptr;
    return json_object_array_get_idx(array, static_cast<size_t>(index));
}

bool qelVariantGetBoolean(qelVariant value) {
    switch (json_object_get_type(value)) {
    case json_type_boolean: return json_object_get_boolean(value);
    case json_type_int: return json_object_get_int64(value) != 0;
    case json_type_double: return json_object_get_double(value) != 0.0;
    case json_type_string: return StringOf(value).len > 0;
    default: return false;
    }
}

int qelVariantGetInt(qelVariant value) {
    switch (json_object_get_type(value)) {
    case json_type_boolean:
    case json_type_int:
    case json_type_double: return json_object_get_int(value);
    case json_type_string: {
        if (!Held(value)) return json_object_get_int(value);
        // json-c's own reading of a string, clamped to 32 bits.
        int64_t parsed = 0;
        if (json_parse_int64(StringOf(value).s, &parsed) != 0) return 0;
        return static_cast<int>(std::clamp<int64_t>(parsed, INT_MIN, INT_MAX));
    }
    default: return 0;
    }
}

double qelVariantGetDouble(qelVariant value) {
    switch (json_object_get_type(value)) {
    case json_type_boolean:
    case json_type_int: return static_cast<double>(json_object_get_int64(value));
    case json_type_double: return json_object_get_double(value);
    case json_type_string: {
        const char* text = StringOf(value).s;
        char* end = nullptr;
        const double d = strtod_l(text, &end, CLocale());
        return end == text ? 0.0 : d;
    }
    default: return 0.0;
    }
}

const char* qelVariantGetString(qelVariant value) {
    if (!value) return nullptr;
    if (json_object_is_type(value, json_type_string)) return StringOf(value).s;
    return qelVariantStringify(value);
}

const char* qelVariantStringify(qelVariant value) {
    if (!value) return "null";
    // The value's own mark stays (the serializer and the mark share json-c's user data). A held
    // text has its serializer already.
    if (!Held(value)) json_object_set_serializer(value, Serialize, json_object_get_userdata(value), nullptr);
    return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
}

qelVariant qelVariantDeStringify(const char* utf8) {
    if (!utf8) return nullptr;
    // Plain call texts are read straight into values; json-c reads whatever the quick reader
    // declines.
    json_object* quick = nullptr;
    if (QuickParseJson(utf8, &quick)) return quick;
    // A fresh tokener each time: json-c's reset leaves the half of a \u surrogate pair from the
    // previous text in place, which then lands in the next text's first \u escape.
    return json_tokener_parse(utf8);
}

void qelVariantFree(qelVariant value) { json_object_put(value); }

}  // extern "C"

qelVariant qelVariantObjectGet(qelVariant object, const char* name) {
    json_object* member = nullptr;
    if (!json_object_is_type(object, json_type_object) || !name) return nullptr;
    return json_object_object_get_ex(object, name, &member) ? member : nullptr;
}

qelVariant qelVariantNewInt64(int64_t value) {
    json_object* integer = json_object_new_int64(value);
    json_object_set_userdata(integer, &kWholeInteger, nullptr);
    return integer;
}

qelVariant qelVariantTakeString(std::string&& utf8) {
    const size_t length = strlen(utf8.c_str());
    if (length < kHeldTextBytes) return json_object_new_string_len(utf8.c_str(), static_cast<int>(length));
    utf8.resize(length);
    json_object* string = json_object_new_string("");
    json_object_set_serializer(string, Serialize, new HeldText{std::move(utf8)}, DeleteHeld);
    return string;
}

bool qelVariantIsArray(qelVariant value) { return json_object_is_type(value, json_type_array); }
bool qelVariantIsString(qelVariant value) { return json_object_is_type(value, json_type_string); }

std::string qelVariantTextBase64(qelVariant value, const char* before, const char* after) {
    CountSink count;
    WriteValue(count, value);
    const size_t head = strlen(before), tail = strlen(after);
    const size_t size = head + (count.size + 2) / 3 * 4 + tail;
    std::string out;
    out.reserve(size);
    hugepages::Prefer(&out[0], out.capacity());
    out.resize(size);
    char* p = &out[0];
    std::memcpy(p, before, head);
    Base64Sink sink(p + head);
    WriteValue(sink, value);
    p = sink.Finish();
    std::memcpy(p, after, tail);
    return out;
}

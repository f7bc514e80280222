#include "core/variant.h"

#include <json-c/json.h>

#include <clocale>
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

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '/' || c == '\\'; }

void WriteString(std::string& out, const char* s, size_t len) {
    static const char kHex[] = "0123456789abcdef";
    // A long text is given its room at once (small ones grow the usual way).
    if (len >= 4096 && out.capacity() - out.size() < len + 2) out.reserve(out.size() + len + len / 16 + 2);
    out.push_back('"');
    size_t run = 0;  // start of the bytes not yet written
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!NeedsEscape(c)) continue;
        out.append(s + run, i - run);
        run = i + 1;
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\\': out += "\\\\"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    out.append(s + run, len - run);
    out.push_back('"');
}

void WriteDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // DBL_MAX in "%lf" is 309 digits and ".000000".
    char buf[400];
    locale_t old = uselocale(CLocale());
    snprintf(buf, sizeof buf, "%lf", d);
    uselocale(old);
    out += buf;
}

void WriteValue(std::string& out, json_object* v) {
    switch (json_object_get_type(v)) {
    case json_type_null: out += "null"; break;
    case json_type_boolean: out += json_object_get_boolean(v) ? "true" : "false"; break;
    case json_type_int: {
        char buf[16];
        snprintf(buf, sizeof buf, "%d", json_object_get_int(v));
        out += buf;
        break;
    }
    case json_type_double: WriteDouble(out, json_object_get_double(v)); break;
    case json_type_string: WriteString(out, json_object_get_string(v), json_object_get_string_len(v)); break;
    case json_type_object: {
        out.push_back('{');
        bool first = true;
        json_object_object_foreach(v, key, child) {
            out += first ? " " : ", ";
            first = false;
            WriteString(out, key, strlen(key));
            out += ": ";
            WriteValue(out, child);
        }
        out += " }";
        break;
    }
    case json_type_array: {
        out.push_back('[');
        const size_t n = json_object_array_length(v);
        for (size_t i = 0; i < n; ++i) {
            out += i == 0 ? " " : ", ";
            WriteValue(out, json_object_array_get_idx(v, i));
        }
        out += " ]";
        break;
    }
    }
}

// json-c serializer hook: the whole tree is written by WriteValue, so the children's own
// serializers never matter.
int Serialize(json_object* v, printbuf* pb, int /*level*/, int /*flags*/) {
    std::string text;
    WriteValue(text, v);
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
    case json_type_string: return json_object_get_string_len(value) > 0;
    default: return false;
    }
}

int qelVariantGetInt(qelVariant value) {
    switch (json_object_get_type(value)) {
    case json_type_boolean:
    case json_type_int:
    case json_type_double:
    case json_type_string: return json_object_get_int(value);
    default: return 0;
    }
}

double qelVariantGetDouble(qelVariant value) {
    switch (json_object_get_type(value)) {
    case json_type_boolean:
    case json_type_int: return static_cast<double>(json_object_get_int64(value));
    case json_type_double: return json_object_get_double(value);
    case json_type_string: {
        const char* text = json_object_get_string(value);
        char* end = nullptr;
        const double d = strtod_l(text, &end, CLocale());
        return end == text ? 0.0 : d;
    }
    default: return 0.0;
    }
}

const char* qelVariantGetString(qelVariant value) {
    if (!value) return nullptr;
    if (json_object_is_type(value, json_type_string)) return json_object_get_string(value);
    return qelVariantStringify(value);
}

const char* qelVariantStringify(qelVariant value) {
    if (!value) return "null";
    json_object_set_serializer(value, Serialize, nullptr, nullptr);
    return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
}

qelVariant qelVariantDeStringify(const char* utf8) {
    if (!utf8) return nullptr;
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

bool qelVariantIsArray(qelVariant value) { return json_object_is_type(value, json_type_array); }
bool qelVariantIsString(qelVariant value) { return json_object_is_type(value, json_type_string); }

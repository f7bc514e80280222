// libFuzzer target: the texts the player reads from the host (replies in the value form and
// invoke requests) and the page (URL paths), and the JSON literals it writes for the page.
// Whatever the player hands the page must be JSON the page can parse (or "undefined").
#include "support/fuzzseeds.h"
#include "valueform.h"

#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool IsJson(const std::string& text) {
    json_tokener* tokener = json_tokener_new_ex(JSON_TOKENER_DEFAULT_DEPTH);
    json_tokener_set_flags(tokener, JSON_TOKENER_STRICT);
    // With its terminating NUL, so that a number at the very end is complete.
    json_object* value = json_tokener_parse_ex(tokener, text.c_str(), static_cast<int>(text.size() + 1));
    const bool whole = json_tokener_get_error(tokener) == json_tokener_success &&
                       json_tokener_get_parse_end(tokener) >= text.size();
    json_object_put(value);
    json_tokener_free(tokener);
    return whole;
}

// A literal the page may run as script: no raw line or paragraph separator, no raw control byte.
bool ScriptSafe(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20) return false;
    return text.find("\xE2\x80\xA8") == std::string::npos && text.find("\xE2\x80\xA9") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string json;
    if (player::ValueFormToJson(text, json) && json != "undefined" && (!IsJson(json) || !ScriptSafe(json)))
        __builtin_trap();

    player::InvokeRequest request;
    if (player::ParseInvoke(text, request)) {
        if (request.name.empty() || request.name.find_first_of("\"'\\()[];,. <>&") != std::string::npos)
            __builtin_trap();
        for (const std::string& arg : request.args)
            if (arg != "undefined" && (!IsJson(arg) || !ScriptSafe(arg))) __builtin_trap();
    }

    const std::string literal = player::JsonString(text);
    if (!IsJson(literal) || !ScriptSafe(literal)) __builtin_trap();

    (void)player::MovieUrl(text, "0123abcd");
    return 0;
}

QEL_FUZZ_SEED_MAIN((std::vector<std::string>{
    "<string>MA==</string>",
    "<string>a&amp;b&lt;&#233;&#x1F600;</string>",
    "<number>-1.5e3</number>",
    "<array><property id=\"0\"><true/></property><property id=\"1\"><object><property id=\"k\"><null/>"
    "</property></object></property></array>",
    "<undefined/>",
    "<invoke name=\"RuvOnAsyncEvent\" returntype=\"xml\"><arguments><string>onComplete</string><string>7</string>"
    "<string>eyB9</string></arguments></invoke>",
    "<invoke name=\"a&lt;b\" returntype=\"xml\"><arguments></arguments></invoke>",
    "0123abcd.rel/1/2/3/data.txt?x=1",
    "0123abcd.url/http/127.0.0.1:8080/a%20b?q=1",
    "line\nbreak \xE2\x80\xA8 \xff\xfe",
}))

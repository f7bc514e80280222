// The quick reader of call texts: plain JSON arrays and objects read straight into json-c values,
// without a tokener. It reads a strict subset whose meaning json-c's own parser gives the same
// way, and declines anything else (comments, quotes other than ", \u escapes, raw control
// characters, capitalised literals, numbers outside the 18-digit integers and finite plain
// decimals, deep nesting, trailing text), which json-c then parses as before.
#pragma once

struct json_object;

// True and *out the tree when the text is read; false (and nothing made) when it is declined.
bool QuickParseJson(const char* text, json_object** out);

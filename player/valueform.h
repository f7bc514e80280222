// The texts the player speaks with the host, and the JavaScript literals it hands the page:
// the value form of replies and invoke requests (<string>, <number>, <true/>, <array> with
// <property id="...">, ...), read into JSON text, and the invoke request of a call into the
// movie, read into its function name and argument literals. Everything read here comes from
// outside the plug-in: malformed text is refused, never guessed at.
#pragma once

#include <string>
#include <vector>

namespace player {

// A JSON string literal of UTF-8 text; U+2028 and U+2029 escaped too, so the literal is also
// valid script. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& utf8);

// One value of the value form, the whole text, as JSON text ("undefined" for <undefined/>
// at the top; null inside arrays and objects). False for anything else, the empty text too.
bool ValueFormToJson(const std::string& xml, std::string& json);

struct InvokeRequest {
    std::string name;               // a plain script identifier
    std::vector<std::string> args;  // JSON literals ("undefined" allowed)
};
// <invoke name="N" returntype="xml"><arguments>values</arguments></invoke>; false when the
// text is not exactly that or the name is no identifier.
bool ParseInvoke(const std::string& xml, InvokeRequest& request);

// What the movie asked for, from the page's URL path (after "ruv://app/"), where own is the run's
// name of the page's own files: under "<own>.rel/" the relative URL below the engine's base of
// eight dummy levels (each missing level restores one "../"), under "<own>.url/<scheme>/" the
// original URL, any other path the absolute path; "" for a scheme the player does not hand on.
// (The page's own files, under "<own>/", are no URL of the movie; the caller serves them.)
std::string MovieUrl(const std::string& path, const std::string& own);

}  // namespace player

// The script runner: one op per line, run from the top when the movie's stream ends. "wait"
// ops suspend it until their callback arrives; callbacks that come while an op runs (the host
// calls back during NPN_Evaluate) are counted and never re-enter the runner.
//
//   handshake                      RuvOnCommand(false,-1,-1,B64(["qel.init"])); keeps the form id
//                                  (and "swfName" of a loader form in the variable standin.swfName)
//   call sync|async <id> <json>    RuvOnCommand with the kept form id; logs the decoded reply
//   call2 <objId> <b1,b2,...>      the RuvOnCommand2 fast path
//   eval <text>                    raw NPN_Evaluate
//   expect <text> / expect-contains <text>   against the last reply; PASS or FAIL
//   wait event <name> [id] | notify | draw | mouse | key
//   geturl <url> / posturl <url> <c-escaped data> / navigate <url> [target]
//   loadmovie-handshake            fetches standin.swfName and runs that movie's script (nothing
//                                  for an empty one)
//   function <name> <xml>          the reply to CallFunction invoke requests of that name
//   bg RRGGBB / rect x y w h RRGGBB / invalidate
//   convert x y from to / menu on|off / textinput on|off
//   exit                           makes an Application object and calls qel.Application.exitWithCode
//                                  on it with 0, or 1 after a failed expect
//   # comment
#include "standin.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace standin {
namespace {

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The first word and the rest of the line.
std::string Word(std::string& rest) {
    rest = Trim(rest);
    const size_t space = rest.find_first_of(" \t");
    std::string word = rest.substr(0, space);
    rest = space == std::string::npos ? std::string() : Trim(rest.substr(space));
    return word;
}

// Evaluates script text through the host; the reply's string, or a marker for other types.
std::string Evaluate(Instance& instance, const std::string& script, bool& isString) {
    NPString text = {script.c_str(), static_cast<uint32_t>(script.size())};
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    const bool ok = B().evaluate(instance.npp, instance.windowObject, &text, &result);
    isString = ok && result.type == NPVariantType_String;
    std::string reply;
    if (isString && result.value.stringValue.UTF8Characters)
        reply.assign(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
    else if (!ok)
        reply = "(evaluate false)";
    else
        reply = "(type " + std::to_string(result.type) + ")";
    B().releasevariantvalue(&result);
    return reply;
}

// "<string>B64</string>" -> the decoded JSON text.
bool DecodeReply(const std::string& reply, std::string& json) {
    const char kOpen[] = "<string>", kClose[] = "</string>";
    if (reply.compare(0, 8, kOpen) != 0 || reply.size() < 17 || reply.compare(reply.size() - 9, 9, kClose) != 0)
        return false;
    return Base64Decode(reply.substr(8, reply.size() - 17), json);
}

std::string CallScript(bool async, int formId, int instanceId, const std::string& json) {
    return std::string("try { __flash__toXML(RuvOnCommand(") + (async ? "true" : "false") + "," +
           std::to_string(formId) + "," + std::to_string(instanceId) + ",\"" + Base64Encode(json) +
           "\")) ; } catch (e) { \"<undefined/>\"; }";
}

// Makes one protocol call and logs the reply; false when the reply is not the protocol's.
void Call(Instance& instance, bool async, int formId, int instanceId, const std::string& json) {
    bool isString;
    const std::string reply = Evaluate(instance, CallScript(async, formId, instanceId, json), isString);
    std::string decoded;
    if (isString && DecodeReply(reply, decoded)) {
        instance.lastReply = decoded;
        instance.Log("reply", json + " -> " + Printable(decoded));
    } else {
        instance.lastReply = reply;
        instance.Log("reply", json + " raw " + Printable(reply));
    }
}

// The hand-shake's reply: the form id as decimal text (AS3), or {"formId": F, "swfName": "..."}.
void KeepFormId(Instance& instance) {
    const std::string& reply = instance.lastReply;
    const size_t key = reply.find("\"formId\"");
    if (key == std::string::npos) {
        char* end = nullptr;
        const long id = strtol(reply.c_str(), &end, 10);
        if (end != reply.c_str() && *end == '\0') instance.formId = static_cast<int>(id);
        return;
    }
    const size_t colon = reply.find(':', key);
    if (colon != std::string::npos) instance.formId = static_cast<int>(strtol(reply.c_str() + colon + 1, nullptr, 10));
    const size_t name = reply.find("\"swfName\"");
    if (name == std::string::npos) return;
    const size_t open = reply.find('"', reply.find(':', name) + 1);
    std::string path;
    for (size_t i = open + 1; open != std::string::npos && i < reply.size() && reply[i] != '"'; ++i) {
        if (reply[i] == '\\' && i + 1 < reply.size()) ++i;
        path += reply[i];
    }
    instance.variables["standin.swfName"] = path;
}

// Starts a URL request with a fresh token; logs the answer.
void Request(Instance& instance, const std::string& purpose, const std::string& url, const std::string* post) {
    const uintptr_t token = instance.nextToken++;
    instance.tokens[token] = purpose;
    NPError rc;
    if (post)
        rc = B().posturlnotify(instance.npp, url.c_str(), nullptr, static_cast<uint32_t>(post->size()), post->data(), 0,
                               reinterpret_cast<void*>(token));
    else
        rc = B().geturlnotify(instance.npp, url.c_str(), nullptr, reinterpret_cast<void*>(token));
    instance.Log(purpose, url + " token=" + std::to_string(token) + " rc=" + std::to_string(rc));
    if (rc != NPERR_NO_ERROR) instance.tokens.erase(token);
}

// True when the wait is satisfied (and consumes what satisfied it).
bool WaitDone(Instance& instance) {
    const std::string& kind = instance.waitKind;
    auto consume = [](int& count) {
        if (count <= 0) return false;
        --count;
        return true;
    };
    if (kind == "notify") return consume(instance.pendingNotify);
    if (kind == "draw") return consume(instance.pendingDraw);
    if (kind == "mouse") return consume(instance.pendingMouse);
    if (kind == "key") return consume(instance.pendingKey);
    if (kind == "event") {
        for (auto it = instance.pendingEvents.begin(); it != instance.pendingEvents.end(); ++it) {
            if (it->first != instance.waitName) continue;
            if (!instance.waitInstance.empty() && it->second != instance.waitInstance) continue;
            instance.pendingEvents.erase(it);
            return true;
        }
        return false;
    }
    return true;
}

// Runs one op; false when the script is to stop here (a wait that is not yet satisfied, exit).
bool Step(Instance& instance, const std::string& line) {
    std::string rest = line;
    const std::string op = Word(rest);
    if (op.empty() || op[0] == '#') return true;
    instance.Log("op", Printable(line));

    if (op == "handshake") {
        Call(instance, false, -1, -1, "[\"qel.init\"]");
        KeepFormId(instance);
        instance.Log("formId", std::to_string(instance.formId));
    } else if (op == "call") {
        const std::string mode = Word(rest);
        const std::string id = Word(rest);
        Call(instance, mode == "async", instance.formId, static_cast<int>(strtol(id.c_str(), nullptr, 10)), rest);
    } else if (op == "call2") {
        const std::string id = Word(rest);
        const std::string script = "try { __flash__toXML(RuvOnCommand2(" + std::to_string(instance.formId) + "," + id +
                                   ",\"qel.FileSystem.BinaryFile.setDataBA\",[" + rest +
                                   "])) ; } catch (e) { \"<undefined/>\"; }";
        bool isString;
        const std::string reply = Evaluate(instance, script, isString);
        std::string decoded;
        instance.lastReply = isString && DecodeReply(reply, decoded) ? decoded : reply;
        instance.Log("reply2", id + " -> " + Printable(instance.lastReply));
    } else if (op == "eval") {
        bool isString;
        instance.lastReply = Evaluate(instance, rest, isString);
        instance.Log("eval", Printable(rest) + " -> " + Printable(instance.lastReply));
    } else if (op == "expect" || op == "expect-contains") {
        const bool pass = op == "expect" ? instance.lastReply == rest : instance.lastReply.find(rest) != std::string::npos;
        if (!pass) instance.anyFailed = true;
        instance.lastExpectPassed = pass;
        instance.Log(op, std::string(pass ? "PASS " : "FAIL ") + Printable(rest) +
                             (pass ? std::string() : " got " + Printable(instance.lastReply)));
    } else if (op == "wait") {
        instance.waitKind = Word(rest);
        instance.waitName = Word(rest);
        instance.waitInstance = Word(rest);
        if (!WaitDone(instance)) {
            instance.Log("waiting", instance.waitKind + (instance.waitName.empty() ? "" : " " + instance.waitName));
            return false;
        }
        instance.waitKind.clear();
    } else if (op == "geturl") {
        Request(instance, "geturl", rest, nullptr);
    } else if (op == "posturl") {
        const std::string url = Word(rest);
        const std::string data = CUnescape(rest);
        Request(instance, "posturl", url, &data);
    } else if (op == "navigate") {
        const std::string url = Word(rest);
        const std::string target = Word(rest);
        const NPError rc = B().geturl(instance.npp, url.c_str(), target.empty() ? nullptr : target.c_str());
        instance.Log("navigate", url + (target.empty() ? "" : " " + target) + " rc=" + std::to_string(rc));
    } else if (op == "loadmovie-handshake") {
        const auto name = instance.variables.find("standin.swfName");
        if (name != instance.variables.end() && !name->second.empty()) Request(instance, "movie", name->second, nullptr);
        else instance.Log("loadmovie-handshake", "no swfName");
    } else if (op == "function") {
        const std::string name = Word(rest);
        instance.functions[name] = rest;
    } else if (op == "bg") {
        instance.rgb = static_cast<uint32_t>(strtoul(rest.c_str(), nullptr, 16)) & 0xffffff;
    } else if (op == "rect") {
        Rect r{};
        std::istringstream in(rest);
        std::string colour;
        if (in >> r.x >> r.y >> r.w >> r.h >> colour) {
            r.rgb = static_cast<uint32_t>(strtoul(colour.c_str(), nullptr, 16)) & 0xffffff;
            instance.rects.push_back(r);
        }
    } else if (op == "mark") {
        // A square in green when the last expect passed, red when it failed.
        Rect r{};
        std::istringstream in(rest);
        if (in >> r.x >> r.y >> r.w >> r.h) {
            r.rgb = instance.lastExpectPassed ? 0x00c000 : 0xc00000;
            instance.rects.push_back(r);
        }
    } else if (op == "invalidate") {
        instance.pendingDraw = 0;
        Changed(instance);
    } else if (op == "convert") {
        std::istringstream in(rest);
        double x = 0, y = 0;
        int from = 0, to = 0;
        in >> x >> y >> from >> to;
        double outX = -1, outY = -1;
        const NPBool ok = B().convertpoint(instance.npp, x, y, static_cast<NPCoordinateSpace>(from), &outX, &outY,
                                           static_cast<NPCoordinateSpace>(to));
        char text[128];
        snprintf(text, sizeof text, "%g %g %d->%d ok=%d %g %g", x, y, from, to, ok, outX, outY);
        instance.Log("convert", text);
    } else if (op == "menu") {
        instance.menuOn = rest == "on";
    } else if (op == "textinput") {
        instance.textInput = rest == "on";
    } else if (op == "exit") {
        const int code = instance.anyFailed ? 1 : 0;
        instance.Log("exit", std::to_string(code));
        Call(instance, false, instance.formId, -1, "[\"qel.Application.create\"]");
        const std::string application = instance.lastReply;
        Call(instance, false, instance.formId, -1,
             "[\"qel.Application.exitWithCode\"," + application + "," + std::to_string(code) + "]");
        instance.finished = true;
        return false;
    } else {
        instance.Log("unknown", Printable(op));
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitScript(const std::string& script) {
    std::vector<std::string> lines;
    std::istringstream in(script);
    std::string line;
    std::getline(in, line);  // "standin-script 1"
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void LoadScript(Instance& instance, const std::string& script) {
    instance.lines = SplitScript(script);
    instance.pc = 0;
    instance.finished = false;
    instance.waitKind.clear();
    instance.started = true;
}

void Run(Instance& instance) {
    if (instance.running || instance.finished) return;
    if (!instance.waitKind.empty()) {
        if (!WaitDone(instance)) return;
        instance.Log("woken", instance.waitKind);
        instance.waitKind.clear();
    }
    instance.running = true;
    while (instance.pc < instance.lines.size() && !instance.dead) {
        const std::string line = instance.lines[instance.pc++];
        if (!Step(instance, line)) break;
    }
    instance.running = false;
    if (instance.dead) {
        standin::Log("NPP_Destroy", "freed after the script's call");
        delete &instance;
        return;
    }
    if (instance.pc >= instance.lines.size() && instance.waitKind.empty() && !instance.finished) {
        instance.finished = true;
        instance.Log("script", "end");
    }
}

void Wake(Instance& instance) {
    if (instance.started && !instance.running && !instance.waitKind.empty()) Run(instance);
}

void MovieArrived(Instance& instance, const std::vector<unsigned char>& data, const std::string& url) {
    Movie movie;
    std::string error;
    if (!ParseMovie(data, movie, error)) {
        instance.Log("movie", url + " bad: " + error);
        return;
    }
    instance.Log("movie", url + " version=" + std::to_string(movie.version) +
                              (movie.compressed ? " CWS" : " FWS") + " bytes=" + std::to_string(data.size()) +
                              " script=" + (movie.script.empty() ? "no" : "yes"));
    // The embed argument "bgcolor" wins over the movie's own colour, as in a browser.
    const auto bgcolor = instance.args.find("bgcolor");
    if (bgcolor != instance.args.end() && bgcolor->second.size() == 7 && bgcolor->second[0] == '#')
        instance.rgb = static_cast<uint32_t>(strtoul(bgcolor->second.c_str() + 1, nullptr, 16));
    else if (movie.hasBackground)
        instance.rgb = movie.rgb;
    if (movie.script.empty()) return;
    if (instance.running) {
        // A movie loaded by the running script: its ops follow the current one.
        const std::vector<std::string> lines = SplitScript(movie.script);
        instance.lines.insert(instance.lines.begin() + static_cast<long>(instance.pc), lines.begin(), lines.end());
        return;
    }
    LoadScript(instance, movie.script);
    Run(instance);
}

}  // namespace standin

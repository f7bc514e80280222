// The stand-in plug-in's inner pieces. The plug-in is a separate shared object: it includes
// nothing of the host, reaches it only through the browser table it was given, and writes an
// ordered transcript of everything that happens (one line per event: "seq\tkind\tdetails").
#pragma once

#include "platform/npapi/npapi.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace standin {

// ---- Globals ----

enum Name { kLocation, kTop, kCallFunction, kGotoFrame, kTGotoLabel, kGetVariable, kSetVariable, kLoadMovie,
            kToString, kNameCount };
extern const char* const kNames[kNameCount];

struct Globals {
    NPNetscapeFuncs browser;              // a copy of the host's table
    NPIdentifier ids[kNameCount] = {};    // the host's identifiers, cached by NP_Initialize
    bool initialised = false;
};
Globals& G();
const NPNetscapeFuncs& B();

// ---- Transcript ----

// Appends one line to the in-memory transcript, to $STANDIN_TRANSCRIPT and to extraPath.
void Log(const std::string& kind, const std::string& details, const std::string& extraPath = std::string());
const char* TranscriptText();
void ResetTranscript();

// ---- Helpers ----

std::string Base64Encode(const std::string& bytes);
// Strict: false for characters outside the alphabet or a bad length.
bool Base64Decode(const std::string& text, std::string& bytes);
std::string Printable(const std::string& text);  // control characters as \n, \t, \xNN
std::string XmlUnescape(const std::string& text);
std::string CUnescape(const std::string& text);
uint32_t Crc32(const unsigned char* data, size_t length);
// A string the host frees: memalloc'd through the table.
char* HostString(const std::string& text);
void StringResult(NPVariant* result, const std::string& text);

// What the stand-in reads from a movie.
struct Movie {
    int version = 0;
    bool compressed = false;
    uint32_t rgb = 0xffffff;
    bool hasBackground = false;
    std::string script;  // the DefineBinaryData text that starts with "standin-script 1", or ""
};
// Walks the SWF (inflating a CWS body); false with a reason when it is not a movie.
bool ParseMovie(const std::vector<unsigned char>& data, Movie& movie, std::string& error);

// ---- One plug-in instance ----

struct Rect {
    int x, y, w, h;
    uint32_t rgb;
};

struct StreamState {
    std::string url;
    std::vector<unsigned char> data;
    uint16_t type = NP_NORMAL;
    void* notifyData = nullptr;
};

struct Instance;

struct ScriptObject {
    NPObject object;
    Instance* instance;
};

struct Instance {
    NPP npp = nullptr;                       // the instance's own record, from NPP_New
    std::map<std::string, std::string> args;  // argn -> argv
    std::map<std::string, std::string> switches;  // standin.* flashvars
    ScriptObject* scriptable = nullptr;
    NPObject* windowObject = nullptr;
    NPLinuxLayer* layer = nullptr;
    bool coreAnimation = false;
    bool transparent = false;
    int width = 0, height = 0;

    // Drawing state.
    uint32_t rgb = 0xffffff;
    std::vector<Rect> rects;
    bool haveDown = false;
    double downX = 0, downY = 0;

    // Movie control.
    std::map<std::string, std::string> variables;
    std::map<std::string, std::string> functions;  // invoke name -> XML reply
    int frame = 0;
    bool menuOn = false;
    bool textInput = false;

    // The script.
    std::vector<std::string> lines;
    size_t pc = 0;
    bool running = false;
    bool dead = false;  // destroyed while its script ran: freed when the runner returns
    bool started = false;
    bool finished = false;
    std::string waitKind;  // "", "event", "notify", "draw", "mouse", "key"
    std::string waitName;
    std::string waitInstance;
    int pendingNotify = 0, pendingDraw = 0, pendingMouse = 0, pendingKey = 0;
    std::deque<std::pair<std::string, std::string>> pendingEvents;  // name, instance id
    int formId = -1;
    std::string lastReply;
    bool anyFailed = false;
    bool lastExpectPassed = false;  // the last expect's verdict, shown by "mark"

    // URL requests: token -> what it was for ("geturl", "posturl", "movie").
    uintptr_t nextToken = 1;
    std::map<uintptr_t, std::string> tokens;

    std::string Switch(const std::string& name, const std::string& fallback = std::string()) const;
    std::string TranscriptPath() const { return Switch("standin.transcript"); }
    void Log(const std::string& kind, const std::string& details) const;
};

// ---- Scriptable object ----
NPClass* ScriptClass();

// ---- Drawing ----
void Render(Instance& instance, NPLinuxPixelBuffer& buffer);
void Changed(Instance& instance);  // invalidate (CG) or re-render the layer (CA)
NPLinuxLayer* MakeLayer(Instance& instance);
void FreeLayer(NPLinuxLayer* layer);

// ---- Script runner ----
std::vector<std::string> SplitScript(const std::string& script);  // the ops after the first line
void LoadScript(Instance& instance, const std::string& script);
void Run(Instance& instance);
// A callback the script may be waiting for; runs the script on when it is not running.
void Wake(Instance& instance);
// A movie stream (main or loaded) ended.
void MovieArrived(Instance& instance, const std::vector<unsigned char>& data, const std::string& url);

}  // namespace standin

/*
 * Runs one instance of the plug-in, from its creation with the movie's parameters to its
 * destruction. New has the plug-in fill in pdata and hand over its scriptable object; window and
 * event calls need the first, scripted calls the second, and without them they fail without
 * reaching the plug-in. Scripted calls go through Invoke, which frees the arguments and leaves the
 * result to its caller. The generation number taken at construction tells whether the plug-in's
 * code is still loaded, and is checked before its functions are used.
 */
#include "flashhost/flashinstance.h"

#include <wx/app.h>

#include "core/swfheader.h"
#include "flashhost/browserfuncs.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashhttp.h"
#include "flashhost/flashstream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const char kMimeType[] = "application/x-shockwave-flash";

// Null, here and in the next two tables, means that New leaves the parameter out and the plug-in
// applies its own default.
const char* WindowMode(int wmode) {
    switch (wmode) {
    case 1: return "opaque";
    case 2: return "transparent";
    case 4: return "direct";
    default: return nullptr;
    }
}

const char* ScaleMode(int scale) {
    switch (scale) {
    case 1: return "showall";
    case 2: return "noborder";
    case 4: return "exactfit";
    case 8: return "noscale";
    default: return nullptr;
    }
}

const char* Quality(int quality) {
    switch (quality) {
    case 1: return "low";
    case 2: return "autolow";
    case 4: return "autohigh";
    case 8: return "medium";
    case 16: return "high";
    case 32: return "best";
    default: return nullptr;
    }
}

// "#rrggbb" or "rrggbb" as 0xRRGGBB; -1 for anything else.
int ParseColour(const wxString& text) {
    const wxString digits = text.StartsWith("#") ? text.Mid(1) : text;
    if (digits.length() != 6) return -1;
    unsigned long value = 0;
    // Checked digit by digit because ToULong alone accepts more than digits: "0x12ab" has six
    // characters and would convert in base 16.
    for (const wxUniChar c : digits)
        if (!wxIsxdigit(c)) return -1;
    if (!digits.ToULong(&value, 16)) return -1;
    // "#ff8000" gives 0xff8000, or 16744448. The largest value, 0xffffff, fits an int, which
    // leaves -1 free as the mark for no colour.
    return static_cast<int>(value);
}

std::string Utf8(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace

// ndata points back to this object, which is how FromNPP finds it. The plug-in is given the
// address of m_npp, so the object must not move while the instance lives.
FlashInstance::FlashInstance(NPPluginFuncs& funcs)
    : m_pluginFuncs(funcs), m_generation(FlashHost::GetSingleton()->Generation()) {
    memset(&m_window, 0, sizeof m_window);
    m_npp.pdata = nullptr;
    m_npp.ndata = this;
    FlashHost::GetSingleton()->AddInstance(this);
}

FlashInstance::~FlashInstance() {
    if (m_npp.pdata || m_scriptableObject) Destroy();
    // Comes after Destroy, so the host still lists the instance while the plug-in takes it down.
    FlashHost::GetSingleton()->RemoveInstance(this);
}

// A number that differs from the one read at construction means that the pointers in m_pluginFuncs
// and the scriptable object belong to code no longer loaded.
bool FlashInstance::PluginLoaded() const { return m_generation == FlashHost::GetSingleton()->Generation(); }

FlashInstance* FlashInstance::FromNPP(NPP npp) { return npp ? static_cast<FlashInstance*>(npp->ndata) : nullptr; }

// Handles only the case of equal spaces, where the point is unchanged. One output may be null, but
// not both.
bool FlashInstance::ConvertPointCocoa(double x, double y, NPCoordinateSpace source, double* outX, double* outY,
                                      NPCoordinateSpace destination) {
    if (!outX && !outY) return false;
    if (source != destination) return false;
    if (outX) *outX = x;
    if (outY) *outY = y;
    return true;
}

NPError FlashInstance::ShowCocoaContextMenu(NPMenu*) { return NPERR_GENERIC_ERROR; }

// False does not prove that no instance exists: newp may have succeeded and getvalue failed. pdata
// is then still set if the plug-in filled it, and the destructor calls Destroy.
bool FlashInstance::New(void*, const createParams_t& params) {
    m_background = ParseColour(params.bgcolour);
    m_backgroundGiven = m_background >= 0;
    if (!m_pluginFuncs.newp || !PluginLoaded()) return false;
    std::vector<std::pair<std::string, std::string>> args;
    // Room for eight digits and the terminator: the address 0x7f12a0b4c8d0 gives "a0b4c8d0".
    char name[16];
    // Eight digits of the address: the low 32 bits on a 64-bit system.
    snprintf(name, sizeof name, "%.8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    args.emplace_back("name", name);
    args.emplace_back("allowScriptAccess", "always");
    args.emplace_back("type", kMimeType);
    args.emplace_back("allowFullScreen", "true");
    args.emplace_back("width", "100%");
    args.emplace_back("height", "100%");
    args.emplace_back("menu", params.menu ? "true" : "false");
    args.emplace_back("play", params.play ? "true" : "false");
    args.emplace_back("loop", params.loop ? "true" : "false");
    if (!params.bgcolour.empty()) args.emplace_back("bgcolor", Utf8(params.bgcolour));
    if (!params.flashvars.empty()) args.emplace_back("flashvars", Utf8(params.flashvars));
    if (const char* wmode = WindowMode(params.wmode)) args.emplace_back("wmode", wmode);
    if (params.wmode == 4) m_directMode = true;
    if (const char* scale = ScaleMode(params.scale)) args.emplace_back("scale", scale);
    if (const char* quality = Quality(params.quality)) args.emplace_back("quality", quality);

    // The pointers are taken once args is complete, since adding to it could move the strings.
    // They lead into args itself, so the loop must go by reference.
    std::vector<char*> argn, argv;
    for (auto& arg : args) {
        argn.push_back(&arg.first[0]);
        argv.push_back(&arg.second[0]);
    }
    // newp takes a writable string, so it gets a copy; sizeof counts the terminator too.
    char type[sizeof kMimeType];
    memcpy(type, kMimeType, sizeof kMimeType);
    const NPError created = m_pluginFuncs.newp(type, &m_npp, NP_EMBED, static_cast<int16_t>(args.size()), argn.data(),
                                               argv.data(), nullptr);
    if (created != NPERR_NO_ERROR) {
        // The form still shows, without its movie: the log says why.
        fprintf(stderr, "Flash host: the plug-in made no instance (error %d)\n", created);
        return false;
    }
    if (!m_pluginFuncs.getvalue) return false;
    NPObject* object = nullptr;
    const NPError scriptable = m_pluginFuncs.getvalue(&m_npp, NPPVpluginScriptableNPObject, &object);
    if (scriptable != NPERR_NO_ERROR) return false;
    // If New is called again, the reference from the earlier call is given back before the pointer
    // is overwritten.
    RUV_NPN_ReleaseObject(m_scriptableObject);
    m_scriptableObject = object;
    return true;
}

// The order matters: requests end first, then the scriptable object is released, then the instance
// goes. A second call finds both pointers null and returns true.
bool FlashInstance::Destroy() {
    // Requests in flight would otherwise call the plug-in with a freed instance.
    FlashHttpRequests::CancelForInstance(&m_npp);
    if (!PluginLoaded()) {
        // The plug-in's code is gone: its objects can be neither released nor destroyed.
        m_scriptableObject = nullptr;
        m_npp.pdata = nullptr;
        return true;
    }
    // The scriptable object is the host's reference: give it back while the instance lives.
    RUV_NPN_ReleaseObject(m_scriptableObject);
    m_scriptableObject = nullptr;
    if (!m_npp.pdata || !m_pluginFuncs.destroy) return true;
    NPSavedData* saved = nullptr;
    const NPError result = m_pluginFuncs.destroy(&m_npp, &saved);
    // From here on the window and event methods see that there is no instance and return early.
    m_npp.pdata = nullptr;
    // Saved data is not kept; it was allocated with NPN_MemAlloc.
    if (saved) {
        RUV_NPN_MemFree(saved->buf);
        RUV_NPN_MemFree(saved);
    }
    return result == NPERR_NO_ERROR;
}

bool FlashInstance::SetWindow(const NPWindow& window) {
    // The plug-in is passed the address of this copy, which lives as long as the object, and not
    // that of the caller's window.
    m_window = window;
    if (!m_pluginFuncs.setwindow || !m_npp.pdata || !PluginLoaded()) return false;
    return m_pluginFuncs.setwindow(&m_npp, &m_window) == NPERR_NO_ERROR;
}

bool FlashInstance::SendEvent(NPCocoaEvent& event) {
    if (!m_pluginFuncs.event || !m_npp.pdata || !PluginLoaded()) return false;
    return m_pluginFuncs.event(&m_npp, &event) != 0;
}

// Returns the plug-in's own answer, with -1 for an event that was not delivered. SendEvent folds
// that case and an answer of 0 into false.
int FlashInstance::SendEvent2(NPCocoaEvent& event) {
    if (!m_pluginFuncs.event || !m_npp.pdata || !PluginLoaded()) return -1;
    return m_pluginFuncs.event(&m_npp, &event);
}

bool FlashInstance::GetCoreAnimationLayer(NPLinuxLayer** layer) {
    if (!layer || !m_pluginFuncs.getvalue || !m_npp.pdata || !PluginLoaded()) return false;
    return m_pluginFuncs.getvalue(&m_npp, NPPVpluginCoreAnimationLayer, layer) == NPERR_NO_ERROR;
}

namespace {

// No posted event or CallAfter runs while the plug-in works on a scriptable call (a plug-in may
// run the loop while it waits for its movie): one that started a second call would wait behind
// the first. Nested calls resume only at the outermost; what was posted then runs in order.
class PendingEventsHeld {
public:
    PendingEventsHeld() {
        wxAppConsole* app = wxAppConsole::GetInstance();
        // An outer call takes the depth from 0 to 1 and suspends; a nested one goes to 2 and back
        // to 1 and changes nothing; the outer end reaches 0 and resumes.
        if (depth()++ == 0 && app) app->SuspendProcessingOfPendingEvents();
    }
    ~PendingEventsHeld() {
        wxAppConsole* app = wxAppConsole::GetInstance();
        if (--depth() == 0 && app) app->ResumeProcessingOfPendingEvents();
    }

private:
    static int& depth() {
        static int held = 0;
        return held;
    }
};

}  // namespace

// Frees the arguments on every path, even when the plug-in is gone or lacks the method, so callers
// must not release them again. The result remains the caller's to release.
bool FlashInstance::Invoke(const char* method, NPVariant* args, uint32_t count, NPVariant& result) {
    PendingEventsHeld held;
    bool answer = false;
    // The class pointer is read only while the plug-in is loaded, since the object belongs to the
    // plug-in's code.
    NPClass* aClass = m_scriptableObject && PluginLoaded() ? m_scriptableObject->_class : nullptr;
    if (aClass && aClass->hasMethod && aClass->invoke) {
        NPIdentifier id = RUV_NPN_GetStringIdentifier(method);
        if (aClass->hasMethod(m_scriptableObject, id))
            answer = aClass->invoke(m_scriptableObject, id, args, count, &result);
    }
    for (uint32_t i = 0; i < count; ++i) RUV_NPN_ReleaseVariantValue(&args[i]);
    return answer;
}

bool FlashInstance::CallFunctionUtf8(const std::string& request, std::string& reply) {
    NPVariant arg, result;
    FlashHost::StringToVariant(request, arg);
    // Set to null first, so that releasing the result is valid even when Invoke never reached the
    // plug-in.
    FlashHost::NullToVariant(result);
    if (!Invoke("CallFunction", &arg, 1, result)) {
        RUV_NPN_ReleaseVariantValue(&result);
        return false;
    }
    // Only a string result carries text.
    if (result.type == NPVariantType_String && result.value.stringValue.UTF8Characters)
        reply.assign(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
    else
        reply.clear();
    RUV_NPN_ReleaseVariantValue(&result);
    return true;
}

bool FlashInstance::CallFunction(const wxString& request, wxString& reply) {
    std::string text;
    if (!CallFunctionUtf8(Utf8(request), text)) return false;
    reply = wxString::FromUTF8(text.data(), text.size());
    return true;
}

// True with an empty value can mean an empty string or a result that is not a string. On false,
// value keeps what it held.
bool FlashInstance::GetVariable(const wxString& name, wxString& value) {
    NPVariant arg, result;
    FlashHost::StringToVariant(name, arg);
    FlashHost::NullToVariant(result);
    if (!Invoke("GetVariable", &arg, 1, result)) {
        RUV_NPN_ReleaseVariantValue(&result);
        return false;
    }
    if (result.type == NPVariantType_String && result.value.stringValue.UTF8Characters)
        value = wxString::FromUTF8(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
    else
        value.clear();
    RUV_NPN_ReleaseVariantValue(&result);
    return true;
}

// The result's value is not looked at, only released: true means that the plug-in's invoke
// accepted the call.
bool FlashInstance::SetVariable(const wxString& name, const wxString& value) {
    NPVariant args[2], result;
    FlashHost::StringToVariant(name, args[0]);
    FlashHost::StringToVariant(value, args[1]);
    FlashHost::NullToVariant(result);
    const bool ok = Invoke("SetVariable", args, 2, result);
    RUV_NPN_ReleaseVariantValue(&result);
    return ok;
}

bool FlashInstance::GotoFrame(int frame) {
    NPVariant arg, result;
    FlashHost::IntToVariant(frame, arg);
    FlashHost::NullToVariant(result);
    const bool ok = Invoke("GotoFrame", &arg, 1, result);
    RUV_NPN_ReleaseVariantValue(&result);
    return ok;
}

bool FlashInstance::TGotoLabel(const wxString& target, const wxString& label) {
    NPVariant args[2], result;
    FlashHost::StringToVariant(target, args[0]);
    FlashHost::StringToVariant(label, args[1]);
    FlashHost::NullToVariant(result);
    const bool ok = Invoke("TGotoLabel", args, 2, result);
    RUV_NPN_ReleaseVariantValue(&result);
    return ok;
}

// The arguments go by position, with the layer as an integer first and the address second.
bool FlashInstance::LoadMovie(int layer, const wxString& url) {
    NPVariant args[2], result;
    FlashHost::IntToVariant(layer, args[0]);
    FlashHost::StringToVariant(url, args[1]);
    FlashHost::NullToVariant(result);
    const bool ok = Invoke("LoadMovie", args, 2, result);
    RUV_NPN_ReleaseVariantValue(&result);
    return ok;
}

bool FlashInstance::LoadSwfFromRam(const unsigned char* data, size_t length) {
    if ((!data && length) || !PluginLoaded()) return false;
    // Caps the movie at 2147483647 bytes, the largest count a signed 32-bit length can express.
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    swfHeader_t header;
    // A colour parsed in New wins over the movie's own. Red 0x12, green 0x34 and blue 0x56 combine
    // to 0x123456.
    if (!m_backgroundGiven && SwfHeader::GetSingleton().ParseBytes(data, length, header))
        m_background = header.red << 16 | header.green << 8 | header.blue;
    bool ok;
    {
        // The inner block ends the stream's life before the outcome is reported and the window
        // redrawn.
        FlashStream stream(*this, data, length);
        ok = stream.OpenFromMemory("swf.swf", kMimeType, nullptr);
    }
    if (!ok) {
        fprintf(stderr, "Flash host: the plug-in did not take its movie (%zu bytes)\n", length);
        return false;
    }
    RedrawWindow();
    return true;
}

// One plug-in instance: created with the form's embed parameters, given its window and events
// by its view, fed its movie from memory, and driven by the movie-control calls. Main thread.
//
// The view (FlashView's platform class) implements the three pure operations and calls, in the
// Core Graphics model: SetWindow(NPWindow{window = &NP_CGContext{&pixelBuffer, wxWindow*}, x, y,
// w, h, clip, NPWindowTypeWindow}) and then SendEvent(draw event with context = &pixelBuffer);
// in the Core Animation model GetCoreAnimationLayer() at start, SetWindow(window = null, type 0),
// and on a resize layer->setBounds(w, h) then SetWindow(type 1). Mouse and key input goes as
// NPCocoaEvent records through SendEvent / SendEvent2 (a key-down's non-zero answer means the
// plug-in takes text input). The plug-in's point conversions and context menus come back
// through ConvertPointCocoa and ShowCocoaContextMenu, which the view overrides.
#pragma once

#include "core/vornform.h"
#include "flashhost/createparams.h"
#include "platform/npapi/npapi.h"

#include <wx/string.h>

#include <cstddef>
#include <string>

class FlashInstance : public FlashInstanceBase {
public:
    // Copies the plug-in table; the NPP record's browser data is this instance.
    explicit FlashInstance(NPPluginFuncs& funcs);
    ~FlashInstance() override;
    FlashInstance(const FlashInstance&) = delete;
    FlashInstance& operator=(const FlashInstance&) = delete;

    // The native view that shows the instance (the view's wxWindow*).
    virtual void* GetWindowHandle() = 0;
    // Marks that rectangle of the view for redrawing (the plug-in's NPN_InvalidateRect).
    virtual void RedrawRect(int left, int top, int right, int bottom) = 0;
    // Marks the whole view for redrawing.
    virtual void RedrawWindow() = 0;

    // The plug-in's point conversion between NPAPI coordinate spaces. This default handles only
    // a conversion within one space (the input unchanged); the view converts between spaces.
    // False when both outputs are null.
    virtual bool ConvertPointCocoa(double x, double y, NPCoordinateSpace source, double* outX, double* outY,
                                   NPCoordinateSpace destination);
    // Shows the plug-in's context menu; 0 when shown. This default shows nothing and returns 1.
    virtual NPError ShowCocoaContextMenu(NPMenu* menu);

    // Creates the plug-in instance with the embed arguments; true when the plug-in's
    // new-instance and its scriptable-object answer both returned 0. window is not used.
    bool New(void* window, const createParams_t& params);
    // Destroys the plug-in instance (releasing the scriptable object first); true when the
    // plug-in returned 0, or when there was no instance to destroy.
    bool Destroy();
    // Copies the record and hands the copy to the plug-in; true when it returned 0.
    bool SetWindow(const NPWindow& window);
    bool SendEvent(NPCocoaEvent& event);
    // The plug-in's answer, or -1 when there is no instance or no event function.
    int SendEvent2(NPCocoaEvent& event);
    // The plug-in's layer (Core Animation model); true when its get-value returned 0.
    bool GetCoreAnimationLayer(NPLinuxLayer** layer);
    // One method call on the scriptable object; the argument values are released afterwards.
    bool Invoke(const char* method, NPVariant* args, uint32_t count, NPVariant& result);

    // The movie-control calls: true when the call reached the movie. A non-string result gives
    // an empty reply; on false the out text is left unchanged.
    bool CallFunction(const wxString& request, wxString& reply);
    bool CallFunctionUtf8(const std::string& request, std::string& reply);
    bool GetVariable(const wxString& name, wxString& value);
    bool SetVariable(const wxString& name, const wxString& value);
    bool GotoFrame(int frame);
    bool TGotoLabel(const wxString& target, const wxString& label);
    bool LoadMovie(int layer, const wxString& url);

    // Streams a movie held in memory into the instance as "swf.swf" (copied; chunks of at most
    // 30720 bytes, all within this call). False when the plug-in refused the stream, stopped
    // taking data before the end (the stream is then destroyed with NPRES_NETWORK_ERR) or
    // failed to destroy it, or when the movie is larger than a stream can carry.
    bool LoadSwfFromRam(const unsigned char* data, size_t length);

    // The instance behind an NPP record, or null.
    static FlashInstance* FromNPP(NPP npp);
    NPP GetNPP() { return &m_npp; }
    bool HasPluginInstance() const { return m_npp.pdata != nullptr; }
    const NPPluginFuncs& PluginFuncs() const { return m_pluginFuncs; }

    // Set by the plug-in through NPN_SetValue; only ever set, never cleared.
    bool m_windowed = false;
    bool m_transparent = false;
    bool m_coreGraphics = false;
    bool m_quickDraw = true;
    bool m_coreAnimation = false;
    // Set by New for the window mode "direct"; answers the Core Animation questions.
    bool m_directMode = false;
    // The window record last given to the plug-in.
    NPWindow m_window;

    // The colour behind the movie as 0xRRGGBB: the embed parameters' "#rrggbb" given to New,
    // else the background of the movie streamed in by LoadSwfFromRam; -1 while neither gave one.
    int BackgroundColour() const { return m_background; }

private:
    // False once the bundle whose table this instance copied has been unloaded.
    bool PluginLoaded() const;

    NPP_t m_npp;
    NPObject* m_scriptableObject = nullptr;
    NPPluginFuncs m_pluginFuncs;
    unsigned m_generation;
    int m_background = -1;
    bool m_backgroundGiven = false;
};

// The type of the form's view pointer; its platform class adds the native view.
class FlashView : public FlashInstance {
public:
    explicit FlashView(NPPluginFuncs& funcs) : FlashInstance(funcs) {}
};

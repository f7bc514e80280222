// The window of the plug-in view (the part of FlashViewOSX that is a wxWindow). Tests reach
// its state and its composed picture through this header.
#pragma once

#include "flashhost/flashview.h"
#include "flashhost/flashviewosx.h"

#include <wx/window.h>

class wxActivateEvent;
class wxNativeWindow;

class CocoaFlashView : public wxWindow {
public:
    CocoaFlashView(wxWindow* parent, FlashViewOSX* owner);
    ~CocoaFlashView() override;

    void start(FlashInstance* instance);
    void stop();

    // Fills the picture and lets the plug-in draw into it (Core Graphics), or copies the
    // plug-in's layer (Core Animation); what the view then paints, unless the layer is a widget.
    const FlashViewPicture& Compose();
    const FlashViewPicture& Picture() const { return m_picture; }
    // What a view whose layer is a widget paints under it, as 0xRRGGBB: the instance's
    // background colour (black when it has none, or when the instance is transparent).
    uint32_t BackgroundColour() const;
    // The paints handled and the pictures composed so far (a widget's view composes none).
    unsigned paintCount() const { return m_paints; }
    unsigned composeCount() const { return m_composes; }
    void doRedrawRect(float left, float top, float right, float bottom);

    const NPCocoaEvent& lastEvent() const { return m_lastEvent; }
    void setLeftMouseMode(int mode) { leftMouseMode = mode; }
    void setRightMouseMode(int mode) { rightMouseMode = mode; }
    void setFormId(int id) { formId = id; }
    int getFormId() const { return formId; }
    void setDndEnabled(bool enabled) { dndEnabled = enabled; }
    bool isDndEnabled() const { return dndEnabled; }
    bool isKeyHandlerInstalled() const { return keyEventHandler; }
    NPLinuxLayer* layer() const { return flashLayer; }
    // The window that holds the plug-in's own widget, or null.
    wxWindow* widgetWindow() const;

    // A drop of file paths, as the drop target hands it over: false (refused) unless drops
    // are enabled; otherwise "onDragDrop" goes to the form with the paths in order.
    bool performDragOperation(const wxArrayString& paths);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnWindowActivate(wxActivateEvent& event);
    void windowBecameKey();
    void windowResignedKey();
    void SendMouse(NPCocoaEventType type, const wxMouseEvent& event, int button, int clicks);
    void PassToWindow(wxMouseEvent& event);
    void SendKey(NPCocoaEventType type, wxKeyEvent& event, int* answer);
    static void LayerContentsChanged(NPLinuxLayer* layer);
    // A plug-in's own widget (the layer's widget): placed filling the view, taken out in stop().
    void AdoptWidget(void* widget);
    void ReleaseWidget();
    static int OnWidgetButton(void* widget, void* event, void* view);
    static int OnWidgetCrossing(void* widget, void* event, void* view);

    FlashViewOSX* m_owner;
    FlashInstance* instance = nullptr;
    NPLinuxLayer* flashLayer = nullptr;
    wxNativeWindow* m_widgetWindow = nullptr;
    int leftMouseMode = 0;
    int rightMouseMode = 0;
    NPCocoaEvent m_lastEvent;
    bool dndEnabled = false;
    int formId = -1;
    bool keyEventHandler = false;
    // A key-down that the plug-in answered non-zero: its character goes as text input.
    bool m_textInputPending = false;
    unsigned m_heldKey = 0;
    wxWindow* m_observedWindow = nullptr;
    FlashViewPicture m_picture;
    unsigned m_paints = 0;
    unsigned m_composes = 0;
    NPLinuxPixelBuffer m_buffer;
    NP_CGContext m_cgContext;

    wxDECLARE_EVENT_TABLE();
};

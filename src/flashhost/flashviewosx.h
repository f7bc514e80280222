// The plug-in view: a child window filling the form's client area that shows one plug-in
// instance with the Cocoa event model. It gives the plug-in its window and pixel buffer (Core
// Graphics model) or shows its layer (Core Animation model), turns the window's mouse and key
// events into NPCocoaEvent records, accepts dropped files and reports them to the movie, and
// serves the plug-in's point conversions and context menus. Main thread only.
#pragma once

#include "flashhost/flashinstance.h"

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <vector>

class CPackageForm;
class CocoaFlashView;
class wxMenu;
class wxWindow;

class FlashViewOSX : public FlashView {
public:
    // Makes the view inside parent (filling its client area) with the record's left and right
    // mouse modes (0 to the plug-in, 1 ignored, 2 handed to the window); a null record gives 0.
    FlashViewOSX(NPPluginFuncs& funcs, wxWindow* parent, const CPackageForm* form);
    // Removes the view from its parent and destroys it.
    ~FlashViewOSX() override;

    // The view (a CocoaFlashView, that is a wxWindow*).
    void* GetWindowHandle() override;
    void RedrawRect(int left, int top, int right, int bottom) override;
    void RedrawWindow() override;
    bool ConvertPointCocoa(double x, double y, NPCoordinateSpace source, double* outX, double* outY,
                           NPCoordinateSpace destination) override;
    NPError ShowCocoaContextMenu(NPMenu* menu) override;

    void SetFormIdToCocoaView(int formId);
    void EnableDnd(bool enable);
    // Called by the form after New: the view starts drawing and sending events.
    void Start();
    // Called when the form closes: the view lets go of the instance and its layer.
    void Stop();

    CocoaFlashView* GetCocoaView() const { return m_view; }

    // Where dropped files go: (formId, "onDragDrop", JSON array of the paths). The application
    // installs the Application module's dispatcher; until then drops are reported nowhere.
    using EventSink = std::function<void(int formId, const wxString& name, const wxString& data)>;
    static void SetDragDropSink(EventSink sink);
    // Shows a context menu for the view at a point of the view and answers the index of the
    // item chosen, or -1; the default pops the menu up (which blocks until it closes). Tests
    // install a recorder.
    using MenuPresenter = std::function<int(wxWindow* view, wxMenu& menu, const wxPoint& at)>;
    static void SetContextMenuPresenter(MenuPresenter presenter);

private:
    CocoaFlashView* m_view = nullptr;
};

// Points of the view to and from the NPAPI coordinate spaces; the outputs given are written.
// Same space: the input unchanged without touching the view; both outputs null: false.
bool NS_NPAPI_ConvertPointCocoa(wxWindow* view, double x, double y, NPCoordinateSpace source, double* outX,
                                double* outY, NPCoordinateSpace destination);
// Pops the plug-in's menu up at its last right click in the view, or at the view's top-left
// before any; 1 for a null menu or view or a negative point, 0 once shown.
NPError NS_NPAPI_ShowCocoaContextMenu(NPMenu* menu, wxWindow* view);

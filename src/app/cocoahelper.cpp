#include "app/cocoahelper.h"

#include "platform/window/windowsystem.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace {

// The drag switch lives on the window's widget, so it goes with the window.
const char kCanDragKey[] = "qel-can-drag";

GtkWidget* WidgetOf(wxWindow* window) {
    return window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
}

}  // namespace

CocoaHelper& CocoaHelper::GetSingleton() {
    static CocoaHelper helper;
    return helper;
}

wxString CocoaHelper::GetResourceDir() const {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return wxString();
    path[length] = '\0';
    wxFileName folder = wxFileName::DirName(wxFileName(wxString::FromUTF8(path)).GetPath());
    if (folder.GetDirCount() > 0) folder.RemoveLastDir();
    folder.AppendDir("Resources");
    wxString result = folder.GetPath();
    return result;
}

void CocoaHelper::SetWindowCanDrag(wxWindow* window, bool canDrag) {
    if (GtkWidget* widget = WidgetOf(window)) {
        g_object_set_data(G_OBJECT(widget), kCanDragKey, GINT_TO_POINTER(canDrag ? 1 : 0));
    }
}

bool CocoaHelper::GetWindowCanDrag(wxWindow* window) const {
    GtkWidget* widget = WidgetOf(window);
    return widget && GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kCanDragKey)) != 0;
}

bool CocoaHelper::BeginWindowDrag(wxWindow* window, int button, const wxPoint& screenPoint) {
    if (!GetWindowCanDrag(window)) return false;
    return windowsystem::BeginMoveDrag(WidgetOf(window), button, screenPoint.x, screenPoint.y, GDK_CURRENT_TIME);
}

void CocoaHelper::MakeWindowBorderless(wxWindow* window) {
    auto* frame = wxDynamicCast(window, wxTopLevelWindow);
    if (!frame) return;
    const long boxes = wxCAPTION | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxSYSTEM_MENU;
    frame->SetWindowStyleFlag((frame->GetWindowStyleFlag() & ~boxes & ~wxBORDER_MASK) | wxBORDER_NONE);
    // wxGTK applies these when the window is realised (and again when it leaves full screen).
    frame->m_gdkDecor = 0;
    frame->m_gdkFunc = windowsystem::kFuncMove;
    windowsystem::SetDecorations(WidgetOf(frame), 0);
    windowsystem::SetFunctions(WidgetOf(frame), windowsystem::kFuncMove);
}

wxRect CocoaHelper::ConstrainRectToScreen(const wxRect& frame, const wxRect& visible) {
    if (visible.Contains(frame)) return frame;
    wxRect result = frame;
    const int visibleRight = visible.x + visible.width;
    if (visible.width > result.width && result.x + result.width > visibleRight) {
        result.x -= result.x + result.width - visibleRight;
    }
    result.x = std::max(visible.x, result.x);
    if (result.height > visible.height) {
        result.y = visible.y;
        result.height = visible.height;
    } else {
        const int visibleBottom = visible.y + visible.height;
        if (result.y + result.height > visibleBottom) result.y = visibleBottom - result.height;
        result.y = std::max(visible.y, result.y);
    }
    return result;
}

void CocoaHelper::ConstrainWindowToScreen(wxWindow* window) {
    if (!window || wxDisplay::GetCount() == 0) return;
    const wxRect visible = wxDisplay(0u).GetClientArea();
    const wxRect frame = window->GetRect();
    const wxRect constrained = ConstrainRectToScreen(frame, visible);
    if (constrained != frame) window->SetSize(constrained);
    window->Refresh();
}

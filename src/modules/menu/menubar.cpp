#include "modules/menu/menubar.h"

#include <wx/defs.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <atomic>
#include <map>

namespace menubar {
namespace {

// wxID_LOWEST to wxID_HIGHEST are the toolkit's standard ids (5006 is Exit, which the form
// takes as a close request): inserted items stay above them.
std::atomic<int> g_nextId{wxID_HIGHEST + 1};

// The mark the movie last set on each item it made checkable, by item id.
std::map<int, bool> g_marks;

// The client size each form is to be given back once its bar has its new height.
std::map<wxFrame*, wxSize> g_keptClientSizes;

void OnFrameSize(wxSizeEvent& event);
void OnFrameDestroy(wxWindowDestroyEvent& event);

void StopKeeping(wxFrame* frame) {
    if (g_keptClientSizes.erase(frame) == 0) return;
    frame->Unbind(wxEVT_SIZE, &OnFrameSize);
    frame->Unbind(wxEVT_DESTROY, &OnFrameDestroy);
}

bool InNormalState(wxFrame* frame) {
    return !frame->IsMaximized() && !frame->IsFullScreen() && !frame->IsIconized();
}

void OnFrameSize(wxSizeEvent& event) {
    event.Skip();
    auto* frame = wxDynamicCast(event.GetEventObject(), wxFrame);
    const auto kept = frame ? g_keptClientSizes.find(frame) : g_keptClientSizes.end();
    if (kept == g_keptClientSizes.end()) return;
    const wxSize wanted = kept->second;
    if (!InNormalState(frame)) {
        // A maximised or full-screen window keeps its outer size; its area gives way.
        StopKeeping(frame);
        return;
    }
    if (frame->GetClientSize() == wanted) return;
    StopKeeping(frame);
    frame->SetClientSize(wanted);
}

void OnFrameDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    if (auto* frame = wxDynamicCast(event.GetEventObject(), wxFrame)) StopKeeping(frame);
}

// The bar's height changes with its first header and its last: keep the form's client area.
void KeepClientSize(wxFrame* frame, const wxSize& clientSize) {
    if (!frame || !InNormalState(frame)) return;
    const bool bound = g_keptClientSizes.count(frame) != 0;
    g_keptClientSizes[frame] = clientSize;
    if (bound) return;
    frame->Bind(wxEVT_SIZE, &OnFrameSize);
    frame->Bind(wxEVT_DESTROY, &OnFrameDestroy);
}

wxMenu* FindHeader(wxMenuBar& bar, const wxString& header) {
    const int position = bar.FindMenu(header);
    return position == wxNOT_FOUND ? nullptr : bar.GetMenu(static_cast<size_t>(position));
}

// The first item of the header's menu with this label (both without mnemonic marks).
wxMenuItem* FindItem(wxMenuBar& bar, const wxString& header, const wxString& label, wxMenu** menu = nullptr,
                     size_t* position = nullptr) {
    wxMenu* found = FindHeader(bar, header);
    if (!found) return nullptr;
    const int id = found->FindItem(label);
    if (id == wxNOT_FOUND) return nullptr;
    if (menu) *menu = found;
    return found->FindChildItem(id, position);
}

}  // namespace

int PeekNextId() {
    return g_nextId.load();
}

bool InsertHeader(wxMenuBar& bar, wxFrame* frame, const wxString& title) {
    // The toolkit refuses a header without a title.
    if (title.empty()) return false;
    const bool first = bar.GetMenuCount() == 0;
    const wxSize clientSize = frame ? frame->GetClientSize() : wxSize();
    auto* menu = new wxMenu;
    if (!bar.Append(menu, title)) {
        delete menu;
        return false;
    }
    if (first) KeepClientSize(frame, clientSize);
    return true;
}

bool InsertItem(wxMenuBar& bar, const wxString& header, const wxString& label) {
    wxMenu* menu = FindHeader(bar, header);
    if (!menu) return false;
    return menu->Append(g_nextId++, label, wxString(), wxITEM_NORMAL) != nullptr;
}

bool InsertDivider(wxMenuBar& bar, const wxString& header) {
    wxMenu* menu = FindHeader(bar, header);
    return menu && menu->AppendSeparator() != nullptr;
}

bool RemoveHeader(wxMenuBar& bar, wxFrame* frame, const wxString& header) {
    const int position = bar.FindMenu(header);
    if (position == wxNOT_FOUND) return false;
    const wxSize clientSize = frame ? frame->GetClientSize() : wxSize();
    wxMenu* menu = bar.Remove(static_cast<size_t>(position));
    if (!menu) return false;
    for (wxMenuItem* item : menu->GetMenuItems()) g_marks.erase(item->GetId());
    delete menu;
    if (bar.GetMenuCount() == 0) KeepClientSize(frame, clientSize);
    return true;
}

bool RemoveItem(wxMenuBar& bar, const wxString& header, const wxString& label) {
    wxMenu* menu = nullptr;
    wxMenuItem* item = FindItem(bar, header, label, &menu);
    if (!item) return false;
    g_marks.erase(item->GetId());
    return menu->Delete(item);
}

bool EnableItem(wxMenuBar& bar, const wxString& header, const wxString& label, bool enable) {
    wxMenuItem* item = FindItem(bar, header, label);
    if (!item) return false;
    item->Enable(enable);
    return true;
}

bool CheckItem(wxMenuBar& bar, const wxString& header, const wxString& label, bool check) {
    wxMenu* menu = nullptr;
    size_t position = 0;
    wxMenuItem* item = FindItem(bar, header, label, &menu, &position);
    if (!item || item->IsSeparator() || item->IsSubMenu()) return false;
    const int id = item->GetId();
    if (!item->IsCheckable()) {
        // A plain item shows no mark here: it becomes a check item in its place.
        if (!check) return true;
        const wxString itemLabel = item->GetItemLabel();
        const wxString help = item->GetHelp();
        const bool enabled = item->IsEnabled();
        menu->Destroy(item);
        item = menu->InsertCheckItem(position, id, itemLabel, help);
        if (!item) return false;
        item->Enable(enabled);
    }
    item->Check(check);
    g_marks[id] = check;
    return true;
}

void RestoreMarks(wxMenuBar& bar) {
    if (g_marks.empty()) return;
    for (size_t i = 0; i < bar.GetMenuCount(); ++i) {
        for (wxMenuItem* item : bar.GetMenu(i)->GetMenuItems()) {
            const auto mark = g_marks.find(item->GetId());
            if (mark != g_marks.end() && item->IsCheckable() && item->IsChecked() != mark->second)
                item->Check(mark->second);
        }
    }
}

}  // namespace menubar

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

// The client size each form is to be given back once its bar has its new height, by bar.
std::map<wxMenuBar*, wxSize> g_keptClientSizes;

void OnBarSize(wxSizeEvent& event);
void OnBarDestroy(wxWindowDestroyEvent& event);

void StopKeeping(wxMenuBar* bar) {
    if (g_keptClientSizes.erase(bar) == 0) return;
    bar->Unbind(wxEVT_SIZE, &OnBarSize);
    bar->Unbind(wxEVT_DESTROY, &OnBarDestroy);
}

bool InNormalState(wxFrame* frame) {
    return !frame->IsMaximized() && !frame->IsFullScreen() && !frame->IsIconized();
}

// The bar has its new height: once the window has laid itself out around it, a form in the
// normal state gets its client size back (a maximised or full-screen one keeps its outer size).
void OnBarSize(wxSizeEvent& event) {
    event.Skip();
    auto* bar = dynamic_cast<wxMenuBar*>(event.GetEventObject());
    wxFrame* frame = bar && g_keptClientSizes.count(bar) ? bar->GetFrame() : nullptr;
    if (!frame || !frame->IsShown()) return;
    frame->CallAfter([frame, bar] {
        const auto kept = g_keptClientSizes.find(bar);
        if (kept == g_keptClientSizes.end()) return;
        const wxSize wanted = kept->second;
        StopKeeping(bar);
        if (InNormalState(frame) && frame->GetClientSize() != wanted) frame->SetClientSize(wanted);
    });
}

void OnBarDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    if (auto* bar = dynamic_cast<wxMenuBar*>(event.GetEventObject())) StopKeeping(bar);
}

void OnFrameShow(wxShowEvent& event);

// The bar's height changes with its first header and its last: keep the form's client area.
// A form not shown yet (its movie builds the bar while the form is being made) is still being
// given its size: the size it has when it is first shown is kept.
void KeepClientSize(wxMenuBar& bar, wxFrame* frame, const wxSize& clientSize) {
    if (!frame || !InNormalState(frame)) return;
    const bool bound = g_keptClientSizes.count(&bar) != 0;
    g_keptClientSizes[&bar] = clientSize;
    if (bound) return;
    bar.Bind(wxEVT_SIZE, &OnBarSize);
    bar.Bind(wxEVT_DESTROY, &OnBarDestroy);
    if (!frame->IsShown()) frame->Bind(wxEVT_SHOW, &OnFrameShow);
}

void OnFrameShow(wxShowEvent& event) {
    event.Skip();
    auto* frame = dynamic_cast<wxFrame*>(event.GetEventObject());
    if (!frame || !event.IsShown()) return;
    frame->Unbind(wxEVT_SHOW, &OnFrameShow);
    const auto kept = g_keptClientSizes.find(frame->GetMenuBar());
    if (kept != g_keptClientSizes.end()) kept->second = frame->GetClientSize();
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
    if (first) KeepClientSize(bar, frame, clientSize);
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
    if (bar.GetMenuCount() == 0) KeepClientSize(bar, frame, clientSize);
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

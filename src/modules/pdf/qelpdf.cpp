// The PDF module's command table. A create takes an id only when the viewer opened (always, in
// a form with a view); every other command takes the id first, and a wrong count or an unknown
// id gives its neutral result. All but the getters answer 0.
#include "modules/pdf/qelpdf.h"

#include "app/recthelper.h"
#include "app/viewplace.h"
#include "modules/pdf/pdfcocoa.h"

#include <wx/window.h>

using viewplace::OnMain;

ObjectTable<Pdf> qelPDF::g_mPDF;
module_t qelPDF::g_module = {qelPDF::Initialise, qelPDF::Shutdown, nullptr, 0};

namespace {

std::shared_ptr<Pdf> Find(int argc, int count, qelVariant* argv) {
    return argc == count && argv ? qelPDF::g_mPDF.Find(ArgInt(argv[0])) : nullptr;
}

qelVariant create(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    if (argc != 5 || !argv || !call) return NewInt(-1);
    const wxString x = ArgString(argv[0]), y = ArgString(argv[1]), w = ArgString(argv[2]), h = ArgString(argv[3]);
    const wxString path = ArgString(argv[4]);
    const int formId = call->formId;
    auto viewer = std::make_shared<PdfCocoa>();
    const bool opened = OnMain(false, [&] {
        wxWindow* form = viewplace::FindFormWindow(formId);
        wxRect rect;
        if (!form) return false;
        const wxSize client = form->GetClientSize();
        if (!CalcRect(client.x, client.y, x, y, w, h, rect)) return false;
        return viewer->open(form, rect.x, rect.y, rect.width, rect.height, path);
    });
    if (!opened) return NewInt(-1);
    return NewInt(qelPDF::g_mPDF.Add(viewer));
}

// A command of no arguments after the id, on the main thread, answering 0.
template <void (*Work)(Pdf&)>
qelVariant Action(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 1, argv)) OnMain(0, [&] { Work(*viewer); return 0; });
    return NewInt(0);
}

void Close(Pdf& p) { p.close(); }
void FirstPage(Pdf& p) { p.firstPage(); }
void Hide(Pdf& p) { p.hide(); }
void LastPage(Pdf& p) { p.lastPage(); }
void NextPage(Pdf& p) { p.nextPage(); }
void PreviousPage(Pdf& p) { p.previousPage(); }
void PrintWithDialog(Pdf& p) { p.printWithDialog(); }
void Show(Pdf& p) { p.show(); }

template <int (Pdf::*Get)()>
qelVariant IntGetter(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto viewer = Find(argc, 1, argv);
    if (!viewer) return NewInt(0);
    return NewInt(OnMain(0, [&] { return ((*viewer).*Get)(); }));
}

template <void (Pdf::*Set)(int)>
qelVariant IntSetter(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 2, argv)) {
        const int value = ArgInt(argv[1]);
        OnMain(0, [&] { ((*viewer).*Set)(value); return 0; });
    }
    return NewInt(0);
}

qelVariant loadFile(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 2, argv)) {
        const wxString path = ArgString(argv[1]);
        OnMain(false, [&] { return viewer->loadFile(path); });
    }
    return NewInt(0);
}

qelVariant setCurrentPage(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 2, argv)) {
        const int page = ArgInt(argv[1]);
        OnMain(false, [&] { return viewer->setCurrentPage(page); });
    }
    return NewInt(0);
}

qelVariant set_visible(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 2, argv)) {
        const bool visible = ArgBool(argv[1]);
        OnMain(0, [&] { viewer->set_visible(visible); return 0; });
    }
    return NewInt(0);
}

qelVariant get_visible(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto viewer = Find(argc, 1, argv);
    if (!viewer) return NewBool(false);
    return NewBool(OnMain(false, [&] { return viewer->get_visible(); }));
}

// The constant commands, answered where they are called.
qelVariant print(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 1, argv)) viewer->print();
    return NewInt(0);
}

qelVariant printAll(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 1, argv)) viewer->printAll();
    return NewInt(0);
}

qelVariant printPages(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 3, argv)) viewer->printPages(ArgInt(argv[1]), ArgInt(argv[2]));
    return NewInt(0);
}

qelVariant get_scrollbars(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto viewer = Find(argc, 1, argv);
    return NewBool(viewer && viewer->get_scrollbars());
}

qelVariant set_scrollbars(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 2, argv)) viewer->set_scrollbars(ArgBool(argv[1]));
    return NewInt(0);
}

qelVariant get_toolbar(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto viewer = Find(argc, 1, argv);
    return NewBool(viewer && viewer->get_toolbar());
}

qelVariant set_toolbar(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto viewer = Find(argc, 2, argv)) viewer->set_toolbar(ArgBool(argv[1]));
    return NewInt(0);
}

}  // namespace

module_t* qelPDF::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelPDF::Initialise() {
    ModuleAddCommand(g_module, "qel.PDF.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.close", Action<Close>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.firstPage", Action<FirstPage>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.hide", Action<Hide>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.lastPage", Action<LastPage>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.loadFile", loadFile, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.nextPage", Action<NextPage>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.previousPage", Action<PreviousPage>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.print", print, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.printAll", printAll, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.printPages", printPages, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.printWithDialog", Action<PrintWithDialog>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.setCurrentPage", setCurrentPage, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.show", Action<Show>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.get_height", IntGetter<&Pdf::get_height>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.set_height", IntSetter<&Pdf::set_height>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.get_scrollbars", get_scrollbars, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.set_scrollbars", set_scrollbars, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.get_toolbar", get_toolbar, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.set_toolbar", set_toolbar, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.get_visible", get_visible, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.set_visible", set_visible, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.get_width", IntGetter<&Pdf::get_width>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.set_width", IntSetter<&Pdf::set_width>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.get_x", IntGetter<&Pdf::get_x>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.set_x", IntSetter<&Pdf::set_x>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.get_y", IntGetter<&Pdf::get_y>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.PDF.set_y", IntSetter<&Pdf::set_y>, ProxyCallback);
    return true;
}

void qelPDF::Shutdown() {
    // The viewers only forget their views; they are released on the main thread.
    auto viewers = g_mPDF.Snapshot();
    g_mPDF.Clear();
    RunOnMainThread([&] { viewers.clear(); }, viewplace::kViewWorkTimeoutMs);
    ModuleClear(g_module);
}

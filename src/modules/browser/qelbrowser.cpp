// The Browser module's command table. Every command works on the window system and the web
// engine, so each runs on the main thread; called elsewhere it waits there (bounded), and a
// call that cannot run gives the neutral result.
#include "modules/browser/qelbrowser.h"

#include "core/commandcentre.h"
#include "core/mainthread.h"
#include "core/moduleframe.h"
#include "core/recthelper.h"
#include "core/vornform.h"
#include "modules/browser/browsercocoa.h"

#include <wx/thread.h>
#include <wx/window.h>

namespace {

constexpr int kMainThreadTimeoutMs = 10000;

ObjectTable<Browser> g_mBrowser;

template <typename Result, typename Work>
Result OnMain(Result neutral, Work work) {
    if (wxThread::IsMain()) return work();
    Result result = neutral;
    RunOnMainThread([&] { result = work(); }, kMainThreadTimeoutMs);
    return result;
}

// The browser named by the first argument when the count is right, else null.
std::shared_ptr<Browser> Find(int argc, qelVariant* argv, int count) {
    return argc == count && argv ? g_mBrowser.Find(ArgInt(argv[0])) : nullptr;
}

qelVariant create(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    if (argc != 6 || !argv) return NewInt(-1);
    const wxString x = ArgString(argv[0]), y = ArgString(argv[1]), width = ArgString(argv[2]),
                   height = ArgString(argv[3]), url = ArgString(argv[4]);
    const bool flag = ArgBool(argv[5]);
    const int id = g_mBrowser.NextId();
    const int formId = call ? call->formId : -1;
    const int instanceId = call ? call->instanceId : -1;
    return NewInt(OnMain(-1, [&]() -> int {
        VornForm* form = CommandCentre::GetSingleton()->GetForm(formId);
        if (!form) return -1;
        // A form without a window (the tools' forms) has an empty area and no view.
        auto* window = dynamic_cast<wxWindow*>(form);
        const wxSize area = window ? window->GetClientSize() : wxSize(0, 0);
        wxRect rect;
        if (!CalcRect(area.x, area.y, x, y, width, height, rect)) return -1;
        auto browser = std::make_shared<BrowserCocoa>(formId, instanceId);
        g_mBrowser.Insert(id, browser);
        browser->open(window, rect.x, rect.y, rect.width, rect.height, url, flag);
        return id;
    }));
}

// A command that calls one operation and answers 0.
template <int Count, typename Operation>
qelVariant Act(int argc, qelVariant* argv, Operation operation) {
    if (auto browser = Find(argc, argv, Count)) {
        OnMain(0, [&] {
            operation(*browser);
            return 0;
        });
    }
    return NewInt(0);
}

#define BROWSER_ACTION(name, count, body)                                      \
    qelVariant name(const vorn4CallInfo_t*, int argc, qelVariant* argv) {      \
        return Act<count>(argc, argv, [&](Browser& browser) { body; });        \
    }

BROWSER_ACTION(addFavorite, 3, browser.addFavourite(ArgString(argv[1]), ArgString(argv[2])))
BROWSER_ACTION(back, 1, browser.back())
BROWSER_ACTION(close, 1, browser.close())
BROWSER_ACTION(forward, 1, browser.forward())
BROWSER_ACTION(gotoUrl, 2, browser._goto(ArgString(argv[1])))
BROWSER_ACTION(gotoTarget, 3, browser.gotoTarget(ArgString(argv[1]), ArgString(argv[2])))
BROWSER_ACTION(hide, 1, browser.hide())
BROWSER_ACTION(pageSetup, 1, browser.pageSetup())
BROWSER_ACTION(print, 2, browser.print(ArgBool(argv[1])))
BROWSER_ACTION(printCopies, 2, browser.printCopies(ArgInt(argv[1])))
BROWSER_ACTION(printPreview, 1, browser.printPreview())
BROWSER_ACTION(refresh, 1, browser.refresh())
BROWSER_ACTION(setSourceInTarget, 3, browser.setSourceInTarget(ArgString(argv[1]), ArgString(argv[2])))
BROWSER_ACTION(show, 1, browser.show())
BROWSER_ACTION(stop, 1, browser.stop())
BROWSER_ACTION(set_height, 2, browser.set_height(ArgInt(argv[1])))
BROWSER_ACTION(set_source, 2, browser.set_source(ArgString(argv[1])))
BROWSER_ACTION(set_userAgent, 2, browser.set_userAgent(ArgString(argv[1])))
BROWSER_ACTION(set_visible, 2, browser.set_visible(ArgBool(argv[1])))
BROWSER_ACTION(set_width, 2, browser.set_width(ArgInt(argv[1])))
BROWSER_ACTION(set_x, 2, browser.set_x(ArgInt(argv[1])))
BROWSER_ACTION(set_y, 2, browser.set_y(ArgInt(argv[1])))

#undef BROWSER_ACTION

template <typename Result, typename Getter>
Result Get(int argc, qelVariant* argv, Result neutral, Getter getter) {
    auto browser = Find(argc, argv, 1);
    if (!browser) return neutral;
    return OnMain(neutral, [&] { return getter(*browser); });
}

qelVariant get_favorites(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    qelVariant list = qelVariantNewArray();
    auto browser = Find(argc, argv, 1);
    if (!browser) return list;
    for (const auto& pair : browser->get_favourites()) {
        qelVariant entry = qelVariantNewArray();
        qelVariantArrayAdd(entry, NewString(pair.first));
        qelVariantArrayAdd(entry, NewString(pair.second));
        qelVariantArrayAdd(list, entry);
    }
    return list;
}

#define BROWSER_INT_GETTER(name)                                                              \
    qelVariant name(const vorn4CallInfo_t*, int argc, qelVariant* argv) {                     \
        return NewInt(Get(argc, argv, 0, [](Browser& browser) { return browser.name(); }));   \
    }
#define BROWSER_TEXT_GETTER(name)                                                             \
    qelVariant name(const vorn4CallInfo_t*, int argc, qelVariant* argv) {                     \
        return NewString(Get(argc, argv, wxString(), [](Browser& browser) { return browser.name(); })); \
    }

BROWSER_INT_GETTER(get_height)
BROWSER_INT_GETTER(get_width)
BROWSER_INT_GETTER(get_x)
BROWSER_INT_GETTER(get_y)
BROWSER_TEXT_GETTER(get_source)
BROWSER_TEXT_GETTER(get_title)
BROWSER_TEXT_GETTER(get_url)

#undef BROWSER_INT_GETTER
#undef BROWSER_TEXT_GETTER

qelVariant get_isBusy(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    return NewBool(Get(argc, argv, false, [](Browser& browser) { return browser.get_isBusy(); }));
}

qelVariant get_visible(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    return NewBool(Get(argc, argv, false, [](Browser& browser) { return browser.get_visible(); }));
}

}  // namespace

module_t qelBrowser::g_module = {qelBrowser::Initialise, qelBrowser::Shutdown, nullptr, 0};

module_t* qelBrowser::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelBrowser::Initialise() {
    const struct {
        const char* name;
        command_fn command;
    } commands[] = {
        {"qel.Browser.create", create},
        {"qel.Browser.addFavorite", addFavorite},
        {"qel.Browser.back", back},
        {"qel.Browser.close", close},
        {"qel.Browser.forward", forward},
        {"qel.Browser.goto", gotoUrl},
        {"qel.Browser.gotoTarget", gotoTarget},
        {"qel.Browser.hide", hide},
        {"qel.Browser.pageSetup", pageSetup},
        {"qel.Browser.print", print},
        {"qel.Browser.printCopies", printCopies},
        {"qel.Browser.printPreview", printPreview},
        {"qel.Browser.refresh", refresh},
        {"qel.Browser.setSourceInTarget", setSourceInTarget},
        {"qel.Browser.show", show},
        {"qel.Browser.stop", stop},
        {"qel.Browser.get_favorites", get_favorites},
        {"qel.Browser.get_height", get_height},
        {"qel.Browser.set_height", set_height},
        {"qel.Browser.get_isBusy", get_isBusy},
        {"qel.Browser.get_source", get_source},
        {"qel.Browser.set_source", set_source},
        {"qel.Browser.get_title", get_title},
        {"qel.Browser.get_url", get_url},
        {"qel.Browser.set_userAgent", set_userAgent},
        {"qel.Browser.get_visible", get_visible},
        {"qel.Browser.set_visible", set_visible},
        {"qel.Browser.get_width", get_width},
        {"qel.Browser.set_width", set_width},
        {"qel.Browser.get_x", get_x},
        {"qel.Browser.set_x", set_x},
        {"qel.Browser.get_y", get_y},
        {"qel.Browser.set_y", set_y},
    };
    for (const auto& command : commands) ModuleAddCommand(g_module, command.name, command.command, ProxyCallback);
    return true;
}

void qelBrowser::Shutdown() {
    // The browsers' handlers leave their views on the main thread, where the views live.
    auto release = [] { g_mBrowser.Clear(); };
    if (wxThread::IsMain()) release();
    else RunOnMainThread(release, kMainThreadTimeoutMs);
    ModuleClear(g_module);
}

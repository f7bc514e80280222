// The browser on the toolkit's web view (WebKitGTK through wxWebView): a white container panel
// in the form's plug-in view, over the movie, with the web view filling it. A delegate shared by
// the browser's view and every window its pages open answers the engine's requests: new
// windows, alert and confirm panels (through the message seam) and print requests (through the
// print seam). Main thread only.
#pragma once

#include "modules/browser/browser.h"

#include <wx/gdicmn.h>
#include <wx/webview.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <memory>

typedef struct _WebKitWebView WebKitWebView;

struct BrowserDelegate;

class BrowserCocoa : public Browser {
public:
    BrowserCocoa(int formId, int instanceId);
    ~BrowserCocoa() override;

    bool open(wxWindow* form, int x, int y, int width, int height, const wxString& url, bool flag) override;
    void addFavourite(const wxString&, const wxString&) override {}
    void back() override;
    void close() override;
    void forward() override;
    void _goto(const wxString& url) override;
    void gotoTarget(const wxString&, const wxString&) override {}
    void hide() override;
    void pageSetup() override {}
    void print(bool flag) override;
    void printCopies(int) override {}
    void printPreview() override {}
    void refresh() override;
    void setSourceInTarget(const wxString&, const wxString&) override {}
    void show() override;
    void stop() override;
    std::vector<std::pair<wxString, wxString>> get_favourites() override { return {}; }
    int get_height() override;
    void set_height(int height) override;
    bool get_isBusy() override;
    wxString get_source() override;
    void set_source(const wxString& html) override;
    wxString get_title() override;
    wxString get_url() override;
    void set_userAgent(const wxString& agent) override;
    bool get_visible() override;
    void set_visible(bool visible) override;
    int get_width() override;
    void set_width(int width) override;
    int get_x() override;
    void set_x(int x) override;
    int get_y() override;
    void set_y(int y) override;

    // For tests and benchmarks: the web view and the container (null when closed or unopened).
    wxWebView* WebView() const { return m_webView.get(); }
    wxWindow* Container() const { return m_container.get(); }
    WebKitWebView* NativeView() const;

private:
    class Engine;
    static void OnLoadChanged(WebKitWebView* view, int event, void* self);
    // Places the container at the frame as set and lets the web view fill it.
    void Place();
    void Detach();

    wxWeakRef<wxWebView> m_webView;
    wxWeakRef<wxWindow> m_container;
    std::shared_ptr<BrowserDelegate> m_delegate;
    wxRect m_frame;
    bool m_loading = false;
    bool m_closed = false;
};

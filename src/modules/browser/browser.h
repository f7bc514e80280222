// A web view that a movie lays over its form: the operations the Browser commands call. The one
// implementation is BrowserCocoa (the toolkit's web view); every operation runs on the main
// thread.
#pragma once

#include "core/eventdispatcher.h"

#include <wx/string.h>

#include <utility>
#include <vector>

class wxWindow;

class Browser : public EventDispatcher {
public:
    Browser(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~Browser() override = default;

    // Places the view at (x, y, width, height) of the form's view and goes to url; true when it
    // was placed. The flag is not used.
    virtual bool open(wxWindow* form, int x, int y, int width, int height, const wxString& url, bool flag) = 0;
    virtual void addFavourite(const wxString& url, const wxString& title) = 0;
    virtual void back() = 0;
    virtual void close() = 0;
    virtual void forward() = 0;
    virtual void _goto(const wxString& url) = 0;
    virtual void gotoTarget(const wxString& url, const wxString& target) = 0;
    virtual void hide() = 0;
    virtual void pageSetup() = 0;
    virtual void print(bool flag) = 0;
    virtual void printCopies(int copies) = 0;
    virtual void printPreview() = 0;
    virtual void refresh() = 0;
    virtual void setSourceInTarget(const wxString& html, const wxString& target) = 0;
    virtual void show() = 0;
    virtual void stop() = 0;
    virtual std::vector<std::pair<wxString, wxString>> get_favourites() = 0;
    virtual int get_height() = 0;
    virtual void set_height(int height) = 0;
    virtual bool get_isBusy() = 0;
    virtual wxString get_source() = 0;
    virtual void set_source(const wxString& html) = 0;
    virtual wxString get_title() = 0;
    virtual wxString get_url() = 0;
    virtual void set_userAgent(const wxString& agent) = 0;
    virtual bool get_visible() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual int get_width() = 0;
    virtual void set_width(int width) = 0;
    virtual int get_x() = 0;
    virtual void set_x(int x) = 0;
    virtual int get_y() = 0;
    virtual void set_y(int y) = 0;
};

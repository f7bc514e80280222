// A PDF viewer placed in a form: the operations the PDF commands call. Main thread, except the
// constant ones (print, printAll, printPages and the scroll-bar and toolbar properties).
#pragma once

#include <wx/string.h>

class wxWindow;

class Pdf {
public:
    virtual ~Pdf() = default;
    virtual bool open(wxWindow* window, int x, int y, int width, int height, const wxString& path) = 0;
    virtual void close() = 0;
    virtual bool firstPage() = 0;
    virtual void hide() = 0;
    virtual bool lastPage() = 0;
    virtual bool loadFile(const wxString& path) = 0;
    virtual bool nextPage() = 0;
    virtual bool previousPage() = 0;
    virtual bool print() = 0;
    virtual bool printAll() = 0;
    virtual bool printPages(int from, int to) = 0;
    virtual bool printWithDialog() = 0;
    virtual bool setCurrentPage(int page) = 0;
    virtual void show() = 0;
    virtual int get_height() = 0;
    virtual void set_height(int height) = 0;
    virtual bool get_scrollbars() = 0;
    virtual bool set_scrollbars(bool shown) = 0;
    virtual bool get_toolbar() = 0;
    virtual bool set_toolbar(bool shown) = 0;
    virtual bool get_visible() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual int get_width() = 0;
    virtual void set_width(int width) = 0;
    virtual int get_x() = 0;
    virtual void set_x(int x) = 0;
    virtual int get_y() = 0;
    virtual void set_y(int y) = 0;
};

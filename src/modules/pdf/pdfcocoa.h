// The PDF viewer over poppler: a page view placed in the form's view, held by a weak reference
// (the form's view owns it and takes it along when the form goes). The view exists from open
// until close; without it every operation does nothing. Main thread.
#pragma once

#include "modules/pdf/pdf.h"

#include <wx/gdicmn.h>
#include <wx/weakref.h>

namespace pdfview {
class PdfView;
}

class PdfCocoa : public Pdf {
public:
    // Only forgets the view, which stays where it is.
    ~PdfCocoa() override = default;

    // Places an empty view in window's form view, shows the file's document in it (nothing for a
    // missing file or a non-PDF) and gives true; false only when the form has no view.
    bool open(wxWindow* window, int x, int y, int width, int height, const wxString& path) override;
    void close() override;
    bool firstPage() override;
    void hide() override;
    bool lastPage() override;
    bool loadFile(const wxString& path) override;
    bool nextPage() override;
    bool previousPage() override;
    bool print() override { return false; }
    bool printAll() override { return false; }
    bool printPages(int, int) override { return false; }
    // The page-setup dialog, then the print dialog for the shown document; false when cancelled
    // or when there is nothing to print.
    bool printWithDialog() override;
    bool setCurrentPage(int page) override;
    void show() override;
    int get_height() override;
    void set_height(int height) override;
    bool get_scrollbars() override { return true; }
    bool set_scrollbars(bool) override { return true; }
    bool get_toolbar() override { return true; }
    bool set_toolbar(bool) override { return true; }
    bool get_visible() override;
    void set_visible(bool visible) override;
    int get_width() override;
    void set_width(int width) override;
    int get_x() override;
    void set_x(int x) override;
    int get_y() override;
    void set_y(int y) override;

    pdfview::PdfView* View() const;

private:
    void SetFrame(const wxRect& frame);

    wxWeakRef<wxWindow> m_view;
    wxRect m_frame;
    bool m_visible = true;
};

// A view that shows one page of a PDF document at a time, scaled to the view's width, with a
// vertical scroll bar when the page is taller and grey around it. Pages are rendered by poppler
// (loaded at the first document, popplerapi.h) into cairo image surfaces and cached per page and
// width. Main thread only.
//
//   auto* view = new pdfview::PdfView(parent, wxRect(10, 10, 300, 200));
//   view->LoadFile("/path/doc.pdf");   // a missing file or a non-PDF leaves it empty (grey)
//   view->SetPage(2);
#pragma once

#include <wx/bitmap.h>
#include <wx/scrolwin.h>

#include <map>
#include <string>
#include <utility>

typedef struct _PopplerDocument PopplerDocument;

namespace pdfview {

// The document the file's bytes hold, the caller's (g_object_unref); null for a missing file, a
// non-PDF, and when poppler is not installed.
PopplerDocument* OpenDocument(const std::string& path);

class PdfView : public wxScrolledCanvas {
public:
    PdfView(wxWindow* parent, const wxRect& frame);
    ~PdfView() override;

    // Reads the file's bytes and shows page 0 of the document they hold; without one (a missing
    // file, not a PDF) the view is empty. False in that case.
    bool LoadFile(const std::string& path);
    // The document shown (owned by the view), or null.
    PopplerDocument* Document() const { return m_document; }
    int PageCount() const;
    int Page() const { return m_page; }
    // Shows the page when it is one of the document's (0 is the first); false otherwise.
    bool SetPage(int page);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void UpdateVirtualSize();
    // The page's height at the given width, in pixels.
    int PageHeight(int width) const;
    const wxBitmap& Rendered(int width);

    PopplerDocument* m_document = nullptr;  // from OpenDocument: with one, poppler is loaded
    int m_page = 0;
    std::map<std::pair<int, int>, wxBitmap> m_cache;  // (page, width) -> picture
};

}  // namespace pdfview

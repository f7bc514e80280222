// Printing of PDF documents behind a seam: the page-setup dialog, then the print dialog, with
// one process-wide page setup and print settings (the shared print information). Pages are
// drawn by poppler's printing renderer, scaled to the printable area, never rotated. Main thread.
#pragma once

#include <memory>
#include <string>

typedef struct _PopplerDocument PopplerDocument;
class wxWindow;

namespace pdfview {

class PrintService {
public:
    virtual ~PrintService() = default;
    // Runs the page-setup dialog over parent (modal); false when it was cancelled.
    virtual bool PageSetup(wxWindow* parent) = 0;
    // Prints document with the shared print information; false when nothing was printed.
    virtual bool Print(PopplerDocument* document, wxWindow* parent) = 0;
};

// The service in use (the system's dialogs unless a test installed another).
PrintService& CurrentPrintService();
// Installs service (null: the system's again).
void SetPrintService(std::unique_ptr<PrintService> service);

// Draws every page of document through a print operation that writes a PDF file, with no
// dialog and no printer (what the print dialog's printing does, for tests and exports).
bool ExportDocument(PopplerDocument* document, const std::string& pdfPath);

}  // namespace pdfview

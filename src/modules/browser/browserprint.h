// The one road by which a web page is printed, shaped like the message seam: the runtime
// installs the handler that shows the toolkit's print dialog; tests install recorders. Without
// a handler nothing is printed. Main thread.
#pragma once

#include <functional>

typedef struct _WebKitWebView WebKitWebView;
class wxWindow;

namespace BrowserPrint {

// view: the page to print; form: the window the dialog belongs to (may be null).
using Handler = std::function<void(WebKitWebView* view, wxWindow* form)>;

void SetHandler(Handler handler);
void Print(WebKitWebView* view, wxWindow* form);

// The runtime's handler: backgrounds printed, the toolkit's print dialog for the form.
void RunPrintDialog(WebKitWebView* view, wxWindow* form);

}  // namespace BrowserPrint

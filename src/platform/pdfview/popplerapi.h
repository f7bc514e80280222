// poppler-glib, opened at the first PDF document instead of at start: with what it depends on (and
// the runtime does not) it is some 8 shared objects, which the dynamic loader would otherwise map
// at every start of the runtime. The types of the functions come from poppler's own header.
//
//   const pdfview::PopplerApi* poppler = pdfview::LoadPoppler();   // null: not installed
//   if (poppler) document = poppler->poppler_document_new_from_bytes(bytes, nullptr, nullptr);
#pragma once

#include <poppler.h>

namespace pdfview {

// The functions the page view and the printing call. (None of poppler's type macros is used:
// they would call poppler_*_get_type, which is not looked up.)
#define QEL_POPPLER_FUNCTIONS(X)        \
    X(poppler_document_get_n_pages)     \
    X(poppler_document_get_page)        \
    X(poppler_document_new_from_bytes)  \
    X(poppler_page_get_size)            \
    X(poppler_page_render)              \
    X(poppler_page_render_for_printing)

struct PopplerApi {
#define QEL_POPPLER_MEMBER(name) decltype(&::name) name;
    QEL_POPPLER_FUNCTIONS(QEL_POPPLER_MEMBER)
#undef QEL_POPPLER_MEMBER
};

// Opens the library and looks the functions up, once per process (any thread); null when the
// library or a function is missing, which is logged (syslog) once. The library stays loaded.
const PopplerApi* LoadPoppler();

}  // namespace pdfview

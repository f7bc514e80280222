// The file types that a chooser's filter allows: "Pictures|*.jpg;*.png" allows jpg and png.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <optional>

// The types the filter allows, case kept; no array when it allows every type. The filter is one
// pattern list, or pairs of a description (not used) and a pattern list separated by "|"; a
// last part without a partner is ignored.
std::optional<wxArrayString> Vorn_GetTypesFromFilter(const wxString& filter);
// The types of one pattern list ("*.jpg;*.png"); no array when it allows every type. types
// receives the same types in lower case (emptied when every type is allowed).
std::optional<wxArrayString> Vorn_GetTypesFromExtension(wxString patterns, wxArrayString& types);

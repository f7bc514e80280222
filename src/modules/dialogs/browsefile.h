// The file and folder choosers: BrowseFile (open, one or several existing files),
// BrowseFileToSave (a file name to save to) and BrowseFolder (a folder).
#pragma once

#include "core/eventdispatcher.h"

#include <vector>

// The longest text a chooser keeps from a setter (title, message, button label, filter, file
// name, folder), in characters; a longer text keeps its first kMaxChooserText characters. A path
// has at most PATH_MAX (4096) bytes, and no real title or filter list comes near.
constexpr size_t kMaxChooserText = 4096;
wxString ChooserText(const wxString& text);

class BrowseFile : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;

    // The chosen paths in order; none when the user cancelled.
    std::vector<wxString> show() const;
    void SendSelectEvent(const wxString& path) const;
    void SendSelectMultipleEvent(const std::vector<wxString>& paths) const;
    void SendCancelEvent() const;

    bool allowMultiple = false;
    wxString buttonText;
    wxString defaultDirectory;
    wxString defaultFilename;
    wxString dialogText;
    wxString filter;
    wxString title;
};

class BrowseFileToSave : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;

    // The chosen path as the dialog gives it; empty when cancelled.
    wxString show() const;
    void SendSelectEvent(const wxString& path) const;
    void SendCancelEvent() const;
};

class BrowseFolder : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;

    // The chosen folder ending in "/"; empty when cancelled.
    wxString show() const;
    void SendSelectEvent(const wxString& path) const;
    void SendCancelEvent() const;

    wxString defaultDirectory;
    wxString title = "Choose a directory";
};

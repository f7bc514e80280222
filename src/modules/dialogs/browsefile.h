// The file and folder choosers: BrowseFile (open, one or several existing files),
// BrowseFileToSave (a file name to save to) and BrowseFolder (a folder).
#pragma once

#include "core/eventdispatcher.h"

#include <vector>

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

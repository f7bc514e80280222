// The package's embedded files, got out into a string, a file or a folder. Names in the package
// are exact and case-sensitive. Every operation gives false (the empty text for extractToVar)
// on any failure.
#pragma once

#include "core/eventdispatcher.h"

#include <wx/string.h>

#include <string>

class CPackage;

class Library : public EventDispatcher {
public:
    Library(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~Library() override = default;

    // The file's content as text, decoded in memory: a UTF-8, UTF-16 or UTF-32 byte-order mark
    // selects the encoding and is dropped; else UTF-8; else the whole text as ISO-8859-1.
    wxString extractToVar(const wxString& name);
    // Creates or empties the file at path; true only when every byte was written.
    bool extractToFile(const wxString& name, const wxString& path);
    // extractToFile into the current working directory under fileName.
    bool extractToExecPath(const wxString& name, const wxString& fileName);
    // Every embedded file, in name order, into folder under the file-name part of its entry
    // name (so "a/x.txt" and "../x.txt" both land as "x.txt"). Stops at the first failure;
    // what was written before stays. False for a missing folder or a package without files.
    bool extractAllToDir(const wxString& folder);
    bool extractAllToExecPath();

    void SendCompleteEvent(const wxString& text);
    void SendIOErrorEvent();

    // The decoding of extractToVar.
    static wxString DecodeText(const unsigned char* bytes, size_t length);
    // The file-name part of an entry name; empty when there is none ("dir/", "..", ".").
    static std::string PlainFileName(const std::string& entryName);
};

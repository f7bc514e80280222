// The header of an SWF file on disk: stage size, version, frame rate, frame count and background
// colour. Plain ("FWS") and zlib-compressed ("CWS") movies. Every bit and byte read is bounds-
// checked: a short, damaged or lying file gives false.
#pragma once

#include <wx/string.h>

#include <string>

struct swfHeader_t {
    int width;
    int height;
    int version;
    int frameRate;   // integer part
    int frameCount;
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};

class SwfHeader {
public:
    static SwfHeader& GetSingleton();

    // True with header filled; false otherwise (header then not to be used). A body without a
    // background tag gives true with the colour 0, 0, 0.
    bool Parse(const wxString& path, swfHeader_t& header);
    // The same over bytes in memory (the whole file).
    bool ParseBytes(const unsigned char* data, size_t length, swfHeader_t& header);
    std::string ReverseString(const std::string& text);

private:
    SwfHeader() = default;
};

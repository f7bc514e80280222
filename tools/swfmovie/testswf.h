// Test movies: real SWF files (FWS, or CWS with a zlib body) whose one frame holds
// SetBackgroundColor, DefineBinaryData with the script for the stand-in plug-in, optionally a
// rectangle over the whole stage in the background colour (DefineShape, PlaceObject2), ShowFrame
// and End. The script is UTF-8 text whose first line is "standin-script 1"; the stand-in runs it
// when the movie's stream ends. No ActionScript is involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testswf {

struct MovieSpec {
    int version = 10;          // SWF version byte
    int width = 550;           // stage, pixels
    int height = 400;
    double frameRate = 12.0;   // written as 8.8 fixed point
    uint32_t rgb = 0xffffff;   // background colour 0xRRGGBB
    std::string script;        // "standin-script 1" is put in front when missing
    bool compressed = false;   // CWS
    // The stage covered by a shape of the background colour: a player that shows the page's own
    // colour in place of the movie's background still shows the movie's colour.
    bool fill = false;
};

// The first line of every script.
extern const char kScriptHeader[];
// The DefineBinaryData character id that carries the script.
constexpr uint16_t kScriptCharacterId = 1;
// The DefineShape character id of the filled stage.
constexpr uint16_t kFillCharacterId = 2;

std::vector<unsigned char> MakeTestSwf(const MovieSpec& spec);
std::vector<unsigned char> MakeTestSwf(int version, int width, int height, uint32_t rgb, const std::string& script,
                                       bool compressed);
// Writes the movie to a file; false when it cannot be written.
bool WriteTestSwf(const std::string& path, const MovieSpec& spec);

}  // namespace testswf

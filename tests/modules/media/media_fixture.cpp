// Makes the media test files into a folder: clip.ogv and clip.mp4 (2 s of colour bars with a
// tone, by gst-launch-1.0 and ffmpeg), three.pdf (red, green, blue pages) and yellow.pdf.
//   media_fixture <folder>
#include "mediafiles.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: media_fixture <folder>\n");
        return 2;
    }
    return mediafiles::MakeAll(argv[1]) ? 0 : 1;
}

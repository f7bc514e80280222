// The Image module's file work on a 4000 x 3000 photo-like image made at start: BMP to JPEG at
// quality 75, a bicubic resize of that JPEG to 1000 x 750, and a 1280 x 1024 screen capture to
// BMP (skipped without an X display). The files stay in QEL_IMAGE_BENCH_DIR (default
// /tmp/qel-image-bench) so that bench/image/compare.sh can time ImageMagick on the same ones.
#include "modules/image/image.h"
#include "modules/image/screencapture.h"

#include "modules/image/freeimage.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

std::string Folder() {
    const char* dir = std::getenv("QEL_IMAGE_BENCH_DIR");
    std::string folder = dir && *dir ? dir : "/tmp/qel-image-bench";
    mkdir(folder.c_str(), 0755);
    return folder;
}

// Smooth gradients with fine detail, so that JPEG has real work to do.
const std::string& BigBmp() {
    static const std::string path = [] {
        const std::string file = Folder() + "/big.bmp";
        FIBITMAP* dib = FreeImage_Allocate(4000, 3000, 24);
        for (unsigned y = 0; y < 3000; ++y) {
            BYTE* p = FreeImage_GetScanLine(dib, int(y));
            for (unsigned x = 0; x < 4000; ++x, p += 3) {
                p[FI_RGBA_RED] = BYTE(x * 255 / 4000);
                p[FI_RGBA_GREEN] = BYTE(y * 255 / 3000);
                p[FI_RGBA_BLUE] = BYTE(((x / 7) ^ (y / 5)) * 37);
            }
        }
        FreeImage_Save(FIF_BMP, dib, file.c_str(), 0);
        FreeImage_Unload(dib);
        return file;
    }();
    return path;
}

void BM_BmpToJpegQuality75(benchmark::State& state) {
    const std::string bmp = BigBmp();
    Image image(0, 0);
    for (auto _ : state) {
        if (!image.bmpToJpgAdv(bmp, 75)) state.SkipWithError("the conversion failed");
    }
}
BENCHMARK(BM_BmpToJpegQuality75)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JpegResizeBicubic(benchmark::State& state) {
    const std::string bmp = BigBmp(), jpeg = Folder() + "/big.jpg", small = Folder() + "/small.jpg";
    Image image(0, 0);
    if (!image.bmpToJpgAdv(bmp, 75)) state.SkipWithError("no JPEG");
    for (auto _ : state) {
        if (!image.setJpgSize(jpeg, 1000, 750, small, 3)) state.SkipWithError("the resize failed");
    }
}
BENCHMARK(BM_JpegResizeBicubic)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScreenCaptureToBmp(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    ScreenCaptureOSX capture(0, 0);
    const std::string shot = Folder() + "/shot.bmp";
    for (auto _ : state) {
        if (!capture.toBmp(0, 0, 1280, 1024, shot)) state.SkipWithError("the capture failed");
    }
}
BENCHMARK(BM_ScreenCaptureToBmp)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

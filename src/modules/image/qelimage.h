// The Image module: file conversions ("qel.Image"), in-memory images ("qel.Image2") and screen
// captures ("qel.Image.ScreenCapture"), over the FreeImage library, and SWF movies made from
// images.
#pragma once

#include "core/module.h"
#include "core/moduleframe.h"

class Image;
class Image2;
class ScreenCapture;

class qelImage {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    // Starts the image library, then registers the 42 commands.
    static bool Initialise();
    // Ends with the image library's de-initialisation.
    static void Shutdown();

    static module_t g_module;
    static ObjectTable<Image> g_mImage;
    static ObjectTable<Image2> g_mImage2;
    static ObjectTable<ScreenCapture> g_mScreenCapture;
};

// The "qel.Image.ScreenCapture" objects: a rectangle of the screen saved as a BMP or JPEG file.
// ScreenCaptureOSX reads the X root window through the screen-capture layer, on the thread that
// runs the call, over a connection of its own. The captures of the calling form's movie and the
// Alt variants always fail on this platform.
#pragma once

#include "core/eventdispatcher.h"

#include <string>

class ScreenCapture : public EventDispatcher {
public:
    ScreenCapture(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~ScreenCapture() override = default;

    virtual bool movieAreaToBmp(void* window, int x, int y, int w, int h, const std::string& path) = 0;
    virtual bool movieAreaToBmpAlt(void* window, int x, int y, int w, int h, const std::string& path) = 0;
    virtual bool movieToBmp(void* window, const std::string& path) = 0;
    virtual bool movieToBmpAlt(void* window, const std::string& path) = 0;
    virtual bool toBmp(int x, int y, int w, int h, const std::string& path) = 0;
    virtual bool toBmpAlt(int x, int y, int w, int h, const std::string& path) = 0;
    virtual bool toJpg(int x, int y, int w, int h, const std::string& path) = 0;

    void SendCompleteEvent() const;
    void SendIOErrorEvent() const;
};

class ScreenCaptureOSX : public ScreenCapture {
public:
    using ScreenCapture::ScreenCapture;

    bool movieAreaToBmp(void*, int, int, int, int, const std::string&) override { return false; }
    bool movieAreaToBmpAlt(void*, int, int, int, int, const std::string&) override { return false; }
    bool movieToBmp(void*, const std::string&) override { return false; }
    bool movieToBmpAlt(void*, const std::string&) override { return false; }
    // A width or height of 0 or less fails and writes nothing; outside the screen stays black.
    bool toBmp(int x, int y, int w, int h, const std::string& path) override;
    bool toBmpAlt(int, int, int, int, const std::string&) override { return false; }
    // JPEG at quality 90.
    bool toJpg(int x, int y, int w, int h, const std::string& path) override;

    // The rectangle read and written to path atomically; type 1 is JPEG, type 2 is BMP.
    static bool CaptureToFile(int type, int x, int y, int w, int h, const std::string& path);
};

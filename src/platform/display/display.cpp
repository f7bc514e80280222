/*
 * Lists, matches and switches the video modes of one output over RandR. Each Switcher call that
 * needs the server builds a Session, which connects, installs the counting error handler and picks
 * the output and its CRTC; its destructor undoes all this. ChangeMode turns the wanted numbers
 * into a mode id through Modes and FindMode, then has Apply resize the screen and set the CRTC.
 * Between calls just the Switcher's saved mode and screen size last, and Restore feeds them back
 * into Apply. The error count is shared by all sessions, so two must not overlap.
 */
#include "display/display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace display {

// For example, a clock of 148500000 with totals 2200 and 1125 gives 148500000 / 2475000 = 60 Hz.
// Half that clock gives 30, which the interlaced flag doubles to 60, as each frame is then sent as
// two fields.
int RefreshRate(unsigned long dotClock, unsigned hTotal, unsigned vTotal, bool interlaced, bool doubleScan) {
    if (dotClock == 0 || hTotal == 0 || vTotal == 0) return 0;
    double rate = static_cast<double>(dotClock) / (static_cast<double>(hTotal) * static_cast<double>(vTotal));
    if (interlaced) rate *= 2.0;
    if (doubleScan) rate /= 2.0;
    return static_cast<int>(std::lround(rate));
}

// A wanted field of 0 matches anything: {1280, 0, 0, 60} takes the first mode 1280 wide at 60 Hz,
// whatever its height and depth. With all four 0 the first mode of a list that is not empty
// matches, which is why ChangeMode deals with that case before it calls here.
int FindMode(const std::vector<Mode>& modes, const Mode& wanted) {
    for (size_t i = 0; i < modes.size(); ++i) {
        const Mode& mode = modes[i];
        if (wanted.width && wanted.width != mode.width) continue;
        if (wanted.height && wanted.height != mode.height) continue;
        if (wanted.bitsPerPixel && wanted.bitsPerPixel != mode.bitsPerPixel) continue;
        if (wanted.refreshHz && wanted.refreshHz != mode.refreshHz) continue;
        return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The calls of this layer run on one thread at a time; the count is read after an XSync.
int g_errorCount = 0;

// Stands in for Xlib's default handler, which would print the error and exit. Xlib ignores the
// returned value.
int CountError(::Display*, XErrorEvent*) {
    ++g_errorCount;
    return 0;
}

// XOpenDisplay with SIGPIPE held back on this thread: the client writes its setup into the new
// connection, and when the server has dropped it already, the write raises SIGPIPE, which would
// end the process. A signal raised meanwhile is taken and dropped. errno is the connection's.
::Display* Connect(const char* target) {
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    // Cleared so that a failure which sets no errno is not judged by an older value.
    errno = 0;
    ::Display* display = XOpenDisplay(target);
    // Kept aside because the loop below ends with a failing sigtimedwait, which sets errno itself.
    const int error = errno;
    // A zero timeout makes sigtimedwait return at once when nothing is pending. The loop must come
    // before the old mask is put back, or a pending SIGPIPE would be delivered at that moment.
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return display;
}

// A connection to the display. A busy server drops or refuses a new connection now and then
// (the client then sees EAGAIN, ECONNRESET, at times even ENOENT), so a failed attempt is
// repeated: twenty times in about a second, but only five times in 50 ms when the failure looks
// like no server at all, so that a display name without a server costs little.
::Display* OpenDisplay(const std::string& name) {
    const char* target = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    if (!target || !*target) return nullptr;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::Display* display = Connect(target)) return display;
        // Attempts count from 0, so 4 is the fifth; the waits before it are 5 + 10 + 15 + 20 = 50
        // ms.
        if ((errno == ENOENT || errno == ECONNREFUSED) && attempt >= 4) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (attempt + 1)));
    }
    return nullptr;
}

// Pairs the numbers callers see with the id that RandR needs to set the mode.
struct ListedMode {
    Mode mode;
    RRMode id;
};

// One connection to the X display with this layer's error handler in force, the screen
// resources and display 0's output and CRTC.
class Session {
public:
    // May return early at several points; m_crtc is then still null, and Ok reports false.
    explicit Session(const std::string& name) {
        m_display = OpenDisplay(name);
        if (!m_display) return;
        // Xlib has one error handler for the whole process, so the previous one is kept and put
        // back by the destructor.
        m_previousHandler = XSetErrorHandler(CountError);
        g_errorCount = 0;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // Version 1.3 brought both the request for the current resources and the one for the
        // primary output used below.
        if (!XRRQueryExtension(m_display, &eventBase, &errorBase) || !XRRQueryVersion(m_display, &major, &minor) ||
            major < 1 || (major == 1 && minor < 3))
            return;
        m_screen = DefaultScreen(m_display);
        m_root = RootWindow(m_display, m_screen);
        // The variant with Current returns what the server already knows, without probing the
        // outputs anew, which can be slow.
        m_resources = XRRGetScreenResourcesCurrent(m_display, m_root);
        if (!m_resources) return;
        const RROutput primary = XRRGetOutputPrimary(m_display, m_root);
        // A primary output that is unplugged or switched off is passed over, and the search goes
        // on through the list.
        if (primary != None && TakeOutput(primary)) return;
        for (int i = 0; i < m_resources->noutput; ++i)
            if (TakeOutput(m_resources->outputs[i])) return;
    }
    ~Session() {
        // The null checks below let a session that stopped half-way in its constructor free just
        // what it got.
        if (!m_display) return;
        if (m_crtc) XRRFreeCrtcInfo(m_crtc);
        if (m_output) XRRFreeOutputInfo(m_output);
        if (m_resources) XRRFreeScreenResources(m_resources);
        // Errors of this connection's requests arrive by now and go to this layer's handler.
        XSync(m_display, False);
        XSetErrorHandler(m_previousHandler);
        XCloseDisplay(m_display);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // TakeOutput sets the CRTC together with the output, after the resources are loaded, so this
    // one pointer vouches for all three. The methods below use them unchecked: call Ok first.
    bool Ok() const { return m_crtc != nullptr; }
    int Depth() const { return DefaultDepth(m_display, m_screen); }
    RRMode CurrentModeId() const { return m_crtc->mode; }
    bool Rotated() const { return (m_crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0; }

    // The output's modes in its order, exact repeats of the four numbers dropped.
    std::vector<ListedMode> Modes() const {
        std::vector<ListedMode> list;
        for (int i = 0; i < m_output->nmode; ++i) {
            const XRRModeInfo* info = FindInfo(m_output->modes[i]);
            if (!info) continue;
            ListedMode entry{MakeMode(*info), info->id};
            // The first of equal entries stays, so its id is the one ChangeMode will set.
            const bool repeat = std::any_of(list.begin(), list.end(),
                                            [&](const ListedMode& seen) { return seen.mode == entry.mode; });
            if (!repeat) list.push_back(entry);
        }
        return list;
    }

    bool Current(Mode& mode) const {
        const XRRModeInfo* info = FindInfo(m_crtc->mode);
        if (!info) return false;
        mode = MakeMode(*info);
        // The mode's size is that of the unrotated picture: 1920x1080 turned by 90 degrees is
        // reported as 1080x1920. Modes does not swap.
        if (Rotated()) std::swap(mode.width, mode.height);
        return true;
    }

    // Sets the CRTC to the mode and the screen to the size the CRTCs then cover (or to the
    // given size when it is not 0), growing before and shrinking after the CRTC changes.
    bool Apply(RRMode modeId, int screenWidth = 0, int screenHeight = 0, int widthMm = 0, int heightMm = 0) {
        const XRRModeInfo* info = FindInfo(modeId);
        if (!info) return false;
        int width = static_cast<int>(info->width), height = static_cast<int>(info->height);
        if (Rotated()) std::swap(width, height);
        // The screen must hold the right and bottom edges of all active CRTCs. If this one sits at
        // 0 with a width of 1280 and another at x 1920 is 1920 wide, the needed width is 1920 +
        // 1920 = 3840.
        int needWidth = m_crtc->x + width, needHeight = m_crtc->y + height;
        for (int i = 0; i < m_resources->ncrtc; ++i) {
            // This CRTC is skipped because its old size would keep the screen from shrinking.
            if (m_resources->crtcs[i] == m_crtcId) continue;
            XRRCrtcInfo* other = XRRGetCrtcInfo(m_display, m_resources, m_resources->crtcs[i]);
            if (!other) continue;
            if (other->mode != None) {
                needWidth = std::max(needWidth, other->x + static_cast<int>(other->width));
                needHeight = std::max(needHeight, other->y + static_cast<int>(other->height));
            }
            XRRFreeCrtcInfo(other);
        }
        if (screenWidth > 0 && screenHeight > 0) {
            // A given size acts as a lower bound, so a CRTC that has come to reach further
            // meanwhile still fits.
            needWidth = std::max(needWidth, screenWidth);
            needHeight = std::max(needHeight, screenHeight);
        }
        // Xlib fills these in when the connection opens; the short life of a session keeps them
        // current.
        const int currentWidth = DisplayWidth(m_display, m_screen), currentHeight = DisplayHeight(m_display, m_screen);
        const int currentWidthMm = DisplayWidthMM(m_display, m_screen), currentHeightMm = DisplayHeightMM(m_display, m_screen);
        auto millimetres = [](int pixels, int referencePixels, int referenceMm) {
            if (referencePixels <= 0 || referenceMm <= 0) return pixels * 254 / 960;  // 96 dpi
            // Keeps the present pixel density: with 1920 pixels on 508 mm, 1280 pixels become 338
            // mm. The product is formed in 64 bits so that it cannot overflow an int.
            return static_cast<int>(static_cast<long long>(pixels) * referenceMm / referencePixels);
        };
        auto setSize = [&](int w, int h) {
            const int wMm = (w == screenWidth && widthMm > 0) ? widthMm : millimetres(w, currentWidth, currentWidthMm);
            const int hMm = (h == screenHeight && heightMm > 0) ? heightMm : millimetres(h, currentHeight, currentHeightMm);
            XRRSetScreenSize(m_display, m_root, w, h, wMm, hMm);
        };

        // Other clients' requests wait until the ungrab, so none is handled between the resize and
        // the CRTC change.
        XGrabServer(m_display);
        // The server rejects a CRTC that reaches beyond the screen, and a screen too small for its
        // active CRTCs. Going from 1920x1080 to 1280x1440, the screen therefore first grows to
        // 1920x1440, then the CRTC changes, then the screen shrinks to 1280x1440.
        const int grownWidth = std::max(currentWidth, needWidth), grownHeight = std::max(currentHeight, needHeight);
        if (grownWidth != currentWidth || grownHeight != currentHeight) setSize(grownWidth, grownHeight);
        const Status status = XRRSetCrtcConfig(m_display, m_resources, m_crtcId, CurrentTime, m_crtc->x, m_crtc->y,
                                               modeId, m_crtc->rotation, m_crtc->outputs, m_crtc->noutput);
        if (status == RRSetConfigSuccess && (needWidth != grownWidth || needHeight != grownHeight))
            setSize(needWidth, needHeight);
        XUngrabServer(m_display);
        // Waits until the server has handled everything, so that errors of the size requests,
        // which have no reply, are in the count.
        XSync(m_display, False);
        return status == RRSetConfigSuccess && g_errorCount == 0;
    }

    // Looks in the output's own list, since the screen's resources also hold modes of other
    // outputs.
    bool HasMode(RRMode id) const {
        for (int i = 0; i < m_output->nmode; ++i)
            if (m_output->modes[i] == id) return true;
        return false;
    }
    int ScreenWidth() const { return DisplayWidth(m_display, m_screen); }
    int ScreenHeight() const { return DisplayHeight(m_display, m_screen); }
    int ScreenWidthMm() const { return DisplayWidthMM(m_display, m_screen); }
    int ScreenHeightMm() const { return DisplayHeightMM(m_display, m_screen); }

private:
    // On success both info blocks pass to the session and are freed by its destructor; on failure
    // they are freed here, so the next candidate starts with nothing held.
    bool TakeOutput(RROutput id) {
        XRROutputInfo* output = XRRGetOutputInfo(m_display, m_resources, id);
        if (!output) return false;
        if (output->connection == RR_Connected && output->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, m_resources, output->crtc)) {
                if (crtc->mode != None) {
                    m_output = output;
                    m_crtc = crtc;
                    m_crtcId = output->crtc;
                    return true;
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
        return false;
    }
    // The pointer leads into m_resources and is valid as long as the session.
    const XRRModeInfo* FindInfo(RRMode id) const {
        for (int i = 0; i < m_resources->nmode; ++i)
            if (m_resources->modes[i].id == id) return &m_resources->modes[i];
        return nullptr;
    }
    Mode MakeMode(const XRRModeInfo& info) const {
        Mode mode;
        mode.width = static_cast<int>(info.width);
        mode.height = static_cast<int>(info.height);
        // RandR modes carry no depth, so all of them get that of the screen.
        mode.bitsPerPixel = Depth();
        mode.refreshHz = RefreshRate(info.dotClock, info.hTotal, info.vTotal, (info.modeFlags & RR_Interlace) != 0,
                                     (info.modeFlags & RR_DoubleScan) != 0);
        return mode;
    }

    ::Display* m_display = nullptr;
    XErrorHandler m_previousHandler = nullptr;
    int m_screen = 0;
    Window m_root = None;
    XRRScreenResources* m_resources = nullptr;
    XRROutputInfo* m_output = nullptr;
    XRRCrtcInfo* m_crtc = nullptr;
    RRCrtc m_crtcId = None;
};

}  // namespace

Switcher::Switcher(std::string displayName) : m_displayName(std::move(displayName)) {}

bool Switcher::CurrentMode(Mode& mode) const {
    Session session(m_displayName);
    return session.Ok() && session.Current(mode);
}

std::vector<Mode> Switcher::Modes() const {
    Session session(m_displayName);
    std::vector<Mode> modes;
    if (!session.Ok()) return modes;
    for (const ListedMode& entry : session.Modes()) modes.push_back(entry.mode);
    return modes;
}

Result Switcher::ChangeMode(const Mode& wanted) {
    if (wanted == Mode{}) {
        if (m_saved) return Restore();
        // Nothing is to be undone, but a missing display is still reported.
        Session session(m_displayName);
        return session.Ok() ? Result::Done : Result::NoDisplay;
    }
    Session session(m_displayName);
    if (!session.Ok()) return Result::NoDisplay;
    std::vector<ListedMode> listed = session.Modes();
    std::vector<Mode> modes;
    for (const ListedMode& entry : listed) modes.push_back(entry.mode);
    const int index = FindMode(modes, wanted);
    if (index < 0) return Result::NoSuchMode;
    const RRMode target = listed[static_cast<size_t>(index)].id;
    // No request is sent and nothing is saved, so HasChanged stays as it was.
    if (target == session.CurrentModeId()) return Result::Done;

    const bool first = !m_saved;
    // Read before Apply alters them. Later changes skip this: after 1920x1080 to 1280x720 to
    // 800x600, Restore goes back to 1920x1080.
    if (first) {
        m_savedMode = session.CurrentModeId();
        m_savedWidth = session.ScreenWidth();
        m_savedHeight = session.ScreenHeight();
        m_savedWidthMm = session.ScreenWidthMm();
        m_savedHeightMm = session.ScreenHeightMm();
    }
    const bool applied = session.Apply(target);
    // A refused first change leaves the flag false, so the next attempt records the state again; a
    // refused later one keeps what was saved.
    if (first) m_saved = applied;
    return applied ? Result::Done : Result::Refused;
}

Result Switcher::Restore() {
    if (!m_saved) return Result::Done;
    Session session(m_displayName);
    // The saved state survives a missing display and a refusal, so Restore can be called again.
    if (!session.Ok()) return Result::NoDisplay;
    if (!session.HasMode(m_savedMode)) {
        // The output no longer offers the mode, so a repeated try would be pointless and the saved
        // state is given up.
        m_saved = false;
        return Result::NoSuchMode;
    }
    // When the mode is already back, no request is sent and the change just counts as undone.
    bool applied = session.CurrentModeId() == m_savedMode ||
                   session.Apply(m_savedMode, m_savedWidth, m_savedHeight, m_savedWidthMm, m_savedHeightMm);
    if (applied) m_saved = false;
    return applied ? Result::Done : Result::Refused;
}

}  // namespace display

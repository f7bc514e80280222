// A form: one top-level window of the application whose client area is the plug-in view that
// plays the form's movie. It loads the movie (SWF 9 and later from memory, older ones through
// the built-in loader movie and a private temporary copy), fades in and out, takes its mask
// shape, turns a close into an event when the application's exit handler is set, sends its
// window events and routes its menu commands (vornformevents.h). Main thread, except the
// operations of VornFormOps.
//
//   auto* form = new VornFormOSX(params, package, record, parent, id, title, pos, size, style, name);
//
// The constructor registers the form in the command centre under id, makes the view, starts
// the plug-in instance, loads the movie, sizes, centres and shows the window as the record
// says, and adds the menu bar. Destroy() the window to end it (it leaves the form table then).
#pragma once

#include "core/vornformops.h"
#include "flashhost/createparams.h"

#include <wx/frame.h>
#include <wx/region.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPackage;
class CPackageForm;
class FlashViewOSX;
class FormHelper;
class VornFormOSX;

// Sits on the form's handler chain and takes its menu commands: exit, about and the
// application menu's hide / hide-others / show-all go on to the toolkit, every other id to
// the form as a menu click.
class MenuEventHandler : public wxEvtHandler {
public:
    explicit MenuEventHandler(int formId) : m_formId(formId) {}
    void OnMenuEvent(wxCommandEvent& event);

private:
    int m_formId;
    wxDECLARE_EVENT_TABLE();
};

class VornFormOSX : public wxFrame, public VornFormOps {
public:
    enum { kFadeInTimerId = 25000, kFadeOutTimerId = 25001 };
    enum { kMenuExit = 5006, kMenuAbout = 5014 };

    // package may be null (a form made at run time: display mode window); record must not be.
    VornFormOSX(const createParams_t& params, CPackage* package, CPackageForm* record, wxWindow* parent, int id,
                const wxString& title, const wxPoint& pos, const wxSize& size, long style, const wxString& name);
    ~VornFormOSX() override;

    // VornForm.
    int GetId() const override { return wxFrame::GetId(); }
    wxString get_name() const override;
    bool IsAS3() const override { return m_bAS3; }
    wxString GetTempMoviePath() const override { return m_sTempMoviePath; }
    bool CallFunction(const std::string& request, std::string& result) override;

    // VornFormOps.
    void show() override;
    void hide() override;
    bool get_visible() override;
    void set_visible(bool visible) override;
    void maximize() override;
    void bringToFront() override;
    void sendToBack() override;
    void minimize() override;
    void restore() override;
    wxString get_windowState() override;
    void showFullScreen(bool fullScreen) override;
    void showInScreen(int) override {}
    void setFocus() override;
    void close() override;
    int get_x() override;
    int get_y() override;
    void set_x(int x) override;
    void set_y(int y) override;
    int get_width() override;
    int get_height() override;
    void set_width(int width) override;
    void set_height(int height) override;
    void constraints(int maxWidth, int maxHeight, int minWidth, int minHeight) override;
    void shake(int count) override;
    void hideCaption(bool hide) override;
    void set_showMaxBtn(bool show) override;
    void set_showMinBtn(bool show) override;
    void set_showSysBtn(bool show) override;
    void SetWindowStaysOnTop(bool onTop) override;
    wxString get_title() override;
    void set_title(const wxString& title) override;
    int get_alpha() override;
    void set_alpha(unsigned value) override;
    void showMask(const wxString& path) override;
    void addMask(int x, int y, const wxString& path) override;
    void hideMask() override;
    void showStatusBar() override;
    void hideStatusBar() override;
    void setStatusBarText(const wxString& text) override;
    void startDrag() override;
    void stopDrag() override;
    void dndEnable() override;
    void dndDisable() override;
    wxMenuBar* GetMenu() override;
    wxWindow* GetNSView() override;
    bool SetVariable(const wxString& name, const wxString& value) override;
    wxString GetVariable(const wxString& name) override;
    bool LoadMovie(int level, const wxString& path) override;
    bool goToFrame(int frame) override;
    void goToLabel(const wxString& label) override;
    wxString callFunction2(const wxString& request) override;
    void callFunction(const wxString& name, const wxString& arguments, const wxString& separator) override;

    // Gives the plug-in view the keyboard, bringing the window to the front.
    void SetFocusOnFlash();
    void SendMinimiseEvent();
    void SendRestoreEvent();
    void DoSetFocus();
    void DoKillFocus();
    void OnMenuItemSelected(int id);

    // The plug-in view (null when the form has none, or after it closed).
    FlashViewOSX* GetFlashView() const { return m_pView; }
    const wxRegion& GetShape() const { return m_shape; }
    bool IsFadingOut() const { return m_bFadingOut; }
    // One step of the fade timers, as their ticks run it (tests drive them directly).
    void FadeInTick();
    void FadeOutTick();
    bool IsFadeInRunning() const { return m_fadeInTimer.IsRunning(); }
    // Tests that call the ticks themselves keep the real timers from ticking as well (the timers
    // still run, so that IsFade...Running answers as before).
    static void DriveFadeTicksByHand(bool byHand);
    // The client size the record asks for in window mode.
    wxSize RecordClientSize() const;
    bool IsFadeOutRunning() const { return m_fadeOutTimer.IsRunning(); }

    // The loader movie that plays movies older than SWF 9 (the bytes are copied); the built-in
    // one until this is called, none after an empty one.
    static void SetLoaderMovie(std::vector<unsigned char> movie);
    // The invoke request of callFunction: the name and each token XML-escaped.
    static wxString BuildInvokeRequest(const wxString& name, const wxString& arguments, const wxString& separator);

    // The folder of this run's temporary movie copies (made 0700 on first use).
    static wxString GetPrivateTempDir();
    // Removes that folder and everything in it (at shut-down).
    static void RemovePrivateTempDir();

private:
    void Init();
    // The form's colour ("#rrggbb") from the window's first showing.
    void ShowColourFromTheFirstPaint(const wxString& colour);
    void CreateInstance();
    void LoadFormSwf();
    void DoClose();
    bool ApplyMask(const wxImage& image, int dx, int dy);
    void SetTransparency(int alpha);
    void SendSizeEvents(const char* formEvent, const char* appEvent);
    wxString SizeData();
    void ApplyDecorations();

    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMaximize(wxMaximizeEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnDropFiles(wxDropFilesEvent& event);
    void OnMouseButton(wxMouseEvent& event);
    void OnFadeInTimer(wxTimerEvent& event);
    void OnFadeOutTimer(wxTimerEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);

    FlashViewOSX* m_pView = nullptr;
    createParams_t m_params;
    CPackage* m_pPackage;
    CPackageForm* m_pForm;
    wxRegion m_shape;
    MenuEventHandler* m_pMenuHandler = nullptr;
    bool m_bAS3 = true;
    wxString m_sTempMoviePath;
    static bool s_fadeTicksByHand;
    wxTimer m_fadeInTimer;
    wxTimer m_fadeOutTimer;
    int m_nAlpha = 255;
    bool m_bFadingOut = false;
    bool m_bWasMaximised = false;
    // The last state sent to the movies, so that each change is sent once.
    bool m_bWasMinimised = false;
    bool m_bMaximiseSent = false;
    bool m_bFocusSent = false;
    wxPoint m_lastPosition = wxDefaultPosition;
    // The transparency last set (the window system keeps none without a compositor).
    int m_nTransparency = 255;
    std::unique_ptr<FormHelper> m_pHelper;

    wxDECLARE_EVENT_TABLE();
};

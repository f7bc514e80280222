// The Dialogs commands through the dispatcher, with the message road answered by recorders.
#include "core/commandcentre.h"
#include "core/messages.h"
#include "common/headlessform.h"
#include "modules/dialogs/browsefile.h"
#include "modules/dialogs/qeldialogs.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Gives the UTF-8 bytes of a wxString, so that recorded texts are plain std::string values which
// the tests can join and compare with literals.
std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

// Turns a box request into one line that a test can compare whole. The yes/no bits are tested
// before the cancel bit, and with neither set the box counts as "ok". A box with wxOK and
// wxCANCEL, the warning icon, no caption and the text "Sure?" becomes "okcancel warning [] Sure?".
std::string Describe(const Messages::BoxRequest& box) {
    const long s = box.style;
    std::string text = (s & wxYES_NO) ? "yesno" : (s & wxCANCEL) ? "okcancel" : "ok";
    text += (s & wxICON_WARNING)       ? " warning"
            : (s & wxICON_INFORMATION) ? " information"
            : (s & wxICON_QUESTION)    ? " question"
            : (s & wxICON_ERROR)       ? " error"
                                       : " none";
    // The labels are added only when the yes label is set, as in "yesno error Abort/Ignore [] m";
    // a no label alone would not show in the line.
    if (!box.yesLabel.empty()) text += " " + Utf8(box.yesLabel) + "/" + Utf8(box.noLabel);
    // No expected line in these tests has " parent", so each comparison also checks that the box
    // was requested with noParent set.
    if (!box.noParent) text += " parent";
    return text + " [" + Utf8(box.caption) + "] " + Utf8(box.text);
}

// Runs the Dialogs module in the shared command centre, with handlers in place of real windows.
// What would be shown goes into shown, and the user's part is played by answers for boxes and
// prompts, and by chosen for choosers. The centre is initialised and shut down around each test,
// so a test's first object has the id 0.
class DialogsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureToolkit();
        // A failed assertion here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(centre->Initialise({qelDialogs::GetModule()}));
        // The order matters for nested dialogs. The box is recorded first, then onShow runs while
        // the box counts as open, and only then is the answer taken. A box opened from onShow is
        // therefore recorded after the outer one but takes its answer from the queue before it.
        Messages::SetBoxRequestHandler([this](const Messages::BoxRequest& box) {
            shown.push_back("box " + Describe(box));
            if (onShow) onShow();
            return Next(wxOK);
        });
        Messages::SetPromptHandler([this](const wxString& message, const wxString& caption, const wxString& value,
                                          bool password, wxString& answer) {
            shown.push_back("prompt " + Utf8(caption) + ": " + Utf8(message) + " [" + Utf8(value) + "]" +
                            (password ? " password" : ""));
            // With nothing queued a prompt is cancelled, whereas a box is answered with OK.
            const int next = Next(wxCANCEL);
            // The text is handed over even when the prompt is cancelled, so a command that ignored
            // the return value would give it away in its result.
            answer = promptText;
            return next == wxOK;
        });
        // Choosers do not use the answers queue. They return chosen, which keeps its value from
        // call to call until a test changes it; an empty list stands for a cancelled chooser.
        Messages::SetChooserHandler([this](const Messages::ChooserRequest& c) {
            std::string types;
            for (const wxString& t : c.types) types += (types.empty() ? "" : ",") + Utf8(t);
            const char* kind = c.kind == Messages::ChooserKind::Open ? "open"
                               : c.kind == Messages::ChooserKind::Save ? "save" : "folder";
            shown.push_back(std::string("chooser ") + kind + " title=" + Utf8(c.title) + " message=" +
                            Utf8(c.message) + " button=" + Utf8(c.buttonLabel) + " dir=" + Utf8(c.directory) +
                            " file=" + Utf8(c.fileName) + " types=" + types + " multiple=" + (c.multiple ? "1" : "0"));
            return chosen;
        });
    }
    // The handlers capture this fixture, and Messages would keep them after it is destroyed, so
    // they are removed here, before the centre is shut down.
    void TearDown() override {
        Messages::SetBoxRequestHandler(nullptr);
        Messages::SetPromptHandler(nullptr);
        Messages::SetChooserHandler(nullptr);
        ASSERT_TRUE(centre->Shutdown());
    }
    // Takes answers from the front, in the order the dialogs finish, and gives the fallback once
    // the queue is empty, so a test only queues the answers it cares about.
    int Next(int fallback) {
        if (answers.empty()) return fallback;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Makes a synchronous call and returns its decoded reply as JSON text. A string result
    // therefore keeps its quotes: an empty one is compared as two quote characters.
    std::string Call(const std::string& json) {
        const std::string reply = centre->DispatchCommandUtf8(false, 0, 0, json);
        return testsupport::DecodeReply(reply);
    }
    // An asynchronous call as the command centre runs it on the main thread.
    void CallAsync(const std::string& json) { centre->DispatchCommandUtf8(true, 0, 4, json); }
    // Pumps the event loop first, so that events still waiting are delivered to the form, then
    // takes them from it. Each becomes its name and data joined by a space, such as "onCancel {
    // }", in order of arrival.
    std::vector<std::string> Events() {
        testsupport::PumpFor(20);
        std::vector<std::string> names;
        for (const RecordedEvent& e : form.TakeEvents()) names.push_back(e.name + " " + e.data);
        return names;
    }
    // Swapping leaves shown empty, so each check sees only the dialogs since the previous one.
    std::vector<std::string> TakeShown() {
        std::vector<std::string> taken;
        taken.swap(shown);
        return taken;
    }

    // A singleton that outlives the fixture, which is why SetUp and TearDown must leave it ready
    // for the next test.
    CommandCentre* centre = CommandCentre::GetSingleton();
    HeadlessForm form{0, "main"};
    std::vector<std::string> shown;
    std::deque<int> answers;
    wxString promptText;
    std::vector<wxString> chosen;
    // Runs inside the box handler, before the box is answered; when it is empty nothing extra
    // happens. Prompts and choosers do not call it.
    std::function<void()> onShow;
};

// A create call with arguments gives -1 and uses up no id: after the two refused calls the next
// Dialogs object is 1, not 3. Each class counts its own ids, so the first BrowseFile and the first
// BrowseFolder are both 0 although Dialogs objects already exist.
TEST_F(DialogsCommands, CreateGivesIdsAndMinusOneWithArguments) {
    EXPECT_EQ(Call(R"(["qel.Dialogs.create"])"), "0");
    EXPECT_EQ(Call(R"(["qel.Dialogs.create", 1])"), "-1");
    EXPECT_EQ(Call(R"(["qel.Dialogs.create", "x", 2])"), "-1");
    EXPECT_EQ(Call(R"(["qel.Dialogs.create"])"), "1");
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.create"])"), "0");
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFileToSave.create", 0])"), "-1");
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFolder.create"])"), "0");
}

// The kind is matched exactly, with its case. "alert" is the name that gives the warning icon,
// while "warning" itself and "Alert" are unknown; an unknown kind shows no box and gives false.
TEST_F(DialogsCommands, PromptAdvShowsItsKindsWithOkAndCancel) {
    Call(R"(["qel.Dialogs.create"])");
    const struct {
        const char* kind;
        const char* box;  // empty: nothing shown
    } cases[] = {
        {"alert", "box okcancel warning [] Sure?"},
        {"info", "box okcancel information [] Sure?"},
        {"confirm", "box okcancel question [] Sure?"},
        {"error", "box okcancel error [] Sure?"},
        {"warning", ""},
        {"Alert", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Set afresh for each case. An unknown kind leaves the OK unused, so its false cannot come
        // from a cancelled box, and the assignment in the next round drops the leftover.
        answers = {wxOK};
        const std::string result = Call(std::string(R"(["qel.Dialogs.promptAdv", 0, "Sure?", ")") + c.kind + "\"]");
        const std::vector<std::string> boxes = TakeShown();
        if (*c.box) {
            EXPECT_EQ(result, "true") << c.kind;
            ASSERT_EQ(boxes.size(), 1u) << c.kind;
            EXPECT_EQ(boxes[0], c.box);
        } else {
            EXPECT_EQ(result, "false") << c.kind;
            EXPECT_TRUE(boxes.empty()) << c.kind;
        }
    }
    // The loop only answered with OK; this checks that a known kind gives false when its box is
    // cancelled.
    answers = {wxCANCEL};
    EXPECT_EQ(Call(R"(["qel.Dialogs.promptAdv", 0, "Sure?", "alert"])"), "false");
}

// Both words must be known and in the right case, or no box is shown and the result is false.
// "abortignore" is a yes/no box with its own labels, so Abort arrives as wxYES and gives true,
// while Ignore and Escape both give false.
TEST_F(DialogsCommands, PromptModalReadsTheButtonsThenTheIcon) {
    Call(R"(["qel.Dialogs.create"])");
    const struct {
        const char* buttons;
        const char* icon;
        int answer;
        const char* result;
        const char* box;
    } cases[] = {
        {"yesno", "info", wxYES, "true", "box yesno information [] m"},
        {"yesno", "confirm", wxNO, "false", "box yesno question [] m"},
        {"okcancel", "alert", wxOK, "true", "box okcancel warning [] m"},
        {"okcancel", "error", wxCANCEL, "false", "box okcancel error [] m"},
        {"abortignore", "error", wxYES, "true", "box yesno error Abort/Ignore [] m"},
        {"abortignore", "error", wxNO, "false", "box yesno error Abort/Ignore [] m"},
        {"abortignore", "error", wxCANCEL, "false", "box yesno error Abort/Ignore [] m"},  // Escape
        {"YesNo", "info", wxYES, "false", ""},
        {"yesno", "warning", wxYES, "false", ""},
        {"abortignore", "Error", wxYES, "false", ""},
    };
    for (const auto& c : cases) {
        // The three refused cases queue wxYES, which would give true if a box were shown after
        // all.
        answers = {c.answer};
        const std::string call = std::string(R"(["qel.Dialogs.promptModal", 0, "m", ")") + c.buttons + "\", \"" + c.icon + "\"]";
        EXPECT_EQ(Call(call), c.result) << call;
        const std::vector<std::string> boxes = TakeShown();
        if (*c.box) {
            ASSERT_EQ(boxes.size(), 1u) << call;
            EXPECT_EQ(boxes[0], c.box);
        } else {
            EXPECT_TRUE(boxes.empty()) << call;
        }
    }
}

// The queued cancel shows that the answer has no influence: prompt gives 0 whichever way its box
// is closed.
TEST_F(DialogsCommands, PromptIsAnOkBoxThatGivesZero) {
    Call(R"(["qel.Dialogs.create"])");
    answers = {wxCANCEL};
    EXPECT_EQ(Call(R"(["qel.Dialogs.prompt", 0, "Hello"])"), "0");
    EXPECT_EQ(TakeShown(), std::vector<std::string>{"box ok none [] Hello"});
}

// The result is the entered text as a JSON string. Cancelling and confirming a cleared text give
// the same empty result, so a caller cannot tell the two apart.
TEST_F(DialogsCommands, InputBoxGivesTheTextAndEmptyOnCancelOrClearedText) {
    Call(R"(["qel.Dialogs.create"])");
    answers = {wxOK};
    // The literal is split because a hex escape takes in every hex digit that follows. Unsplit,
    // the letters "ce" would be read as part of \xAD.
    promptText = wxString::FromUTF8("Al\xC3\xAD" "ce");
    EXPECT_EQ(Call(R"(["qel.Dialogs.inputBox", 0, "Name", "Bob"])"), "\"Al\xC3\xAD" "ce\"");
    EXPECT_EQ(TakeShown(), std::vector<std::string>{"prompt Name: Please enter text... [Bob]"});
    // promptText still holds the name from the call before, so an empty result shows that the text
    // of a cancelled prompt is dropped.
    answers = {wxCANCEL};
    EXPECT_EQ(Call(R"(["qel.Dialogs.inputBox", 0, "Name", "Bob"])"), "\"\"");
    answers = {wxOK};
    promptText.clear();
    EXPECT_EQ(Call(R"(["qel.Dialogs.inputBox", 0, "Name", "Bob"])"), "\"\"");
}

// A call with a wrong number of arguments or an unknown id gives the neutral value of its result
// type: empty text, 0 or false. Objects with the id 0 exist only for Dialogs and BrowseFile, so
// the BrowseFolder and BrowseFileToSave calls fail on their id although their argument count is
// right.
TEST_F(DialogsCommands, WrongCountsAndIdsGiveNeutralResultsAndNoEvent) {
    Call(R"(["qel.Dialogs.create"])");
    Call(R"(["qel.Dialogs.BrowseFile.create"])");
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {R"(["qel.Dialogs.inputBox", 0, "Name"])", "\"\""},
        {R"(["qel.Dialogs.inputBox", 3, "Name", "Bob"])", "\"\""},
        {R"(["qel.Dialogs.prompt", 0])", "0"},
        {R"(["qel.Dialogs.promptAdv", 5, "Sure?", "alert"])", "false"},
        {R"(["qel.Dialogs.promptAdv", 0, "Sure?"])", "false"},
        {R"(["qel.Dialogs.promptModal", 7, "x", "yesno", "info"])", "false"},
        {R"(["qel.Dialogs.promptModal", 0, "x", "yesno"])", "false"},
        {R"(["qel.Dialogs.BrowseFile.show"])", "\"\""},
        {R"(["qel.Dialogs.BrowseFile.show", 9])", "\"\""},
        {R"(["qel.Dialogs.BrowseFile.title", 9, "t"])", "0"},
        {R"(["qel.Dialogs.BrowseFolder.show", 0])", "\"\""},
        {R"(["qel.Dialogs.BrowseFileToSave.show", 0])", "\"\""},
        {R"(["qel.Dialogs.BrowseFile.creatorCode", 1, 2])", "0"},
        {R"(["qel.Dialogs.BrowseFile.creatorCode"])", "0"},
        {R"(["qel.Dialogs.BrowseFile.defaultExtension", "x"])", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.call), c.result) << c.call;
        // The same call goes out asynchronously as well. After the loop neither form may have
        // shown a dialog or sent an event, not even onCancel.
        CallAsync(c.call);
    }
    EXPECT_TRUE(TakeShown().empty());
    EXPECT_TRUE(Events().empty());
    // With allow multiple on, a wrong count still gives the empty string.
    Call(R"(["qel.Dialogs.BrowseFile.allowMultiple", 0, true])");
    // A cancelled chooser with allow multiple on gives "[ ]", so the empty string here comes from
    // the argument check and not from the chooser.
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.show", 0, 1])"), "\"\"");
}

// Seven calls give six events, because prompt sends none. The events carry no data, so the text
// typed into an input box is not passed on.
TEST_F(DialogsCommands, AsynchronousBoxesAndPromptsAnswerWithEvents) {
    Call(R"(["qel.Dialogs.create"])");
    // An unknown kind shows no box but still answers with onCancel, unlike a call with a wrong
    // count or id, which sends nothing.
    CallAsync(R"(["qel.Dialogs.promptAdv", 0, "Sure?", "warning"])");
    answers = {wxOK};
    CallAsync(R"(["qel.Dialogs.promptAdv", 0, "Sure?", "info"])");
    answers = {wxNO};
    CallAsync(R"(["qel.Dialogs.promptModal", 0, "Stop?", "abortignore", "error"])");
    answers = {wxYES};
    CallAsync(R"(["qel.Dialogs.promptModal", 0, "Stop?", "yesno", "alert"])");
    answers = {wxOK};
    // Confirming a cleared text counts as a cancel here too, so this call gives onCancel in spite
    // of the queued OK.
    promptText.clear();
    CallAsync(R"(["qel.Dialogs.inputBox", 0, "Name", "Bob"])");
    answers = {wxOK};
    promptText = "text";
    CallAsync(R"(["qel.Dialogs.inputBox", 0, "Name", "Bob"])");
    CallAsync(R"(["qel.Dialogs.prompt", 0, "Hello"])");
    EXPECT_EQ(Events(), (std::vector<std::string>{"onCancel { }", "onSelect { }", "onCancel { }", "onSelect { }",
                                                  "onCancel { }", "onSelect { }"}));
}

// The modal loop of an open dialog runs the pending calls: the second asynchronous box waits
// until the first has been answered, and the events keep the order of the calls.
TEST_F(DialogsCommands, AsynchronousDialogsComeOneAtATimeInCallOrder) {
    Call(R"(["qel.Dialogs.create"])");
    // Taken by the first, second and third box in turn, which gives onSelect, onCancel, onSelect.
    // The differing middle answer would expose a change of order in the events.
    answers = {wxOK, wxCANCEL, wxOK};
    // depth counts the boxes open at the same moment and deepest keeps its highest value. A second
    // box opened inside the first would raise it to 2.
    int depth = 0, deepest = 0;
    bool nested = false;
    onShow = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        // Only the first box makes the further calls; without the flag each box would add two
        // more.
        if (!nested) {
            nested = true;
            // Arrives while the first box is open.
            CallAsync(R"(["qel.Dialogs.promptAdv", 0, "second", "alert"])");
            CallAsync(R"(["qel.Dialogs.promptAdv", 0, "third", "alert"])");
            // Gives the two waiting calls a chance to run while the first box is still open.
            // Without this pumping the test could pass even if nothing held them back.
            testsupport::PumpFor(20);
        }
        --depth;
    };
    CallAsync(R"(["qel.Dialogs.promptAdv", 0, "first", "alert"])");
    // The held calls need the event loop to run after the first box has closed, so the test pumps
    // until all three boxes are recorded or the limit is reached.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return shown.size() == 3; }, 5000));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(TakeShown(), (std::vector<std::string>{"box okcancel warning [] first", "box okcancel warning [] second",
                                                     "box okcancel warning [] third"}));
    EXPECT_EQ(Events(), (std::vector<std::string>{"onSelect { }", "onCancel { }", "onSelect { }"}));
}

// Synchronous calls do not wait in line as asynchronous ones do: their caller needs the result at
// once, so the box opens on top of the one already showing.
TEST_F(DialogsCommands, ASynchronousCallShowsAtOnceWhileAnAsynchronousOneIsOpen) {
    Call(R"(["qel.Dialogs.create"])");
    std::string inner;
    onShow = [&] {
        if (inner.empty()) {
            // Set before the call because the inner box runs onShow too; with inner still empty,
            // it would open another box without end.
            inner = "asked";
            // The inner box finishes first and takes wxYES, leaving wxOK for the outer one.
            answers = {wxYES, wxOK};
            inner = Call(R"(["qel.Dialogs.promptModal", 0, "inner", "yesno", "info"])");
        }
    };
    CallAsync(R"(["qel.Dialogs.promptAdv", 0, "outer", "alert"])");
    // Checked without pumping: with no other dialog open, the asynchronous call has shown its box
    // by the time the dispatch returns.
    EXPECT_EQ(inner, "true");
    EXPECT_EQ(TakeShown(), (std::vector<std::string>{"box okcancel warning [] outer", "box yesno information [] inner"}));
    // Only the asynchronous outer call sends an event; the inner one has already answered through
    // its return value.
    EXPECT_EQ(Events(), std::vector<std::string>{"onSelect { }"});
}

// Each setter answers 0 and stores its value in the object, and show passes all of them on in one
// request. The values stay for later shows, so the test can change allowMultiple alone between
// them.
TEST_F(DialogsCommands, BrowseFileCarriesItsFieldsAndGivesPaths) {
    Call(R"(["qel.Dialogs.BrowseFile.create"])");
    for (const char* call : {R"(["qel.Dialogs.BrowseFile.filterText", 0, "Pictures|*.jpg;*.PNG"])",
                             R"(["qel.Dialogs.BrowseFile.title", 0, "Pick"])",
                             R"(["qel.Dialogs.BrowseFile.dialogText", 0, "Choose pictures"])",
                             R"(["qel.Dialogs.BrowseFile.buttonText", 0, "Take"])",
                             R"(["qel.Dialogs.BrowseFile.defaultDirectory", 0, "/w"])",
                             R"(["qel.Dialogs.BrowseFile.defaultFilename", 0, "a.jpg"])"})
        EXPECT_EQ(Call(call), "0") << call;
    // Two paths come back although multiple is off; only the first is given, as a plain string.
    // The slashes are escaped in the JSON.
    chosen = {"/w/a.jpg", "/w/b.png"};
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.show", 0])"), "\"\\/w\\/a.jpg\"");
    // The types have lost their "*." but keep the case in which they were written, hence "PNG".
    EXPECT_EQ(TakeShown(), std::vector<std::string>{"chooser open title=Pick message=Choose pictures button=Take "
                                                    "dir=/w file=a.jpg types=jpg,PNG multiple=0"});
    Call(R"(["qel.Dialogs.BrowseFile.allowMultiple", 0, true])");
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.show", 0])"), "[ \"\\/w\\/a.jpg\", \"\\/w\\/b.png\" ]");
    chosen = {"/w/a.jpg"};
    // With multiple on, even a single path comes as an array, so the caller can rely on the form
    // of the result.
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.show", 0])"), "[ \"\\/w\\/a.jpg\" ]");
    chosen.clear();
    // A cancelled chooser keeps the same form: an empty array with multiple on, an empty string
    // with it off.
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.show", 0])"), "[ ]");
    Call(R"(["qel.Dialogs.BrowseFile.allowMultiple", 0, false])");
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.show", 0])"), "\"\"");
    // filterList sets the same field; every type: no types.
    Call(R"(["qel.Dialogs.BrowseFile.filterList", 0, "Text|*.TXT|Any|*.*"])");
    // Drops the records of the earlier shows, so that the next one stands alone.
    TakeShown();
    Call(R"(["qel.Dialogs.BrowseFile.show", 0])");
    const std::vector<std::string> last = TakeShown();
    ASSERT_EQ(last.size(), 1u);
    // One "*.*" pattern lifts the whole restriction: the request carries no types at all, not even
    // TXT from the first pair.
    EXPECT_NE(last[0].find(" types= multiple=0"), std::string::npos) << last[0];
}

TEST_F(DialogsCommands, ChoosersKeepTheirTextsUpToTheCap) {
    std::vector<Messages::ChooserRequest> requests;
    // Replaces the fixture's handler so that the requests themselves are kept and their long texts
    // can be compared. The empty list it returns cancels every chooser.
    Messages::SetChooserHandler([&](const Messages::ChooserRequest& c) {
        requests.push_back(c);
        return std::vector<wxString>();
    });
    Call(R"(["qel.Dialogs.BrowseFile.create"])");
    Call(R"(["qel.Dialogs.BrowseFolder.create"])");
    // 16 MB of one letter; the filter's a single pattern list, "*." then the letters.
    const std::string huge(16 << 20, 'x');
    for (const char* setter : {"BrowseFile.title", "BrowseFile.dialogText", "BrowseFile.buttonText",
                               "BrowseFile.defaultDirectory", "BrowseFile.defaultFilename",
                               "BrowseFolder.title", "BrowseFolder.defaultDirectory"})
        EXPECT_EQ(Call(std::string(R"(["qel.Dialogs.)") + setter + R"(", 0, ")" + huge + "\"]"), "0") << setter;
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFile.filterText", 0, "*.)" + huge + "\"]"), "0");
    Call(R"(["qel.Dialogs.BrowseFile.show", 0])");
    Call(R"(["qel.Dialogs.BrowseFolder.show", 0])");
    ASSERT_EQ(requests.size(), 2u);
    // The setters accept the long texts and answer 0; what reaches the chooser is their first
    // kMaxChooserText characters.
    const wxString kept(kMaxChooserText, 'x');
    const Messages::ChooserRequest& file = requests[0];
    // Compared inside EXPECT_TRUE with only the length printed, so that a failure does not write
    // out the long texts.
    for (const wxString* text : {&file.title, &file.message, &file.buttonLabel, &file.directory, &file.fileName})
        EXPECT_TRUE(*text == kept) << text->length();
    ASSERT_EQ(file.types.size(), 1u);
    // The cap applies to the filter text before its types are read. The "*." uses two of the kept
    // characters, which leaves kMaxChooserText - 2 letters for the type.
    EXPECT_TRUE(file.types[0] == kept.Left(kMaxChooserText - 2)) << file.types[0].length();
    // A folder chooser shows its title as the message, so the capped title is looked for there.
    EXPECT_TRUE(requests[1].message == kept) << requests[1].message.length();
    EXPECT_TRUE(requests[1].directory == kept) << requests[1].directory.length();

    // At the cap a text is kept whole.
    const std::string atCap = std::string(kMaxChooserText - 1, 'y') + "z";
    Call(R"(["qel.Dialogs.BrowseFile.title", 0, ")" + atCap + "\"]");
    Call(R"(["qel.Dialogs.BrowseFile.show", 0])");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Utf8(requests[2].title), atCap);
}

// Object 0 takes one file and object 1 several, which decides the event: onSelect with a string or
// onSelectMultiple with an array. A cancelled chooser gives a plain onCancel in either case.
TEST_F(DialogsCommands, AsynchronousChoosersAnswerWithEvents) {
    Call(R"(["qel.Dialogs.BrowseFile.create"])");
    Call(R"(["qel.Dialogs.BrowseFile.create"])");
    Call(R"(["qel.Dialogs.BrowseFile.allowMultiple", 1, true])");
    Call(R"(["qel.Dialogs.BrowseFolder.create"])");
    Call(R"(["qel.Dialogs.BrowseFileToSave.create"])");
    chosen = {"/w/a.jpg"};
    CallAsync(R"(["qel.Dialogs.BrowseFile.show", 0])");
    CallAsync(R"(["qel.Dialogs.BrowseFile.show", 1])");
    // chosen can change between the calls because each chooser has already been answered when its
    // dispatch returns; only the events wait until the end.
    chosen = {"/srv"};
    CallAsync(R"(["qel.Dialogs.BrowseFolder.show", 0])");
    chosen = {"/w/new"};
    CallAsync(R"(["qel.Dialogs.BrowseFileToSave.show", 0])");
    chosen.clear();
    CallAsync(R"(["qel.Dialogs.BrowseFile.show", 0])");
    CallAsync(R"(["qel.Dialogs.BrowseFile.show", 1])");
    CallAsync(R"(["qel.Dialogs.BrowseFolder.show", 0])");
    CallAsync(R"(["qel.Dialogs.BrowseFileToSave.show", 0])");
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "onSelect { \"result\": \"\\/w\\/a.jpg\" }",
                            "onSelectMultiple { \"result\": [ \"\\/w\\/a.jpg\" ] }",
                            "onSelect { \"result\": \"\\/srv\\/\" }",
                            "onSelect { \"result\": \"\\/w\\/new\" }",
                            "onCancel { }", "onCancel { }", "onCancel { }", "onCancel { }"}));
}

// A folder path always ends in one slash: "/srv" gains one, while "/" and "/a/b/" stay as they
// are. A path to save to is given back as chosen, with no extension added.
TEST_F(DialogsCommands, FolderAndSaveChoosersShapeTheirPaths) {
    Call(R"(["qel.Dialogs.BrowseFolder.create"])");
    Call(R"(["qel.Dialogs.BrowseFileToSave.create"])");
    const struct {
        const char* chosen;
        const char* folder;
    } folders[] = {{"/srv", "\"\\/srv\\/\""}, {"/", "\"\\/\""}, {"/a/b/", "\"\\/a\\/b\\/\""}};
    for (const auto& c : folders) {
        chosen = {c.chosen};
        EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFolder.show", 0])"), c.folder) << c.chosen;
    }
    // Three shows are recorded with the same settings, and the first stands for them all. With no
    // title set, the message falls back to a default text.
    EXPECT_EQ(TakeShown()[0], "chooser folder title= message=Choose a directory button= dir= file= types= multiple=0");
    Call(R"(["qel.Dialogs.BrowseFolder.title", 0, "Where?"])");
    Call(R"(["qel.Dialogs.BrowseFolder.defaultDirectory", 0, "/tmp"])");
    Call(R"(["qel.Dialogs.BrowseFolder.show", 0])");
    EXPECT_EQ(TakeShown()[0], "chooser folder title= message=Where? button= dir=/tmp file= types= multiple=0");
    chosen = {"/w/noext"};
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFileToSave.show", 0])"), "\"\\/w\\/noext\"");
    EXPECT_EQ(TakeShown()[0], "chooser save title= message=Choose a file button= dir= file= types= multiple=0");
    // Cancelling gives an empty string for a folder too; the closing slash is not added to an
    // empty path.
    chosen.clear();
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFileToSave.show", 0])"), "\"\"");
    EXPECT_EQ(Call(R"(["qel.Dialogs.BrowseFolder.show", 0])"), "\"\"");
}

// Needs no command centre, since it calls Messages directly. It covers the defaults without
// handlers and the older box handler, which receives only text, caption and style.
TEST(MessagesRoad, WithoutAHandlerAChooserIsCancelledAndOldBoxHandlersStillServe) {
    testsupport::EnsureToolkit();
    Messages::SetChooserHandler(nullptr);
    EXPECT_TRUE(Messages::Choose(Messages::ChooserRequest{}).empty());
    std::string seen;
    Messages::SetBoxHandler([&](const wxString& text, const wxString& caption, long style) {
        seen = Utf8(caption) + ": " + Utf8(text);
        return (style & wxYES_NO) ? wxNO : wxOK;
    });
    Messages::BoxRequest box;
    box.text = "t";
    box.caption = "c";
    box.style = wxYES_NO;
    // The older handler has no parameter for labels; a request that carries one must still reach
    // it and bring back its answer.
    box.yesLabel = "Abort";
    EXPECT_EQ(Messages::Show(box), wxNO);
    EXPECT_EQ(seen, "c: t");
    Messages::SetBoxHandler(nullptr);
    // With the handler removed, a yes/no box is answered with wxYES.
    EXPECT_EQ(Messages::Show("t", "c", wxYES_NO), wxYES);
}

}  // namespace

// The App's start-up gates and ends without windows: the password prompt, the screen-saver and
// unknown display modes, the exit requests and the run-time creation's refusals. Packages are
// written by the package writer and read by the runtime's own reader. Each case runs in a
// process of its own (the App is a singleton).
#include "app/app.h"
#include "core/commandcentre.h"
#include "package/package.h"
#include "common/headlessform.h"
#include "swfmovie/testswf.h"
#include "support/testsupport.h"
#include "tools/qelpack/packwriter.h"

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Loads a package built from a manifest into the App, as LoadPackage would.
void LoadManifest(const std::string& manifest) {
    testsupport::TempDir dir;
    testswf::MovieSpec spec;
    ASSERT_TRUE(testswf::WriteTestSwf(dir / "movie.swf", spec));
    json_object* json = json_tokener_parse(manifest.c_str());
    ASSERT_NE(json, nullptr) << manifest;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Load opens it.
    std::ofstream(dir / "qel.dat", std::ios::binary) << qelpack::BuildPackage(json, dir.path());
    // Drops the only reference held here, which frees the parsed manifest.
    json_object_put(json);
    auto package = std::make_shared<CPackage>();
    ASSERT_TRUE(package->Load(0, wxString::FromUTF8(dir / "qel.dat").ToStdWstring()));
    // The App has one package at a time, so a second call in the same test replaces the first. An
    // ASSERT that fails above leaves only this helper: the test goes on with the package it had
    // before.
    App::GetSingleton().m_pPackage = package;
}

std::string Caption() {
    return App::GetSingleton().GetAppName().utf8_string();
}

// The comparison is case-sensitive, and a cancelled prompt counts as an empty entry whatever was
// typed. That is why cancelling is refused for "s3cret" but starts the program when the password
// itself is empty.
TEST(AppStart, ThePasswordGate) {
    struct Case {
        const char* what;
        const char* manifest;
        bool answered;
        const char* typed;
        bool starts;
        bool prompted;
    } cases[] = {
        {"right password", R"({"askPassword": true, "password": "s3cret"})", true, "s3cret", true, true},
        {"wrong password", R"({"askPassword": true, "password": "s3cret"})", true, "S3cret", false, true},
        {"cancelled", R"({"askPassword": true, "password": "s3cret"})", false, "s3cret", false, true},
        {"cancelled, empty password", R"({"askPassword": true, "password": ""})", false, "", true, true},
        {"not asked", R"({"askPassword": false, "password": "s3cret"})", true, "", true, false},
    };
    testsupport::EnsureToolkit();
    for (const Case& c : cases) {
        testsupport::MessageRecorder recorder;
        recorder.SetPromptAnswer(c.answered, c.typed);
        LoadManifest(c.manifest);
        EXPECT_EQ(App::GetSingleton().InitialiseFromPackage(), c.starts) << c.what;
        // Order matters here: the prompt comes first and the refusal second. A row that starts
        // without asking expects no message at all.
        std::vector<std::string> expected;
        if (c.prompted) expected.push_back("prompt " + Caption() + ": Please enter password to continue!");
        if (!c.starts) expected.push_back(Caption() + ": Password is incorrect!");
        EXPECT_EQ(recorder.Take(), expected) << c.what;
    }
}

// The refusal comes after the forms have been walked: three forms give three messages and a form
// count of 3, yet there is no main form.
TEST(AppStart, ScreenSaverModeShowsItsMessagePerFormAndDoesNotStart) {
    testsupport::EnsureToolkit();
    testsupport::MessageRecorder recorder;
    LoadManifest(R"({"displayMode": 1, "forms": [{"name": "a", "movie": "movie.swf"},
        {"name": "b", "movie": "movie.swf"}, {"name": "c", "movie": "movie.swf"}]})");
    EXPECT_FALSE(App::GetSingleton().InitialiseFromPackage());
    std::string message = "Message: screensaver not implemented yet...";
    EXPECT_EQ(recorder.Take(), std::vector<std::string>(3, message));
    EXPECT_EQ(App::GetSingleton().GetMainForm(), nullptr);
    EXPECT_EQ(App::GetSingleton().GetFormCount(), 3);
}

// In contrast to the screen-saver mode, no form is counted and the user is told nothing.
TEST(AppStart, AnUnknownDisplayModeFailsWithoutAMessage) {
    testsupport::EnsureToolkit();
    testsupport::MessageRecorder recorder;
    LoadManifest(R"({"displayMode": 7, "forms": [{"name": "a", "movie": "movie.swf"}]})");
    EXPECT_FALSE(App::GetSingleton().InitialiseFromPackage());
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(App::GetSingleton().GetFormCount(), 0);
}

TEST(AppStart, ExitAsksFirstAndAnswerNoKeepsTheExitHandler) {
    testsupport::EnsureToolkit();
    LoadManifest("{}");
    App& app = App::GetSingleton();
    // Answers No until SetAnswer changes it, so the first Exit is refused and must leave the flag
    // as it was.
    testsupport::MessageRecorder recorder(wxNO);
    app.m_bExitHandler = true;
    app.Exit("Quit", "Really quit?");
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"Quit: Really quit?"});
    EXPECT_TRUE(app.m_bExitHandler);

    recorder.SetAnswer(wxYES);
    app.Exit("Quit", "Really quit?");
    EXPECT_FALSE(app.m_bExitHandler);

    // The flag was cleared by the Yes above, so it is set again to show that this call clears it
    // too. An empty title skips the question, and the text is never shown.
    app.m_bExitHandler = true;
    app.Exit("", "not shown");
    EXPECT_TRUE(recorder.Take().size() == 1);  // the one box of the Yes answer above
    EXPECT_FALSE(app.m_bExitHandler);
    // Leaving through Exit, even when confirmed, sets no exit code; only a call such as
    // ExitWithCode does.
    EXPECT_FALSE(app.HasExitCode());
}

// No question is asked here: the code is stored and the flag cleared at once, with an empty
// message list as proof.
TEST(AppStart, ExitWithCodeKeepsTheCodeAndClearsTheExitHandler) {
    testsupport::EnsureToolkit();
    LoadManifest("{}");
    App& app = App::GetSingleton();
    testsupport::MessageRecorder recorder;
    app.m_bExitHandler = true;
    app.ExitWithCode(3);
    EXPECT_TRUE(app.HasExitCode());
    EXPECT_EQ(app.GetExitCode(), 3);
    EXPECT_FALSE(app.m_bExitHandler);
    EXPECT_TRUE(recorder.Take().empty());
}

TEST(AppStart, RuntimeCreationRefusesANameThatIsOpen) {
    testsupport::EnsureToolkit();
    LoadManifest("{}");
    testsupport::TempDir dir;
    testswf::MovieSpec spec;
    // A valid movie, so that the first two refusals below can only come from the name and the
    // style.
    ASSERT_TRUE(testswf::WriteTestSwf(dir / "movie.swf", spec));
    // Holds the name "taken" for as long as this variable lives. It does not count as one of the
    // App's forms, so the count at the end stays 0.
    HeadlessForm open(0, "taken");
    App& app = App::GetSingleton();
    const wxString path = wxString::FromUTF8(dir / "movie.swf");
    // One wrong thing per call: a name in use, a style in the wrong case, a path that does not
    // exist.
    EXPECT_FALSE(app.CreateForm("taken", "standard", path, 0, 0, 100, 100));
    EXPECT_FALSE(app.CreateForm("other", "Standard", path, 0, 0, 100, 100));
    EXPECT_FALSE(app.CreateForm("other", "standard", path + ".missing", 0, 0, 100, 100));
    EXPECT_EQ(app.GetFormCount(), 0);
}

}  // namespace

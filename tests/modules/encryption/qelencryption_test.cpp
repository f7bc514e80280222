// The Encryption commands through the dispatcher, with a registered form.
#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "modules/encryption/qelencryption.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testsupport::CallJson;
using testsupport::JsonValue;

// The prefix keeps a reply that is not a string reply from passing for an expected value, and
// shows it in the failure message.
std::string Decode(const std::string& reply) {
    if (!testsupport::IsStringReply(reply)) return "(raw) " + reply;
    return testsupport::DecodeReply(reply);
}

class EncryptionCommands : public ::testing::Test {
protected:
    // The order matters: the module has to be registered before its create command can be
    // dispatched, and the form with id 3 has to exist before a command names it. The reply to
    // create is the object's id, which the tests put into their later calls.
    void SetUp() override {
        testsupport::EnsureToolkit();
        ASSERT_TRUE(centre->Initialise({qelEncryption::GetModule()}));
        form = std::make_unique<HeadlessForm>(3, "form");
        id = std::stoi(Call("[\"qel.Encryption.create\"]", 3, 41));
    }
    void TearDown() override {
        // The form goes first, while the command centre is still running.
        form.reset();
        ASSERT_TRUE(centre->Shutdown());
    }
    std::string Call(const std::string& json, int formId = 3, int instance = 41, bool async = false) {
        return Decode(centre->DispatchCommandUtf8(async, formId, instance, json));
    }
    // command (after "qel.Encryption.") on this test's object, with the values after its id.
    std::string Enc(const std::string& command, std::vector<JsonValue> values, int formId = 3, bool async = false) {
        // The id goes in front, so {"k", f, f} is sent as the command name, the id, "k", f, f. The
        // vector is taken by value, so the caller's list does not change.
        values.insert(values.begin(), id);
        return Call(CallJson("qel.Encryption." + command, values), formId, 41, async);
    }

    CommandCentre* centre = CommandCentre::GetSingleton();
    testsupport::MessageRecorder messages;
    std::unique_ptr<HeadlessForm> form;
    int id = 0;
    testsupport::TempDir dir;
};

// The refused call with an argument uses up no id: the next object gets first + 2, directly after
// first + 1.
TEST_F(EncryptionCommands, CreateTakesNoArgumentsAndIdsRunOn) {
    const int first = id;
    EXPECT_EQ(Call("[\"qel.Encryption.create\"]"), std::to_string(first + 1));
    EXPECT_EQ(Call("[\"qel.Encryption.create\", 1]"), "-1");
    EXPECT_EQ(Call("[\"qel.Encryption.create\"]"), std::to_string(first + 2));
}

TEST_F(EncryptionCommands, TextRoundTripsAndFailuresAreNull) {
    const std::string sealed = Enc("encryptString", {"pass word", "Grüße, 1 < 2"});
    ASSERT_EQ(sealed.front(), '"');
    // The reply is JSON already: the sealed text goes back as it came.
    EXPECT_EQ(Enc("decryptString", {"pass word", JsonValue::Raw(sealed)}), "\"Grüße, 1 < 2\"");
    // Failures come back as JSON null, not as an empty text, so a script can tell them from a
    // result.
    EXPECT_EQ(Enc("encryptString", {"", "x"}), "null");
    EXPECT_EQ(Enc("encryptString", {std::string(57, 'k'), "x"}), "null");
    EXPECT_EQ(Enc("decryptString", {"pass word", "abcde"}), "null");
    EXPECT_EQ(Enc("decryptString", {"pass word", "ab!d"}), "null");
    // Raw sends the JSON value null here, not a text of four letters.
    EXPECT_EQ(Enc("decryptString", {"pass word", JsonValue::Raw("null")}), "null");
}

// Text commands answer null and file commands false. The rows cover an id that was not created
// (999), too few and too many values, and a form id (7) for which this fixture made no form.
TEST_F(EncryptionCommands, WrongIdsCountsAndClosedFormsGiveNeutralResults) {
    const std::string file = dir / "f";
    const struct {
        std::string json;
        int formId;
        const char* reply;
    } cases[] = {
        {"[\"qel.Encryption.encryptString\", 999, \"k\", \"x\"]", 3, "null"},
        {CallJson("qel.Encryption.encryptString", {id, "k"}), 3, "null"},
        {CallJson("qel.Encryption.encryptString", {id, "k", "x", 1}), 3, "null"},
        {CallJson("qel.Encryption.encryptString", {id, "k", "x"}), 7, "null"},
        {CallJson("qel.Encryption.decryptString", {id, "k"}), 3, "null"},
        {CallJson("qel.Encryption.encryptFile", {id, "k", file}), 3, "false"},
        {CallJson("qel.Encryption.encryptFile", {id, "k", file, file}), 7, "false"},
        {CallJson("qel.Encryption.decryptFile", {999, "k", file, file}), 3, "false"},
    };
    // The table holds only the path, so it is enough to make the file before the loop. Its
    // unchanged content afterwards shows that the refused calls did not touch it, although it was
    // named as both source and destination.
    std::ofstream(dir / "f") << "data";
    for (const auto& c : cases) EXPECT_EQ(Call(c.json, c.formId), c.reply) << c.json;
    std::ifstream in(dir / "f");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "data");
}

TEST_F(EncryptionCommands, FileCommandsRoundTripInPlace) {
    std::ofstream(dir / "f") << "the only copy";
    const std::string f = dir / "f";
    EXPECT_EQ(Enc("encryptFile", {"k", f, f}), "true");
    // The 13 bytes of text fill two blocks, and with the 8-byte head that makes 24.
    EXPECT_EQ(std::filesystem::file_size(dir / "f"), 24u);
    EXPECT_EQ(Enc("decryptFile", {"k", f, f}), "true");
    std::ifstream in(dir / "f");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "the only copy");
    EXPECT_TRUE(form->TakeEvents().empty());  // no events without async
}

TEST_F(EncryptionCommands, AsyncFileCommandsReportByEvents) {
    std::ofstream(dir / "f") << "data";
    // The direct reply is ignored: in async mode the outcome comes as an event on the form.
    Enc("encryptFile", {"k", dir / "f", dir / "g"}, 3, true);
    Enc("decryptFile", {"k", dir / "missing", dir / "g"}, 3, true);
    std::vector<RecordedEvent> events;
    // The two events may arrive in different rounds, so each round adds what it took to the list
    // until there are two.
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        for (auto& e : form->TakeEvents()) events.push_back(e);
        return events.size() >= 2;
    }));
    ASSERT_EQ(events.size(), 2u);
    // The events are expected in the order of the two calls: the successful encryption, then the
    // decryption of a missing source.
    EXPECT_EQ(events[0].name, "onComplete");
    EXPECT_EQ(events[1].name, "onIOError");
    for (const auto& e : events) {
        EXPECT_EQ(e.data, "{ }");
        // The instance number passed with the command comes back in its event, which ties the
        // answer to the caller.
        EXPECT_EQ(e.instanceId, 41);
    }
}

}  // namespace

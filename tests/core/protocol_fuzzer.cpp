// libFuzzer target: the movie call protocol over arbitrary script text, as a plug-in hands it to
// the host (RuvOnCommand with its tokens, Base64 and JSON; the RuvOnCommand2 byte path), against a
// module whose commands only echo, so that no input reaches a real file or window.
#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "core/messages.h"
#include "core/moduleframe.h"
#include "core/variant.h"
#include "modules/filesystem/bytetext.h"
#include "package/base64.h"
#include "support/fuzzseeds.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

qelVariant Echo(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    qelVariant all = qelVariantNewArray();
    for (int i = 0; i < argc; ++i) qelVariantArrayAdd(all, qelVariantDeStringify(qelVariantStringify(argv[i])));
    return all;
}

constexpr CommandRow kCommands[] = {
    {"qel.Fuzz.echo", Echo},
};

bool FastPath(int, const char* bytes, size_t length) {
    std::vector<uint8_t> parsed;
    ByteText::ParseDecimalList(bytes, length, parsed);
    return !parsed.empty();
}

struct Road {
    Road() {
        wxInitialize();
        wxSetAssertHandler(nullptr);  // as the runtime: a toolkit assertion is no finding here
        Messages::SetBoxHandler([](const wxString&, const wxString&, long) { return int(wxOK); });
        centre->Initialise({ModuleFrame<kCommands>::Get()});
        centre->SetBinaryFastPath(FastPath);
    }
    CommandCentre* centre = CommandCentre::GetSingleton();
    HeadlessForm as3{0, "as3"};
    HeadlessForm loader{1, "loader", false, "/tmp/HWQfuzz"};
};

std::string Script(const std::string& async, const std::string& json) {
    return "try { __x(RuvOnCommand(" + async + ",0,5,\"" + Base64::encode(json) + "\")) ; } catch (e) { }";
}

std::vector<std::string> Seeds() {
    return {
        Script("false", "[\"qel.Fuzz.echo\", 1, 2.5, \"x\", [true, null], {\"a\": \"\\u00e9\"}]"),
        Script("true", "[\"qel.Fuzz.echo\"]"),
        Script("false", "[\"qel.init\"]"),
        Script("false", "[\"qel.Unknown.name\", \"\"]"),
        "try { __x(RuvOnCommand2(false,3,\"qel.FileSystem.BinaryFile.setDataBA\",[1,2,255,-1, 300,,7])) ; } catch (e) { }",
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Road road;
    const std::string script(reinterpret_cast<const char*>(data), size);
    // The first byte picks the movie kind: the byte path exists for AS3 movies only.
    FlashInstanceBase* instance = (size > 0 && (data[0] & 1)) ? static_cast<FlashInstanceBase*>(&road.loader)
                                                              : static_cast<FlashInstanceBase*>(&road.as3);
    road.centre->OnCommandUtf8(instance, script);
    // Asynchronous calls wait as events for the main loop; run them, then give the command
    // thread its turn, so that nothing piles up between inputs.
    road.centre->ProcessPendingEvents();
    return 0;
}

QEL_FUZZ_SEED_MAIN(Seeds())

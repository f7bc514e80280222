// qelcall: runs command calls from standard input without a movie, one JSON array per line,
// and prints one line per reply, event and message box:
//
//   reply <JSON>                  a reply "<string>B64</string>", decoded
//   reply-default                 the reply "<string></string>"
//   reply-empty                   the empty reply
//   event <name> <instance> <JSON>
//   message <caption>: <text>     (answered OK, or Yes)
//
// Options: --form-id N, --instance-id N, --async (calls take the asynchronous road), --protocol
// (each line is wrapped into the script text a plug-in sends), --quiet MS (how long to wait
// for further events after the last call, default 200), --until EVENT (wait, after the last
// call, until an event of that name has arrived instead of for a silence), --timeout MS (at
// most, default 30000).
#include "common/headlessform.h"
#include "core/builtinmodules.h"
#include "core/commandcentre.h"
#include "core/messages.h"
#include "package/base64.h"

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

void PrintReply(const std::string& reply) {
    if (reply.empty()) {
        puts("reply-empty");
    } else if (reply == "<string></string>") {
        puts("reply-default");
    } else if (reply.compare(0, 8, "<string>") == 0 && reply.size() >= 17) {
        printf("reply %s\n", Base64::decode(reply.substr(8, reply.size() - 17)).c_str());
    } else {
        printf("reply-raw %s\n", reply.c_str());
    }
    fflush(stdout);
}

std::string StripNewlines(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void Pump() {
    if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
}

}  // namespace

int main(int argc, char** argv) {
    int formId = 0, instanceId = 0, quietMs = 200, timeoutMs = 30000;
    bool async = false, protocol = false;
    std::string untilEvent;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> int { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (arg == "--form-id") formId = next();
        else if (arg == "--instance-id") instanceId = next();
        else if (arg == "--quiet") quietMs = next();
        else if (arg == "--timeout") timeoutMs = next();
        else if (arg == "--until" && i + 1 < argc) untilEvent = argv[++i];
        else if (arg == "--async") async = true;
        else if (arg == "--protocol") protocol = true;
        else {
            fprintf(stderr, "usage: qelcall [--form-id N] [--instance-id N] [--async] [--protocol] [--quiet MS] [--until EVENT] [--timeout MS]\n");
            return 2;
        }
    }

    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk()) {
        fprintf(stderr, "qelcall: the toolkit did not start\n");
        return 1;
    }
    auto lastActivity = std::chrono::steady_clock::now();
    bool untilArrived = false;
    Messages::SetBoxHandler([&](const wxString& text, const wxString& caption, long style) {
        printf("message %s: %s\n", caption.utf8_str().data(), StripNewlines(std::string(text.utf8_str())).c_str());
        fflush(stdout);
        lastActivity = std::chrono::steady_clock::now();
        return (style & wxYES_NO) ? wxYES : wxOK;
    });

    CommandCentre* centre = CommandCentre::GetSingleton();
    if (!centre->Initialise(BuiltinModules())) {
        fprintf(stderr, "qelcall: a module did not initialise\n");
        centre->Shutdown();
        return 1;
    }
    {
        HeadlessForm form(formId, "qelcall");
        form.onEvent = [&](const RecordedEvent& event) {
            printf("event %s %d %s\n", event.name.c_str(), event.instanceId, event.data.c_str());
            fflush(stdout);
            lastActivity = std::chrono::steady_clock::now();
            if (!untilEvent.empty() && event.name == untilEvent) untilArrived = true;
        };

        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            std::string reply;
            if (protocol || async) {
                const std::string script = "try { __x(RuvOnCommand(" + std::string(async ? "true" : "false") + "," +
                                           std::to_string(formId) + "," + std::to_string(instanceId) + ",\"" +
                                           Base64::encode(line) + "\")) ; } catch (e) { }";
                reply = centre->OnCommandUtf8(&form, script);
            } else {
                reply = centre->DispatchCommandUtf8(false, formId, instanceId, line);
            }
            PrintReply(reply);
            Pump();
            lastActivity = std::chrono::steady_clock::now();
        }

        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            Pump();
            const auto now = std::chrono::steady_clock::now();
            if (now - start > std::chrono::milliseconds(timeoutMs)) break;
            if (!untilEvent.empty()) {
                if (untilArrived) break;
            } else if (!centre->AsyncBusy() && now - lastActivity > std::chrono::milliseconds(quietMs)) {
                break;
            }
            if (centre->AsyncBusy()) lastActivity = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Pump();
    }
    if (!centre->Shutdown()) {
        fflush(stdout);
        _exit(0);
    }
    return 0;
}

// libFuzzer target: the byte stream one peer of the TCP file protocol sends. The frames are read
// as the server reads them, and each request's path is confined to a served root folder.
#include "modules/network/messagesocket.h"
#include "modules/network/servedroot.h"
#include "support/fuzzseeds.h"

#include <wx/string.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The frame is four marker bytes, the payload size as four bytes with the lowest first, the
// payload and eight closing bytes. A payload of 12 bytes has the size bytes 0C 00 00 00 and makes
// a frame of 28 bytes.
std::string Frame(const std::string& payload) {
    std::string frame("\xAD\xDE\xED\xFE", 4);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame += char((n >> (8 * i)) & 0xFF);
    frame += payload;
    // The count is given because the literal holds NULs, at which a plain C string would end.
    frame += std::string("\xED\xFE\xAD\xDE\0\0\0\0", 8);
    return frame;
}

// A private folder for the run, removed at exit.
struct Scratch {
    Scratch() {
        char name[] = "/tmp/qel-frame-fuzz-XXXXXX";
        if (mkdtemp(name)) folder = name;
    }
    ~Scratch() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    std::string folder;
};

const ServedRoot& Root() {
    // Declared before root, so it is built first and its folder is removed only after root is
    // gone. Both serve every input of the run.
    static const Scratch scratch;
    static const ServedRoot root(scratch.folder + "/root");
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    int buffer = 1 << 20;
    // The whole input is written before any of it is read, on this one thread, so larger buffers
    // are asked for to hold it.
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = write(ends[0], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    // With the writing end closed, a frame cut short meets the end of the stream.
    close(ends[0]);
    MessageSocket socket(ends[1]);
    IoControl io;
    io.timeoutMs = 200;
    char message[32768];
    uint32_t received = 0;
    for (int i = 0; i < 64 && socket.ReadMsg(message, sizeof message, received, io); ++i) {
        // The text ends at the first NUL, or at received when the payload has none.
        const std::string text(message, strnlen(message, received));
        const wxString request = wxString::FromUTF8(text.data(), text.size());
        // Skips a prefix such as "CMD_1:", six characters, so "CMD_1:a.txt" gives "a.txt".
        const std::string path(request.Mid(6).utf8_str());
        Root().ForReading(path);
        Root().ForWriting(path);
    }
    return 0;
}

// The last seed follows an empty message with a header that announces 2147483647 bytes and then
// ends.
QEL_FUZZ_SEED_MAIN((std::vector<std::string>{
    Frame(std::string("CMD_1:a.txt\0", 12)),
    Frame(std::string("CMD_2:../..\0", 12)) + Frame(std::string("CMD_3:/etc\0", 11)),
    Frame(std::string("CMD_4:sub/new.bin\0", 18)) + Frame(std::string(3000, 'z')) + Frame(std::string("EndSendFile\0", 12)),
    Frame("") + std::string("\xAD\xDE\xED\xFE\xFF\xFF\xFF\x7F", 8),
}))

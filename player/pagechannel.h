// One end of the socket pair between the plug-in and its page in the web process: whole
// messages of bytes, each a kind letter and a payload, after an 8-byte length in the host's
// order (both ends are one machine's processes). Sending never waits on a peer that is
// sending at the same time: what arrives meanwhile is kept, whole messages and parts, for
// Take. A length beyond kMaxMessageBytes, or any error of the socket, closes the channel;
// nothing that came before is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace player {

// Kinds of message. From the page: a movie's call (the call's text), the result of a call
// into the movie that the page was handed ("~ret"), and the answer of an event
// ("<id>\n<text>"). From the plug-in: the answer of the page's last call or result ("R" and
// the reply, or "I" and a call into the movie, as the page's requests are answered) and an
// event, a call into the movie while the page waits for nothing ("<id>\n<script>").
constexpr char kChannelCall = 'C';
constexpr char kChannelReturn = 'T';
constexpr char kChannelEventAnswer = 'A';
constexpr char kChannelAnswer = 'P';
constexpr char kChannelEvent = 'E';

constexpr uint64_t kMaxMessageBytes = uint64_t(1) << 32;

class PageChannel {
public:
    // Takes the descriptor, which it makes non-blocking and closes at the end.
    explicit PageChannel(int fd);
    ~PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0 && open_; }
    // One message; false once the channel is closed (the message is not sent). With a bound
    // in milliseconds, a peer that takes nothing for that long closes the channel.
    bool Send(char kind, const std::string& payload, int boundMs = -1);
    // The next whole message, its kind and payload: from what came in already, else from
    // what the socket holds now, or with wait until one is whole. False when none is whole
    // (with wait: the channel closed first).
    bool Take(char& kind, std::string& payload, bool wait);
    // A whole message came in already (while sending): the reader should look again even
    // though the socket may have nothing more.
    bool HasWhole() const;
    void Close();

private:
    bool Whole(uint64_t& length) const;
    // Reads what the socket holds (waiting for it with wait); false when nothing came in.
    bool ReadSome(bool wait);

    int fd_ = -1;
    bool open_ = true;
    std::string in_;  // bytes read, from inAt_ on not yet taken
    size_t inAt_ = 0;
};

}  // namespace player

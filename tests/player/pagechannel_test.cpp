// The channel between the player and its page, over a real socket pair: messages arrive whole
// and in order at every size, two ends sending long messages at once both get through, and a
// broken peer or a bad length closes the channel without losing what came whole before.
#include "pagechannel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using player::PageChannel;

struct Pair {
    int ends[2] = {-1, -1};
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
};

std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random() & 0xff);  // NUL bytes among them
    return text;
}

// A bound far beyond any machine's time for these sizes: a wait for ever fails instead of hanging.
constexpr auto kBound = std::chrono::seconds(120);

TEST(PageChannel, MessagesOfEverySizeArriveWholeAndInOrder) {
    Pair pair;
    PageChannel sender(pair.ends[0]), receiver(pair.ends[1]);
    const size_t sizes[] = {0, 1, 7, 8, 65535, 65536 + 9, 3u << 20, 20u << 20};
    std::vector<std::string> sent;
    for (size_t i = 0; i < std::size(sizes); ++i) sent.push_back(Bytes(sizes[i], static_cast<unsigned>(i)));
    auto sending = std::async(std::launch::async, [&] {
        for (size_t i = 0; i < sent.size(); ++i)
            if (!sender.Send(static_cast<char>('a' + i), sent[i])) return false;
        return true;
    });
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        char kind = 0;
        std::string payload;
        ASSERT_TRUE(receiver.Take(kind, payload, true));
        EXPECT_EQ(kind, static_cast<char>('a' + i));
        EXPECT_TRUE(payload == sent[i]) << "a payload of " << payload.size() << " bytes";
    }
    ASSERT_EQ(sending.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(sending.get());
    char kind = 0;
    std::string payload;
    EXPECT_FALSE(receiver.Take(kind, payload, false)) << "nothing more came";
    EXPECT_TRUE(receiver.IsOpen());
}

// Each end sends more than the socket buffers hold before it reads: neither waits on the other,
// and what each read while sending is there for it afterwards.
TEST(PageChannel, BothEndsSendingLongMessagesAtOnceBothGetThrough) {
    Pair pair;
    PageChannel one(pair.ends[0]), other(pair.ends[1]);
    const std::string fromOne = Bytes(8u << 20, 1), fromOther = Bytes(8u << 20, 2);
    auto run = [](PageChannel& channel, const std::string& mine) {
        return std::async(std::launch::async, [&channel, &mine] {
            std::vector<std::string> got;
            for (int i = 0; i < 3; ++i)
                if (!channel.Send('x', mine)) return got;
            char kind = 0;
            std::string payload;
            while (got.size() < 3 && channel.Take(kind, payload, true)) got.push_back(payload);
            return got;
        });
    };
    auto a = run(one, fromOne), b = run(other, fromOther);
    ASSERT_EQ(a.wait_for(kBound), std::future_status::ready) << "the first end waits for ever";
    ASSERT_EQ(b.wait_for(kBound), std::future_status::ready) << "the second end waits for ever";
    const std::vector<std::string> gotByOne = a.get(), gotByOther = b.get();
    ASSERT_EQ(gotByOne.size(), 3u);
    ASSERT_EQ(gotByOther.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gotByOne[i] == fromOther);
        EXPECT_TRUE(gotByOther[i] == fromOne);
    }
}

// What a peer writes by hand: whole messages first, then a broken one.
TEST(PageChannel, ABrokenPeerClosesTheChannelAfterWhatCameWhole) {
    auto header = [](uint64_t length) { return std::string(reinterpret_cast<const char*>(&length), 8); };
    const struct Case {
        const char* name;
        std::string tail;  // after one whole message "Pok"
        bool closeWriter;
    } cases[] = {
        {"a length of nothing", header(0), false},
        {"a length beyond the limit", header(player::kMaxMessageBytes + 1) + "P", false},
        {"the peer gone within a message", header(100) + "Ppart", true},
        {"the peer gone within a header", std::string("\x05\x00", 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        PageChannel reader(pair.ends[1]);
        const std::string bytes = header(3) + "Pok" + c.tail;
        ASSERT_EQ(write(pair.ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (c.closeWriter) close(pair.ends[0]);
        char kind = 0;
        std::string payload;
        ASSERT_TRUE(reader.Take(kind, payload, true));
        EXPECT_EQ(kind, 'P');
        EXPECT_EQ(payload, "ok");
        EXPECT_FALSE(reader.Take(kind, payload, true));
        EXPECT_FALSE(reader.IsOpen());
        if (!c.closeWriter) close(pair.ends[0]);
    }
}

TEST(PageChannel, SendingToAGonePeerFailsWithoutASignal) {
    Pair pair;
    PageChannel channel(pair.ends[0]);
    close(pair.ends[1]);
    EXPECT_FALSE(channel.Send('C', Bytes(1u << 20, 4)));
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(channel.Send('C', "x")) << "a closed channel sends nothing";
}

}  // namespace

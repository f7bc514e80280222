// FFmpeg is loaded by the first recording, not at start: a program of its own, since nothing else
// in the process may link or load FFmpeg (m4aprobe does). The file is therefore read back here
// without FFmpeg, by its MPEG-4 boxes.
#include "core/commandcentre.h"
#include "modules/audio/qelaudio.h"
#include "sinesource.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using testsupport::CallJson;
using testsupport::LibraryMapped;

uint64_t BigEndian(const std::string& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The payloads of the file's top-level boxes by type; empty when a box runs past the end.
std::map<std::string, std::string> TopLevelBoxes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    std::map<std::string, std::string> boxes;
    for (size_t at = 0; at + 8 <= file.size();) {
        uint64_t size = BigEndian(file, at, 4);
        size_t header = 8;
        if (size == 1 && at + 16 <= file.size()) {
            size = BigEndian(file, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        if (size < header || size > file.size() - at) return {};
        boxes[file.substr(at + 4, 4)] = file.substr(at + header, size - header);
        at += size;
    }
    return boxes;
}

// The movie's duration in seconds from its header box (mvhd) in moov; -1 without one.
double MovieSeconds(const std::string& moov) {
    const size_t type = moov.find("mvhd");
    if (type == std::string::npos || type + 5 > moov.size()) return -1;
    const size_t fields = type + 8;  // after the version and the flags
    const bool wide = moov[type + 4] == 1;
    const size_t scaleAt = fields + (wide ? 16 : 8);
    if (scaleAt + (wide ? 12 : 8) > moov.size()) return -1;
    const uint64_t scale = BigEndian(moov, scaleAt, 4);
    const uint64_t duration = BigEndian(moov, scaleAt + 4, wide ? 8 : 4);
    return scale ? double(duration) / double(scale) : -1;
}

TEST(AudioLoading, FfmpegIsMappedOnlyFromTheFirstRecordingOn) {
    testsupport::EnsureToolkit();
    CommandCentre* centre = CommandCentre::GetSingleton();
    ASSERT_TRUE(centre->Initialise({qelAudio::GetModule()}));
    std::atomic<SineSource*> latest{nullptr};
    qelAudio::g_audio.SetSourceFactory([&latest](int rate) -> std::unique_ptr<audiocapture::CaptureSource> {
        auto source = std::make_unique<SineSource>(rate, 2, 10L * rate, true);
        latest = source.get();
        return source;
    });
    auto call = [centre](const std::string& json) {
        return testsupport::DecodeReply(centre->DispatchCommandUtf8(false, 0, 0, json));
    };
    EXPECT_EQ(call("[\"qel.Audio.isRecording\",0]"), "false");
    EXPECT_FALSE(LibraryMapped("libavcodec.so"));
    EXPECT_FALSE(LibraryMapped("libavformat.so"));

    testsupport::TempDir dir;
    const std::string path = dir / "first.m4a";
    EXPECT_EQ(call(CallJson("qel.Audio.startRecording", {0, path, 44100, 2})), "0");
    ASSERT_EQ(call("[\"qel.Audio.isRecording\",0]"), "true");
    // Until the source has handed over 0.3 s, or a minute (only a hung test waits that long).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (latest.load()->Done() < 44100 * 3 / 10 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(call("[\"qel.Audio.stopRecording\",0]"), "0");
    EXPECT_TRUE(LibraryMapped("libavcodec.so"));
    EXPECT_TRUE(LibraryMapped("libavformat.so"));

    // Complete (the muxer writes moov last), an M4A file of AAC sound as long as what was fed.
    const auto boxes = TopLevelBoxes(path);
    ASSERT_EQ(boxes.count("ftyp"), 1u) << "not an MPEG-4 file";
    EXPECT_EQ(boxes.at("ftyp").substr(0, 4), "M4A ");
    ASSERT_EQ(boxes.count("moov"), 1u) << "incomplete";
    EXPECT_NE(boxes.at("moov").find("mp4a"), std::string::npos) << "no AAC track";
    EXPECT_GT(MovieSeconds(boxes.at("moov")), 0.1);
    ASSERT_EQ(boxes.count("mdat"), 1u);
    EXPECT_GT(boxes.at("mdat").size(), 1000u);

    ASSERT_TRUE(centre->Shutdown());
    qelAudio::g_audio.SetSourceFactory(nullptr);
}

}  // namespace

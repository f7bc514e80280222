// GStreamer is loaded by the first movie, not at start: a program of its own, since nothing else in
// the process may link or load GStreamer (movie_gui_test links it). Its second part runs with a
// library of GStreamer's name that has none of its functions found first (see CMakeLists.txt):
// movies then fail as bad files do.
#include "mediafixture.h"

#include "support/mappedlibraries.h"

#include <array>
#include <cstdlib>
#include <string>

namespace {

using mediatest::MediaDir;
using testsupport::CallJson;
using testsupport::JsonValue;
using testsupport::LibraryMapped;

class MovieLoading : public mediatest::MediaTest {
protected:
    std::string Clip(const char* name) { return MediaDir() + "/" + name; }
    std::string On(const std::string& command, int id) { return Call(CallJson("qel." + command, {id})); }
    std::string On(const std::string& command, int id, const JsonValue& more) {
        return Call(CallJson("qel." + command, {id, more}));
    }
    int Create(const std::string& module, const std::array<const char*, 4>& rect, const std::string& path) {
        return std::stoi(Call(CallJson("qel." + module + ".create", {rect[0], rect[1], rect[2], rect[3], path})));
    }
};

TEST_F(MovieLoading, GStreamerIsMappedOnlyFromTheFirstMovieOn) {
    MakeForm();
    // A create that fails on its rectangle still makes a player, before any movie.
    EXPECT_EQ(Create("QuickTime", {"x", "0", "320", "240"}, Clip("clip.ogv")), -1);
    EXPECT_FALSE(LibraryMapped("libgstreamer-1.0.so"));
    EXPECT_FALSE(LibraryMapped("libgstvideo-1.0.so"));

    const int id = Create("QuickTime", {"0", "0", "320", "240"}, Clip("clip.ogv"));
    ASSERT_GE(id, 0);
    EXPECT_TRUE(LibraryMapped("libgstreamer-1.0.so"));
    EXPECT_TRUE(LibraryMapped("libgstvideo-1.0.so"));
    EXPECT_EQ(On("QuickTime.get_duration", id), "2000");
    EXPECT_EQ(On("QuickTime.set_position", id, 500), "0");
    EXPECT_EQ(On("QuickTime.get_position", id), "500");
    EXPECT_EQ(On("QuickTime.play", id), "0");
    EXPECT_TRUE(guitest::PumpUntil([&] { return std::stoi(On("QuickTime.get_position", id)) > 500; }, 10000));

    // A second player takes the libraries already loaded.
    const int video = Create("Video", {"0", "240", "320", "240"}, Clip("clip.mp4"));
    ASSERT_GE(video, 0);
    EXPECT_EQ(On("Video.get_duration", video), "2000.000000");
}

// The dynamic loader took LD_LIBRARY_PATH in at start; the tools that make the clips (GStreamer's
// among them) run without it.
class MovieLoadingWithoutGStreamer : public MovieLoading {
protected:
    void SetUp() override {
        unsetenv("LD_LIBRARY_PATH");
        MovieLoading::SetUp();
    }
};

TEST_F(MovieLoadingWithoutGStreamer, AMovieFailsAsABadFileDoes) {
    MakeForm();
    EXPECT_EQ(Create("QuickTime", {"0", "0", "320", "240"}, Clip("clip.mp4")), -1);
    const int id = Create("Video", {"0", "0", "320", "240"}, Clip("clip.mp4"));
    ASSERT_GE(id, 0) << "a create with a bad movie still takes an id";
    EXPECT_EQ(On("Video.get_width", id), "-1");
    EXPECT_EQ(On("Video.get_duration", id), "-1.000000");
    EXPECT_EQ(On("Video.play", id), "0");
}

}  // namespace

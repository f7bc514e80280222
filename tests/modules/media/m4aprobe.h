// Reads a recorded file back with libavformat and libavcodec: the stream's codec, profile, rate,
// channels and duration, and the decoded sound's level per channel and at a frequency.
#pragma once

#include <string>
#include <vector>

namespace m4aprobe {

struct Sound {
    bool ok = false;      // the file opens: complete, with one stream or (no sound at all) none
    std::string codec;    // "aac"
    int profile = -1;     // FF_PROFILE_AAC_LOW is 1
    std::string brand;    // major brand, "M4A "
    int rate = 0;
    int channels = 0;
    double seconds = 0;   // the container's duration
    std::vector<std::vector<float>> samples;  // decoded, one vector per channel
};

Sound Read(const std::string& path);
// Root mean square of a channel.
double Rms(const std::vector<float>& samples);
// Relative strength of frequency in a channel (Goertzel power over the samples' energy, 0..1).
double ToneShare(const std::vector<float>& samples, int rate, double frequency);
// The best ToneShare of the blocks of 2048 samples (sound with gaps keeps no phase across them).
double BestBlockToneShare(const std::vector<float>& samples, int rate, double frequency);
// How many seconds of a channel are the tone: the blocks of 1024 samples in which frequency holds
// most of the energy (ToneShare above 0.8) at a level above 0.05 RMS.
double ToneSeconds(const std::vector<float>& samples, int rate, double frequency);

}  // namespace m4aprobe

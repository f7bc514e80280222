// Where recorded sound comes from: float samples, interleaved, at the source's own rate and
// channel count.
#pragma once

#include <memory>

namespace audiocapture {

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    // Waits a few milliseconds at most for sound and reads up to frames frames into buffer (frames x
    // Channels() floats). Returns the frames read (0 when none came in time), or -1 when the
    // source has failed for good.
    virtual int Read(float* buffer, int frames) = 0;
    // Reads up to frames frames of what the source already holds, without waiting (0 when it
    // holds none or cannot tell): what a device captured up to the end of a recording.
    virtual int ReadHeld(float* buffer, int frames) {
        (void)buffer;
        (void)frames;
        return 0;
    }
    // How often the source has lost sound since it was opened because it was not read in time.
    virtual long Overruns() const { return 0; }
};

// The default ALSA capture device ("default", which reaches PulseAudio or PipeWire through their
// ALSA plug-ins), opened for 2 channels at 48000 Hz, or at 44100 Hz when preferredRate is 44100.
// Null when there is no such device. ALSA's own error printing is silenced. The device starts
// with the first read.
std::unique_ptr<CaptureSource> OpenDefaultCapture(int preferredRate);

}  // namespace audiocapture

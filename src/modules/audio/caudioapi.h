// The application's one sound recorder: checks a movie's parameters, prepares the file and runs
// a recording from the default input into an M4A file (AAC).
#pragma once

#include "audiocapture/capturesource.h"
#include "audiocapture/recorder.h"

#include <wx/string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CAudioAPI {
public:
    // Opens the input for a file rate (the default ALSA capture device unless a test replaced it).
    using SourceFactory = std::function<std::unique_ptr<audiocapture::CaptureSource>(int rate)>;

    CAudioAPI();
    ~CAudioAPI();  // completes a running recording

    // params: the path, the sample rate and the channel count as decimal texts. Nothing happens
    // unless all three are given; otherwise a running recording is completed first, and the
    // folder, the encoder's acceptance of rate and channels and the input device are checked
    // before an existing file at the path is replaced.
    void startRecording(const std::vector<wxString>& params);
    void stopRecording();
    bool isRecording() const { return m_recording; }

    void SetSourceFactory(SourceFactory factory);

private:
    void StopLocked();

    std::mutex m_mutex;  // start, stop and the recorder
    std::atomic<bool> m_recording{false};
    std::vector<wxString> m_params;
    std::unique_ptr<audiocapture::Recorder> m_recorder;
    SourceFactory m_factory;
};

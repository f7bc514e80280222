// The recorder: ALSA (or any capture source) -> ring -> libswresample -> AVAudioFifo -> libavcodec "aac"
// -> libavformat "ipod" (M4A) on a file of our own, written through a custom I/O context with
// seeking, because the muxer writes its index at the end. FFmpeg is called through the table of
// ffmpegapi.h, loaded by the first Prepare.
#include "audiocapture/recorder.h"

#include "audiocapture/ffmpegapi.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace audiocapture {

// The encoding half of a recording. No lock guards it because its users take turns: Start fills it
// before the threads exist, the encoding thread alone uses it while they run, and Stop takes over
// after joining them.
struct Recorder::State {
    explicit State(const FfmpegApi* api) : av(api) {}
    const FfmpegApi* const av;
    AVCodecContext* codec = nullptr;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    int fd = -1;
    // Timestamp of the next frame, counted in samples because the codec's time base is 1/rate.
    int64_t pts = 0;
    bool failed = false;
    std::vector<std::vector<float>> planes;  // resampled sound, one plane per channel

    ~State() { Release(); }
    // May run again after Stop or a failed Start: what is freed is also set to null (fd to -1), so
    // the destructor's call finds nothing left to free.
    void Release() {
        if (format) av->avformat_free_context(format);
        format = nullptr;
        if (io) {
            // Freed through the context and not through the pointer Start allocated, because
            // libavformat may have replaced the buffer since.
            av->av_freep(&io->buffer);
            av->avio_context_free(&io);
        }
        av->swr_free(&swr);
        if (fifo) av->av_audio_fifo_free(fifo);
        fifo = nullptr;
        av->av_packet_free(&packet);
        av->avcodec_free_context(&codec);
        if (fd >= 0) close(fd);
        fd = -1;
    }

    static int Write(void* opaque, uint8_t* data, int size) {
        auto* state = static_cast<State*>(opaque);
        int done = 0;
        // write may take only part of the data, so the loop goes on from done. A signal only
        // repeats the call; a result of 0 counts as an error, or the loop might never end.
        while (done < size) {
            const ssize_t n = write(state->fd, data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return AVERROR(EIO);
            done += static_cast<int>(n);
        }
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* state = static_cast<State*>(opaque);
        // The muxer asks for the file's size here, not for a move: the position is put back
        // afterwards so that the next Write lands where it would have.
        if (whence & AVSEEK_SIZE) {
            const off_t here = lseek(state->fd, 0, SEEK_CUR);
            const off_t end = lseek(state->fd, 0, SEEK_END);
            lseek(state->fd, here, SEEK_SET);
            return end;
        }
        const off_t at = lseek(state->fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    // Sends every packet the encoder has ready to the muxer.
    void Drain() {
        while (av->avcodec_receive_packet(codec, packet) == 0) {
            // Writing the header may have changed the stream's time base, so timestamps in 1/rate
            // units have to be converted or the file would play at the wrong speed.
            av->av_packet_rescale_ts(packet, codec->time_base, format->streams[0]->time_base);
            packet->stream_index = 0;
            if (av->av_interleaved_write_frame(format, packet) < 0) failed = true;
            av->av_packet_unref(packet);
        }
    }

    // Encodes whole frames from the FIFO; with last, also what is left.
    void Encode(bool last) {
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        while (!failed) {
            const int queued = av->av_audio_fifo_size(fifo);
            // With 2500 samples queued and a frame size of 1024, two frames go out and 452 samples
            // wait for more sound; with last set they go out as a short third frame.
            if (queued <= 0 || (queued < frameSize && !last)) break;
            AVFrame* frame = av->av_frame_alloc();
            frame->nb_samples = std::min(queued, frameSize);
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            av->av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            // The buffer's size follows from the sample count, format and layout, so those fields
            // have to be set before this call.
            if (av->av_frame_get_buffer(frame, 0) < 0 ||
                av->av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples) <
                    frame->nb_samples) {
                av->av_frame_free(&frame);
                failed = true;
                break;
            }
            frame->pts = pts;
            pts += frame->nb_samples;
            if (av->avcodec_send_frame(codec, frame) < 0) failed = true;
            av->av_frame_free(&frame);
            Drain();
        }
    }

    // Resamples frames frames of interleaved input (null to flush) into the FIFO.
    void Feed(const float* input, int frames) {
        // An upper bound that includes what the resampler still holds from earlier calls;
        // swr_convert then tells how many samples really came out.
        const int room = av->swr_get_out_samples(swr, frames);
        if (room <= 0) return;
        std::vector<uint8_t*> out(planes.size());
        for (size_t c = 0; c < planes.size(); ++c) {
            // Planes only grow, so later chunks of the same size allocate nothing. The pointer is
            // taken after the resize, which may move the data.
            if (planes[c].size() < static_cast<size_t>(room)) planes[c].resize(static_cast<size_t>(room));
            out[c] = reinterpret_cast<uint8_t*>(planes[c].data());
        }
        const uint8_t* in = reinterpret_cast<const uint8_t*>(input);
        const int got = av->swr_convert(swr, out.data(), room, input ? &in : nullptr, input ? frames : 0);
        if (got > 0) av->av_audio_fifo_write(fifo, reinterpret_cast<void**>(out.data()), got);
    }
};

std::unique_ptr<Recorder> Recorder::Prepare(int rate, int channels) {
    if (rate <= 0 || channels <= 0 || channels > 8) return nullptr;
    const FfmpegApi* av = LoadFfmpeg();
    if (!av) return nullptr;
    av->av_log_set_level(AV_LOG_QUIET);  // failures are the caller's to report
    const AVCodec* aac = av->avcodec_find_encoder_by_name("aac");
    if (!aac) return nullptr;
    auto state = std::make_unique<State>(av);
    state->codec = av->avcodec_alloc_context3(aac);
    if (!state->codec) return nullptr;
    AVCodecContext* codec = state->codec;
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = rate;
    av->av_channel_layout_default(&codec->ch_layout, channels);
    // 64 kbit/s for each channel, so stereo gets 128000.
    codec->bit_rate = 64000LL * channels;
    codec->profile = FF_PROFILE_AAC_LOW;
    codec->time_base = AVRational{1, rate};
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the MPEG-4 muxer keeps the codec set-up in its header
    if (av->avcodec_open2(codec, aac, nullptr) < 0) return nullptr;
    std::unique_ptr<Recorder> recorder(new Recorder());
    recorder->m_state = std::move(state);
    return recorder;
}

// Destroying a std::thread that is still joinable would terminate the process, so the threads are
// joined here at the latest.
Recorder::~Recorder() { Stop(); }

bool Recorder::Start(std::unique_ptr<CaptureSource> source, const std::string& path) {
    State& s = *m_state;
    const FfmpegApi* av = s.av;
    if (!source || m_capture.joinable() || s.format || source->Channels() <= 0 || source->Rate() <= 0) return false;
    s.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Returns without unlinking: O_EXCL makes open fail on a file that already exists, and that
    // file is not ours to delete. From here on fail may remove the path, because this call created
    // it.
    if (s.fd < 0) return false;
    auto fail = [&]() {
        s.Release();
        unlink(path.c_str());
        return false;
    };

    AVChannelLayout inLayout;
    av->av_channel_layout_default(&inLayout, source->Channels());
    if (av->swr_alloc_set_opts2(&s.swr, &s.codec->ch_layout, AV_SAMPLE_FMT_FLTP, s.codec->sample_rate, &inLayout,
                                AV_SAMPLE_FMT_FLT, source->Rate(), 0, nullptr) < 0)
        return fail();
    if (source->Channels() == 1 && s.codec->ch_layout.nb_channels == 2) {
        // Mono into both channels at full level (the default mix lowers it by 3 dB).
        const double matrix[2] = {1.0, 1.0};
        // One input and two outputs make a stride of 1. The matrix has to be set before swr_init,
        // which builds the mix from it.
        if (av->swr_set_matrix(s.swr, matrix, 1) < 0) return fail();
    }
    if (av->swr_init(s.swr) < 0) return fail();
    s.planes.assign(static_cast<size_t>(s.codec->ch_layout.nb_channels), {});
    // 4096 samples is only the starting size; the FIFO grows when a write needs more room.
    s.fifo = av->av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.codec->ch_layout.nb_channels, 4096);
    s.packet = av->av_packet_alloc();
    if (!s.fifo || !s.packet) return fail();

    if (av->avformat_alloc_output_context2(&s.format, nullptr, "ipod", nullptr) < 0 || !s.format) return fail();
    constexpr int kIoBuffer = 65536;
    auto* buffer = static_cast<unsigned char*>(av->av_malloc(kIoBuffer));
    if (!buffer) return fail();
    // The callbacks get the address of the State, which stays put on the heap for as long as the
    // context lives. On success the context holds the buffer; on failure it is still ours to free.
    s.io = av->avio_alloc_context(buffer, kIoBuffer, 1, &s, nullptr, State::Write, State::Seek);
    if (!s.io) {
        av->av_free(buffer);
        return fail();
    }
    // Has to be an av_strdup copy, since avformat_free_context frees the url.
    s.format->url = av->av_strdup(path.c_str());
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* stream = av->avformat_new_stream(s.format, nullptr);
    if (!stream || av->avcodec_parameters_from_context(stream->codecpar, s.codec) < 0) return fail();
    stream->time_base = s.codec->time_base;
    if (av->avformat_write_header(s.format, nullptr) < 0) return fail();

    // The ring is sized and the counters reset before either thread starts, since m_ring,
    // m_ringFrames and m_channels are plain members. The size follows the source's rate, not the
    // encoder's: 48000 Hz stereo gives 384000 frames, or 768000 floats.
    m_channels = source->Channels();
    m_ringFrames = static_cast<size_t>(source->Rate()) * kRingSeconds;
    m_ring.assign(m_ringFrames * static_cast<size_t>(m_channels), 0.0f);
    m_written = 0;
    m_read = 0;
    m_overruns = 0;
    m_dropped = 0;
    m_source = std::move(source);
    m_path = path;
    m_stop = false;
    m_captureDone = false;
    m_firstSound = false;
    m_capture = std::thread([this] { Capture(); });
    m_encoder = std::thread([this] { Encode(); });
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // Running out of time is no failure: Start still returns true and the threads go on.
    // m_captureDone ends the wait early when the source fails before any sound.
    m_wake.wait_for(lock, std::chrono::milliseconds(kFirstSoundWaitMs),
                    [this] { return m_firstSound.load() || m_captureDone.load(); });
    return true;
}

// Called by the capture thread only. Never waits: what does not fit is dropped from the end of the
// chunk and counted, and sound already in the ring is not overwritten.
void Recorder::Push(const float* frames, int count) {
    const uint64_t written = m_written.load(std::memory_order_relaxed);
    // The positions never wrap, so their difference is the fill level: in a ring of 384000 frames,
    // 400000 written and 20000 read leave room for 4000. The acquire pairs with Pop's release, so
    // a slot is reused only after Pop has copied it out.
    const uint64_t room = m_ringFrames - (written - m_read.load(std::memory_order_acquire));
    const size_t taken = std::min<size_t>(static_cast<size_t>(count), room);
    const size_t channels = static_cast<size_t>(m_channels);
    for (size_t done = 0; done < taken;) {
        const size_t at = (written + done) % m_ringFrames;
        // A chunk that crosses the ring's end is copied in two runs: 1024 frames at position
        // 383500 of 384000 go as 500 at the end and 524 at the start.
        const size_t run = std::min(taken - done, m_ringFrames - at);
        std::copy(frames + done * channels, frames + (done + run) * channels, m_ring.begin() + long(at * channels));
        done += run;
    }
    // Published after the copy, with release order, so that Pop cannot see the new position before
    // the samples.
    m_written.store(written + taken, std::memory_order_release);
    if (taken < static_cast<size_t>(count)) m_dropped += static_cast<long>(static_cast<size_t>(count) - taken);
}

// The counterpart of Push, for the encoding thread only; returns 0 at once when the ring is empty.
int Recorder::Pop(float* frames, int count) {
    const uint64_t read = m_read.load(std::memory_order_relaxed);
    const uint64_t held = m_written.load(std::memory_order_acquire) - read;
    const size_t taken = std::min<size_t>(static_cast<size_t>(count), held);
    const size_t channels = static_cast<size_t>(m_channels);
    for (size_t done = 0; done < taken;) {
        const size_t at = (read + done) % m_ringFrames;
        const size_t run = std::min(taken - done, m_ringFrames - at);
        std::copy(m_ring.begin() + long(at * channels), m_ring.begin() + long((at + run) * channels),
                  frames + done * channels);
        done += run;
    }
    m_read.store(read + taken, std::memory_order_release);
    return static_cast<int>(taken);
}

void Recorder::Capture() {
    constexpr int kChunk = 1024;
    std::vector<float> input(static_cast<size_t>(kChunk * m_channels));
    auto wake = [this] {
        { std::lock_guard<std::mutex> lock(m_wakeMutex); }
        m_wake.notify_all();
    };
    bool failed = false;
    while (!m_stop) {
        const int frames = m_source->Read(input.data(), kChunk);
        m_overruns = m_source->Overruns();
        if (frames < 0) {
            failed = true;  // the device has gone: the file is completed at the stop
            break;
        }
        if (frames == 0) continue;
        if (!m_firstSound) {
            // The device's first sound was captured before the start returns (a busy machine
            // can hand over a long stretch at once): it is dropped with what the device still
            // holds, and the recording begins with what comes in from here on.
            for (size_t dropped = 0; dropped < m_ringFrames;) {
                // The loop's limit of one ring's worth keeps a source that always holds more from
                // delaying the first sound without end.
                const int held = m_source->ReadHeld(input.data(), kChunk);
                if (held <= 0) break;
                dropped += static_cast<size_t>(held);
            }
            m_firstSound = true;
            wake();
            continue;
        }
        Push(input.data(), frames);
        wake();
    }
    // What the source captured up to the stop belongs to the recording (at most a ring's worth).
    for (size_t taken = 0; !failed && taken < m_ringFrames;) {
        const int frames = m_source->ReadHeld(input.data(), kChunk);
        if (frames <= 0) break;
        Push(input.data(), frames);
        taken += static_cast<size_t>(frames);
    }
    m_overruns = m_source->Overruns();
    // Set only after the last Push, because the encoding thread takes it to mean that the ring
    // gets nothing more.
    m_captureDone = true;
    wake();
}

void Recorder::Encode() {
    constexpr int kChunk = 4096;
    std::vector<float> input(static_cast<size_t>(kChunk * m_channels));
    State& s = *m_state;
    for (;;) {
        // Has to be read before Pop. If the capture was already done and Pop still finds nothing,
        // the ring is empty for good; read afterwards, the flag could hide frames pushed between
        // the two steps.
        const bool last = m_captureDone;
        const int frames = Pop(input.data(), kChunk);
        if (frames > 0) {
            // After an encoding failure the ring is still emptied, so the frames thrown away here
            // do not show up as dropped for lack of room.
            if (!s.failed) {
                s.Feed(input.data(), frames);
                s.Encode(false);
            }
            continue;
        }
        if (last) break;
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        // Wakes for new sound or for the capture's end, and after 50 ms in any case to look again.
        m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] {
            return m_captureDone.load() || m_written.load() != m_read.load();
        });
    }
}

void Recorder::Stop() {
    if (!m_capture.joinable()) return;
    m_stop = true;
    // The capture thread goes first, as the encoding thread ends only once m_captureDone is set
    // and the ring is empty.
    m_capture.join();
    m_encoder.join();
    m_source.reset();
    State& s = *m_state;
    const FfmpegApi* av = s.av;
    // The stages are emptied in the order sound passes through them: the resampler's tail into the
    // FIFO, the FIFO's remainder as a short frame, then the packets the encoder holds back, which
    // a null frame releases.
    s.Feed(nullptr, 0);
    s.Encode(true);
    if (av->avcodec_send_frame(s.codec, nullptr) == 0) s.Drain();
    // The trailer and the flush write through the I/O context into the file, so both have to come
    // before Release closes it.
    av->av_write_trailer(s.format);
    av->avio_flush(s.io);
    s.Release();
    m_ring.clear();
    m_ring.shrink_to_fit();
    // Both threads have ended, so the counts are final.
    const Losses lost = Lost();
    if (lost.overruns > 0 || lost.droppedFrames > 0)
        syslog(LOG_USER | LOG_WARNING, "qel: the recording %s lost sound: %ld capture overruns, %ld frames not encoded in time",
               m_path.c_str(), lost.overruns, lost.droppedFrames);
}

}  // namespace audiocapture

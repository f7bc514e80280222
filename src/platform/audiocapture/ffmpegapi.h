// FFmpeg's libraries, opened at the first recording instead of at start: with what they depend on
// they are some 66 shared objects, which the dynamic loader would otherwise map at every start of
// the runtime. The types of the functions come from FFmpeg's own headers; the sonames from their
// major versions, so that the libraries opened are those the headers describe.
//
//   const audiocapture::FfmpegApi* av = audiocapture::LoadFfmpeg();   // null: not installed
//   if (av) av->av_log_set_level(AV_LOG_QUIET);
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace audiocapture {

// The functions the recorder calls, each with the library that exports it.
#define QEL_FFMPEG_FUNCTIONS(X)                 \
    X(avcodec, avcodec_alloc_context3)          \
    X(avcodec, avcodec_find_encoder_by_name)    \
    X(avcodec, avcodec_free_context)            \
    X(avcodec, avcodec_open2)                   \
    X(avcodec, avcodec_parameters_from_context) \
    X(avcodec, avcodec_receive_packet)          \
    X(avcodec, avcodec_send_frame)              \
    X(avcodec, av_packet_alloc)                 \
    X(avcodec, av_packet_free)                  \
    X(avcodec, av_packet_rescale_ts)            \
    X(avcodec, av_packet_unref)                 \
    X(avformat, avformat_alloc_output_context2) \
    X(avformat, avformat_free_context)          \
    X(avformat, avformat_new_stream)            \
    X(avformat, avformat_write_header)          \
    X(avformat, av_interleaved_write_frame)     \
    X(avformat, av_write_trailer)               \
    X(avformat, avio_alloc_context)             \
    X(avformat, avio_context_free)              \
    X(avformat, avio_flush)                     \
    X(avutil, av_audio_fifo_alloc)              \
    X(avutil, av_audio_fifo_free)               \
    X(avutil, av_audio_fifo_read)               \
    X(avutil, av_audio_fifo_size)               \
    X(avutil, av_audio_fifo_write)              \
    X(avutil, av_channel_layout_copy)           \
    X(avutil, av_channel_layout_default)        \
    X(avutil, av_frame_alloc)                   \
    X(avutil, av_frame_free)                    \
    X(avutil, av_frame_get_buffer)              \
    X(avutil, av_free)                          \
    X(avutil, av_freep)                         \
    X(avutil, av_log_set_level)                 \
    X(avutil, av_malloc)                        \
    X(avutil, av_strdup)                        \
    X(swresample, swr_alloc_set_opts2)          \
    X(swresample, swr_convert)                  \
    X(swresample, swr_free)                     \
    X(swresample, swr_get_out_samples)          \
    X(swresample, swr_init)                     \
    X(swresample, swr_set_matrix)

struct FfmpegApi {
#define QEL_FFMPEG_MEMBER(library, name) decltype(&::name) name;
    QEL_FFMPEG_FUNCTIONS(QEL_FFMPEG_MEMBER)
#undef QEL_FFMPEG_MEMBER
};

// Opens the libraries and looks the functions up, once per process (any thread); null when a
// library or a function is missing, which is logged (syslog) once. The libraries stay loaded.
const FfmpegApi* LoadFfmpeg();

}  // namespace audiocapture

// GStreamer's libraries, opened at the first movie instead of at start: with what they depend on
// they are some 8 shared objects, which the dynamic loader would otherwise map at every start of
// the runtime. The types of the functions come from GStreamer's own headers; the sonames from
// their major version, so that the libraries opened are those the headers describe.
//
//   const movieplayer::GstApi* gst = movieplayer::LoadGStreamer();   // null: not installed
//   if (gst) gst->gst_init_check(nullptr, nullptr, nullptr);
//
// The headers' macros that call into the libraries are not for the callers: they would link the
// libraries again. Among them are the checked casts such as GST_OBJECT() or GST_VIDEO_OVERLAY()
// (they call the types' get_type functions); GST_OBJECT_CAST() and the like do not.
#pragma once

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

namespace movieplayer {

// The functions the movie player calls, each with the library that exports it.
#define QEL_GST_FUNCTIONS(X)                          \
    X(gstreamer, gst_bus_set_flushing)                \
    X(gstreamer, gst_bus_timed_pop)                   \
    X(gstreamer, gst_element_factory_make)            \
    X(gstreamer, gst_element_get_bus)                 \
    X(gstreamer, gst_element_get_state)               \
    X(gstreamer, gst_element_query_duration)          \
    X(gstreamer, gst_element_query_position)          \
    X(gstreamer, gst_element_seek_simple)             \
    X(gstreamer, gst_element_set_state)               \
    X(gstreamer, gst_filename_to_uri)                 \
    X(gstreamer, gst_init_check)                      \
    X(gstreamer, gst_message_unref)                   \
    X(gstreamer, gst_object_ref)                      \
    X(gstreamer, gst_object_ref_sink)                 \
    X(gstreamer, gst_object_unref)                    \
    X(gstreamer, gst_util_get_timestamp)              \
    X(gstvideo, gst_video_overlay_expose)             \
    X(gstvideo, gst_video_overlay_set_window_handle)

struct GstApi {
#define QEL_GST_MEMBER(library, name) decltype(&::name) name;
    QEL_GST_FUNCTIONS(QEL_GST_MEMBER)
#undef QEL_GST_MEMBER
};

// Opens the libraries and looks the functions up, once per process (any thread); null when a
// library or a function is missing, which is logged (syslog) once. The libraries stay loaded.
// GStreamer itself is not initialised here.
const GstApi* LoadGStreamer();

}  // namespace movieplayer

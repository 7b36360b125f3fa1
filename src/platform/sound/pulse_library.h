#pragma once
// libpulse, opened at run time (platform/pulse_output.cpp's sound server connection): the
// functions the stream calls, found when it is first needed rather than linked, so that the
// program starts, and plays through ALSA, on a machine without it.

#include <pulse/pulseaudio.h>

namespace pulse_output {

#define VELKORA_PULSE_FUNCTIONS(F)                                                                               \
    F(pa_threaded_mainloop_new) F(pa_threaded_mainloop_free) F(pa_threaded_mainloop_start)                    \
    F(pa_threaded_mainloop_stop) F(pa_threaded_mainloop_lock) F(pa_threaded_mainloop_unlock)                  \
    F(pa_threaded_mainloop_get_api) F(pa_context_new) F(pa_context_unref) F(pa_context_connect)                \
    F(pa_context_disconnect) F(pa_context_get_state) F(pa_context_set_state_callback) F(pa_stream_new)         \
    F(pa_stream_unref) F(pa_stream_connect_playback) F(pa_stream_disconnect) F(pa_stream_get_state)            \
    F(pa_stream_set_state_callback) F(pa_stream_set_write_callback) F(pa_stream_set_underflow_callback)       \
    F(pa_stream_begin_write) F(pa_stream_write) F(pa_stream_cork) F(pa_stream_set_buffer_attr)               \
    F(pa_stream_get_latency) F(pa_stream_update_timing_info) F(pa_operation_unref) F(pa_operation_get_state)    \
    F(pa_context_get_server_info) F(pa_context_subscribe) F(pa_context_set_subscribe_callback)                \
    F(pa_context_get_sink_input_info_list) F(pa_stream_get_index) F(pa_stream_get_device_index) F(pa_stream_flush) \
    F(pa_stream_get_timing_info) F(pa_stream_get_buffer_attr) F(pa_context_rttime_new) F(pa_context_rttime_restart) \
    F(pa_rtclock_now)

struct Library {
#define VELKORA_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    VELKORA_PULSE_FUNCTIONS(VELKORA_PULSE_MEMBER)
#undef VELKORA_PULSE_MEMBER
};

// Null when libpulse is not on the machine (then there is no server to reach either). A
// function that another library of the process puts in libpulse's place (a measuring tool's
// wrapper, preloaded) is called instead, as it would be were the program linked with libpulse.
const Library *library();

}

// The stream on the sound server. Opened, stood still, let go on and closed on the engine's keeper
// thread (or the loading thread, at the start); everything else runs on the server connection's
// own thread, the mainloop's, with its lock held: the requests for sound, rendered right there,
// the server's word on where it is (stream_timing.h reckons with it), its dropouts and the other
// programs' streams. What the engine asks of it from other threads is told there and read
// without a lock (heldUs(), othersPlaying(), playsThroughSilence()): a note never waits for that
// thread. Its debug lines are formatted and logged by another thread (later_log.h): that thread
// renders.
#include "platform/sound/pulse_output.h"

#include "platform/sound/later_log.h"
#include "platform/sound/pulse_library.h"
#include "platform/sound/stream_rules.h"
#include "platform/sound/stream_timing.h"

#include <QLoggingCategory>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <mutex>
#include <vector>

namespace pulse_output {

namespace {

// What the stream does, for finding out why a key lit out of step (off unless asked for).
Q_LOGGING_CATEGORY(lcStream, "velkora.sound.stream", QtWarningMsg)

constexpr std::uint32_t kServersChoice = std::numeric_limits<std::uint32_t>::max();
using stream_rules::kFrameBytes;
// As FluidSynth's audio threads: real-time, above the playback thread that queues the notes.
constexpr int kRealtimePriority = 60;
// Sound that a gap would be heard in: louder than -60 dBFS. A note's dying tail below that
// hides a gap of a few milliseconds.
constexpr float kHeard = 0.001f;
// A local server answers in milliseconds; one that has not in this long is stopped or gone.
constexpr auto kOpenTimeout = std::chrono::milliseconds(1500);
constexpr auto kOpenPoll = std::chrono::milliseconds(20);
// A sink whose own delay the server has told this long or longer is slow by nature (a pipe or
// a network sink; a sound card's is a few ms): the stream plays on through silence
// (playsThroughSilence). A pipe sink writes only while a stream plays: standing still ran its
// 2.7 s FIFO down, and going on filled it again with silence, the keys after lit up to 0.47 s
// off their sound.
constexpr double kSlowSinkUs = 150000;
// The stream's name, as the server lists it (its media.name): another of ours is known by it.
constexpr const char *kStreamName = "Velkora";
// The requests that every stream of the process has found to follow a stall (stallsFoundSoFar).
std::atomic<int> stallsFound{0};

long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double msNow()
{
    return double(steadyNs()) / 1e6;
}

class PulseOutput : public FluidSynthEngine::AudioOutput {
public:
    PulseOutput(const Library *pa, FluidSynthEngine::RenderPeriod render, double sampleRate, int periodFrames,
                const Stream &settings)
        : pa_(pa), render_(std::move(render)), rate_(sampleRate), frames_(periodFrames), settings_(settings),
          latencyMs_(std::clamp(settings.latencyMs, output_latency::kSmallestMs, output_latency::kLargestMs)),
          left_(size_t(periodFrames)), right_(size_t(periodFrames)),
          stepDown_(settings.stepDown ? *settings.stepDown : ownStepDown_)
    {
    }
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    ~PulseOutput() override
    {
        if (!mainloop_)
            return;
        // Nothing here waits for the server: a stopped one is simply left.
        pa_->pa_threaded_mainloop_lock(mainloop_);
        if (reask_)
            pa_->pa_threaded_mainloop_get_api(mainloop_)->time_free(reask_);
        if (stream_) {
            pa_->pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_->pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_->pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_->pa_stream_disconnect(stream_);
            pa_->pa_stream_unref(stream_);
        }
        if (standing_)
            pa_->pa_operation_unref(standing_);
        if (context_) {
            pa_->pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_->pa_context_disconnect(context_);
            pa_->pa_context_unref(context_);
        }
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        pa_->pa_threaded_mainloop_stop(mainloop_);
        pa_->pa_threaded_mainloop_free(mainloop_);
    }

    // Connects and opens the stream; false when the server does not answer in time or says no.
    bool start()
    {
        mainloop_ = pa_->pa_threaded_mainloop_new();
        if (!mainloop_)
            return false;
        context_ = pa_->pa_context_new(pa_->pa_threaded_mainloop_get_api(mainloop_), "Velkora");
        if (!context_)
            return false;
        pa_->pa_context_set_state_callback(context_, &PulseOutput::onStateChange, this);
        if (pa_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return false;
        if (pa_->pa_threaded_mainloop_start(mainloop_) < 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kOpenTimeout;
        if (!waitUntil(deadline, [this] { return contextState(); }))
            return false;
        // Which server it is: PipeWire's PulseAudio service says so in its name.
        pa_->pa_threaded_mainloop_lock(mainloop_);
        pa_operation *asked = pa_->pa_context_get_server_info(context_, &PulseOutput::onServerInfo, this);
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        if (!asked)
            return false;
        const bool told = waitUntil(deadline, [this, asked] { return answerOf(asked); });
        pa_->pa_operation_unref(asked);
        if (!told)
            return false;
        latencyMs_ = std::max(latencyMs_.load(), stream_rules::smallestMs(pipewire_));

        pa_sample_spec audio{};
        audio.format = PA_SAMPLE_FLOAT32NE;
        audio.channels = stream_rules::kChannels;
        audio.rate = std::uint32_t(rate_);
        // The whole latency is the target: the server splits it between the stream's buffer and
        // the sink's (the stream adjusts the sink's latency), and starts playing once that much
        // has come. How much it asks for at a time is its own choice, but on PipeWire, where
        // that sets the pace.
        const pa_buffer_attr attributes = attributesFor(latencyMs_);
        pa_->pa_threaded_mainloop_lock(mainloop_);
        stream_ = pa_->pa_stream_new(context_, kStreamName, &audio, nullptr);
        bool connected = false;
        if (stream_) {
            pa_->pa_stream_set_state_callback(stream_, &PulseOutput::onStateChange, this);
            pa_->pa_stream_set_write_callback(stream_, &PulseOutput::onWrite, this);
            pa_->pa_stream_set_underflow_callback(stream_, &PulseOutput::onUnderflow, this);
            // The time played may go back when the server's word corrects the reckoning: after
            // a stall, a reckoning made before it ran on as if the server had played on.
            const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                                 | PA_STREAM_NOT_MONOTONIC);
            connected = pa_->pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) >= 0;
        }
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        if (!connected || !waitUntil(deadline, [this] { return streamState(); }))
            return false;
        if (pipewire_) {
            // Whether another program's stream plays on the same sink, told as it changes.
            pa_->pa_threaded_mainloop_lock(mainloop_);
            pa_->pa_context_set_subscribe_callback(context_, &PulseOutput::onServerEvent, this);
            if (pa_operation *op = pa_->pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
                pa_->pa_operation_unref(op);
            listStreams();
            pa_->pa_threaded_mainloop_unlock(mainloop_);
        }
        return true;
    }

    int periodsAhead() const override { return stream_rules::periodsAhead(rate_, latencyMs_, frames_); }

    bool pause() override { return cork(true, {}) != GoOn::Gone; }
    GoOn resume() override
    {
        // What the server held unplayed as the stream stood still is dropped as it goes on
        // (see cork()): how much, it told as the stream stood; a stream that goes on at once
        // waits for that word, and a server that does not give it does not answer going on.
        // That word and the answer to going on are waited for kOpenTimeout in all.
        const auto deadline = std::chrono::steady_clock::now() + kOpenTimeout;
        if (!waitUntil(deadline, [this] { return standingTold(); }))
            return streamState() == Progress::Failed ? GoOn::Gone : GoOn::Unanswered;
        pa_->pa_threaded_mainloop_lock(mainloop_);
        droppedUs_ = double(standingBytes_ / kFrameBytes) / rate_ * 1e6;
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        return cork(false, deadline);
    }
    double droppedUs() const override { return droppedUs_; }
    // Asked by the engine with its lock held, from the window's or the scheduler's thread.
    double heldUs() const override { return heldUs_.load(std::memory_order_acquire); }
    bool othersPlaying() const override { return othersPlaying_; }
    bool playsThroughSilence() const override { return slowSink_; }
    // PipeWire's PulseAudio service takes some 30 ms to set a stream up (its session manager
    // links it into the graph), and going on takes one answer. On PulseAudio a new stream opens
    // in 5 to 13 ms, but its server then fills it with a whole buffer and says where it is only
    // after that: a key after a rest was heard 19 to 20 ms after its press with the stream opened
    // anew, 8 with it going on. A stream standing still costs neither server anything.
    bool slowToOpen() const override { return true; }
    // It tells once a fresh word of the server's says it plays the stream.
    bool tellsWhenHeard() const override { return true; }

private:
    enum class Progress { Waiting, Ready, Failed };

    static Progress progressOf(bool ready, bool failed)
    {
        return ready ? Progress::Ready : failed ? Progress::Failed : Progress::Waiting;
    }
    // With the mainloop's lock taken by the caller.
    Progress contextStateLocked() const
    {
        const pa_context_state_t state = pa_->pa_context_get_state(context_);
        return progressOf(state == PA_CONTEXT_READY, state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED);
    }
    Progress streamStateLocked() const
    {
        if (contextStateLocked() == Progress::Failed)
            return Progress::Failed;
        const pa_stream_state_t state = pa_->pa_stream_get_state(stream_);
        return progressOf(state == PA_STREAM_READY, state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED);
    }
    Progress contextState()
    {
        pa_->pa_threaded_mainloop_lock(mainloop_);
        const Progress p = contextStateLocked();
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        return p;
    }
    Progress streamState()
    {
        pa_->pa_threaded_mainloop_lock(mainloop_);
        const Progress p = streamStateLocked();
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        return p;
    }

    // Whether the server has answered a request (with the mainloop's lock not held).
    Progress answerOf(pa_operation *op)
    {
        pa_->pa_threaded_mainloop_lock(mainloop_);
        const pa_operation_state_t state = pa_->pa_operation_get_state(op);
        Progress p = contextStateLocked() == Progress::Failed ? Progress::Failed : Progress::Waiting;
        if (state != PA_OPERATION_RUNNING)
            p = state == PA_OPERATION_DONE ? Progress::Ready : Progress::Failed;
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        return p;
    }

    // Waits for the state changes that `progress` reads, until it is no longer Waiting, the
    // deadline passes or the program ends; true when Ready.
    template <class F>
    bool waitUntil(std::chrono::steady_clock::time_point deadline, F progress)
    {
        for (;;) {
            const Progress p = progress();
            if (p != Progress::Waiting)
                return p == Progress::Ready;
            if (std::chrono::steady_clock::now() >= deadline || (settings_.cancel && settings_.cancel->load()))
                return false;
            std::unique_lock lock(changeMutex_);
            changed_.wait_for(lock, kOpenPoll, [&] { return changes_ != changesSeen_; });
            changesSeen_ = changes_;
        }
    }
    static void onStateChange(pa_context *, void *data) { static_cast<PulseOutput *>(data)->stateChanged(); }
    static void onStateChange(pa_stream *, void *data) { static_cast<PulseOutput *>(data)->stateChanged(); }
    void stateChanged()
    {
        {
            std::lock_guard lock(changeMutex_);
            ++changes_;
        }
        changed_.notify_all();
    }

    pa_buffer_attr attributesFor(int latencyMs) const
    {
        const stream_rules::Buffer buffer = stream_rules::bufferFor(rate_, latencyMs, pipewire_);
        pa_buffer_attr attributes{};
        attributes.maxlength = kServersChoice;
        attributes.tlength = buffer.targetBytes;
        attributes.prebuf = kServersChoice;
        attributes.minreq = buffer.requestBytes ? buffer.requestBytes : kServersChoice;
        attributes.fragsize = kServersChoice;   // for recording only
        return attributes;
    }

    // Standing still is only asked; going on waits for the server's word until `deadline`, as
    // opening does: a server that has stopped answering would otherwise take every note played
    // meanwhile, and play them all at once when it answers again.
    GoOn cork(bool paused, std::chrono::steady_clock::time_point deadline)
    {
        pa_->pa_threaded_mainloop_lock(mainloop_);
        pa_operation *op = nullptr;
        const bool ready = streamStateLocked() == Progress::Ready;
        if (ready) {
            // What the stream held when it stood still (the end of the silence before it) is
            // dropped as it goes on: else the server plays it before the note that woke it.
            if (!paused) {
                if (pa_operation *flushed = pa_->pa_stream_flush(stream_, nullptr, nullptr))
                    pa_->pa_operation_unref(flushed);
                // The server asks for a whole buffer next, before it has answered: that request
                // is no graph cycle.
                timing_.restarted();
                wentOn_ = true;
                silentSinceOpen_ = false;   // (its first request takes the keys that wait)
            }
            op = pa_->pa_stream_cork(stream_, paused ? 1 : 0, &PulseOutput::onCorked, this);
            // Standing still, how much the server holds unplayed (it answers once it has
            // stopped playing it); what is written after its answer is added to it.
            corked_ = paused;
            if (standing_)
                pa_->pa_operation_unref(std::exchange(standing_, nullptr));
            standingBytes_ = 0;
            standingAnswered_ = false;
            tellHeldLocked();
            if (paused)
                standing_ = pa_->pa_stream_update_timing_info(stream_, &PulseOutput::onStanding, this);
            // The time corked is no stall of the server's.
            startedNs_ = steadyNs();
            pace_.restart(startedNs_);
        }
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        if (!ready || !op)
            return GoOn::Gone;
        bool answered = true;
        if (!paused) {
            answered = waitUntil(deadline, [this, op] { return answerOf(op); });
            if (answered) {
                // Going on counts from the server's word, not from the asking; the server's
                // reckoning of where it is in the stream is asked anew.
                pa_->pa_threaded_mainloop_lock(mainloop_);
                startedNs_ = steadyNs();
                pace_.restart(startedNs_);
                timing_.stale();
                pa_->pa_threaded_mainloop_unlock(mainloop_);
            }
        }
        pa_->pa_operation_unref(op);
        if (answered)
            return GoOn::Playing;
        return streamState() == Progress::Failed ? GoOn::Gone : GoOn::Unanswered;
    }
    static void onCorked(pa_stream *, int, void *data) { static_cast<PulseOutput *>(data)->stateChanged(); }
    static void onStanding(pa_stream *, int success, void *data)
    {
        auto *self = static_cast<PulseOutput *>(data);
        const pa_timing_info *timing = success ? self->pa_->pa_stream_get_timing_info(self->stream_) : nullptr;
        if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt && timing->write_index > timing->read_index)
            self->standingBytes_ += timing->write_index - timing->read_index;
        self->standingAnswered_ = true;
        self->tellHeldLocked();
        self->stateChanged();
    }
    // Whether the server has told how much it held as the stream stood still (or was not asked).
    Progress standingTold()
    {
        pa_->pa_threaded_mainloop_lock(mainloop_);
        pa_operation *asked = standing_;
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        if (!asked)
            return Progress::Ready;
        return answerOf(asked) == Progress::Waiting ? Progress::Waiting : Progress::Ready;
    }

    // ---- On the mainloop's thread, with its lock held

    static void onServerInfo(pa_context *, const pa_server_info *info, void *data)
    {
        auto *self = static_cast<PulseOutput *>(data);
        self->pipewire_ = info && info->server_name && std::strstr(info->server_name, "PipeWire");
        self->stateChanged();
    }

    static void onServerEvent(pa_context *, pa_subscription_event_type_t, uint32_t, void *data)
    {
        static_cast<PulseOutput *>(data)->listStreams();
    }
    void listStreams()
    {
        if (pa_operation *op = pa_->pa_context_get_sink_input_info_list(context_, &PulseOutput::onStreamListed, this))
            pa_->pa_operation_unref(op);
    }
    static void onStreamListed(pa_context *, const pa_sink_input_info *info, int last, void *data)
    {
        auto *self = static_cast<PulseOutput *>(data);
        if (!last) {
            // Another of our streams (another instance of the program) does not count: it asks
            // the same pace, so that its going on and standing still changes the graph's pace
            // for no one, and two that each played on for the other would never stand still.
            if (info && info->index != self->pa_->pa_stream_get_index(self->stream_)
                && info->sink == self->pa_->pa_stream_get_device_index(self->stream_) && !info->corked
                && !(info->name && std::strcmp(info->name, kStreamName) == 0))
                self->othersCounted_ = true;
            return;
        }
        const bool playing = std::exchange(self->othersCounted_, false);
        if (playing == self->othersPlaying_)
            return;
        self->othersPlaying_ = playing;
        if (!playing && self->settings_.othersStopped)
            self->settings_.othersStopped();
    }

    static void onWrite(pa_stream *, size_t bytes, void *data) { static_cast<PulseOutput *>(data)->write(bytes); }
    static void onUnderflow(pa_stream *, void *data) { static_cast<PulseOutput *>(data)->ranDry(); }

    void write(size_t bytes)
    {
        if (!realtime_) {
            realtime_ = true;
            sched_param param{};
            param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_FIFO));
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);   // where refused, normal priority
            runDelay_.openHere();
            lastRunDelayNs_ = runDelay_.ns();
        }
        const long long now = steadyNs();
        // How long the thread waited to run since it last answered (it sleeps between requests,
        // so that is the wait of this request, as a rule); -1: not known.
        const long long runDelay = runDelay_.ns();
        const long long waited = runDelay >= 0 && lastRunDelayNs_ >= 0 ? runDelay - lastRunDelayNs_ : -1;
        // A request that comes much later than the sound it asks for, and than they came before:
        // the server, or this thread, stood still, and the reckoning of where the server is in
        // the stream ran on meanwhile. (The server asks for no less than the stream asked it to.)
        const pa_buffer_attr *attributes = pa_->pa_stream_get_buffer_attr(stream_);
        const size_t askedBytes = std::max(bytes, attributes ? size_t(attributes->minreq) : size_t(0));
        const bool stall = pace_.request(now, (long long)(double(askedBytes / kFrameBytes) / rate_ * 1e9));
        if (stall) {
            timing_.stale();
            stallsFound.fetch_add(1, std::memory_order_relaxed);
            later_log::debug(lcStream(), "%.1f ms a stall: %zu bytes asked", msNow(), bytes);
            if (settings_.stalled)
                settings_.stalled();
        }
        // Going on, a key waiting for it is heard after the sink's own latency, as the server last
        // told it: the stream dropped what it held, and the server plays the refill as it comes.
        // Its fresh word, which may still count the time the stream stood still, is awaited for
        // the pass's time line and corrects this once it holds.
        if (std::exchange(wentOn_, false) && timing_.wordAwaited() && sinkUs_ >= 0 && settings_.goingOn)
            settings_.goingOn(sinkUs_ + (pipewire_ ? double(timing_.cycleFrames()) / rate_ * 1e6 : 0.0));
        // What the server asks for each time it has played some is its graph's cycle on PipeWire;
        // the first request after the stream opened or went on fills the whole buffer.
        timing_.requested(int(bytes / kFrameBytes));
        size_t frames = bytes / kFrameBytes;
        size_t written = 0;
        bool stepDue = false;
        while (frames > 0) {
            void *buffer = nullptr;
            size_t room = frames * kFrameBytes;
            if (pa_->pa_stream_begin_write(stream_, &buffer, &room) < 0 || !buffer || room < kFrameBytes)
                return;
            const size_t chunk = std::min(frames, room / kFrameBytes);
            auto *out = static_cast<float *>(buffer);
            for (size_t done = 0; done < chunk;) {
                const int n = int(std::min(chunk - done, size_t(frames_)));
                render_(left_.data(), right_.data(), n);
                float loudest = 0;
                for (int i = 0; i < n; ++i) {
                    out[(done + size_t(i)) * 2] = left_[size_t(i)];
                    out[(done + size_t(i)) * 2 + 1] = right_[size_t(i)];
                    loudest = std::max({loudest, std::fabs(left_[size_t(i)]), std::fabs(right_[size_t(i)])});
                }
                if (loudest >= kHeard) {
                    lastHeardNs_ = now;
                    silentSinceOpen_ = false;
                }
                stepDue = stepDown_.played((long long)(n / rate_ * 1e9), loudest >= kHeard) || stepDue;
                done += size_t(n);
            }
            if (pa_->pa_stream_write(stream_, buffer, chunk * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            frames -= chunk;
            written += chunk;
            if (corked_ && standingAnswered_) {   // (until then, the answer counts it)
                standingBytes_ += std::int64_t(chunk * kFrameBytes);
                tellHeldLocked();
            }
        }
        // Where it stands is asked of the server now and then, and at once after a stall; until
        // a fresh answer comes, what was written is not told (the time heard is worked out
        // from the frames written then).
        if (timing_.askNow(now))
            askWord(now);
        timing_.wrote((long long)written, rate_);
        if (written > 0 && !timing_.awaiting())
            tellWritten();
        // How long the request took to answer: its wait for the thread, and the writing.
        const long long answeredNs = steadyNs();
        lastRunDelayNs_ = runDelay_.ns();
        // (The answer after a stall refills all the server played meanwhile at once: its time says
        // nothing of how promptly the requests are answered.)
        if (!stall)
            answers_.answered(answeredNs, waited >= 0 ? waited + (answeredNs - now) : stream_rules::kAnswerUnknownNs);
        if (stepDue)
            stepDown();
    }

    // Asks the server where it is in the stream; while a fresh word is still to come, asks again
    // on a short timer too (stream_timing::kReaskNs).
    void askWord(long long nowNs)
    {
        pa_operation *op = pa_->pa_stream_update_timing_info(stream_, &PulseOutput::onTiming, this);
        timing_.asked(nowNs, op != nullptr);
        if (op)
            pa_->pa_operation_unref(op);
        if (timing_.wordAwaited())
            armReask();
    }
    void armReask()
    {
        const pa_usec_t at = pa_->pa_rtclock_now() + pa_usec_t(stream_timing::kReaskNs / 1000);
        if (reask_)
            pa_->pa_context_rttime_restart(context_, reask_, at);
        else
            reask_ = pa_->pa_context_rttime_new(context_, at, &PulseOutput::onReask, this);
    }
    static void onReask(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data)
    {
        auto *self = static_cast<PulseOutput *>(data);
        // Standing still, nothing is awaited; it asks anew as it goes on. A stream gone asks nothing.
        if (self->corked_ || !self->timing_.wordAwaited() || self->streamStateLocked() != Progress::Ready)
            return;
        if (self->timing_.askOnTimer()) {
            later_log::debug(lcStream(), "%.1f ms the server's word asked again", msNow());
            self->askWord(steadyNs());
        } else {
            self->armReask();   // the question is under way: its answer may not hold
        }
    }

    static void onTiming(pa_stream *, int success, void *data)
    {
        auto *self = static_cast<PulseOutput *>(data);
        if (lcStream().isDebugEnabled() && success) {
            if (const pa_timing_info *t = self->pa_->pa_stream_get_timing_info(self->stream_))
                later_log::debug(lcStream(), "%.1f ms the server's word: %lld frames held, the sink %.1f ms, a cycle of %d frames%s",
                        msNow(), (long long)((t->write_index - t->read_index) / std::int64_t(kFrameBytes)),
                        double(t->sink_usec) / 1000.0, self->timing_.cycleFrames(), t->playing ? "" : ", not playing");
        }
        if (!success)
            return;
        const pa_timing_info *timing = self->pa_->pa_stream_get_timing_info(self->stream_);
        if (!self->timing_.wordCame(steadyNs())) {
            // The usual word, while the reckoning holds: the sink's latency it tells is kept for
            // the next going on.
            if (timing && timing->playing)
                self->keepSinkUs(double(timing->sink_usec));
            return;
        }
        // A fresh word, awaited: told only once it holds (stream_timing.h).
        double heardInUs = 0;
        const bool reckoned = self->heardIn(&heardInUs);
        const bool playing = !timing || timing->playing;
        const bool cycleKnown = !self->pipewire_ || self->timing_.cycleKnown();
        const double ownUs = self->ownReckoningUs(timing);
        later_log::debug(lcStream(), "%.1f ms the server's fresh word: %s%s%.1f ms to go (its own figures: %.1f ms)", msNow(),
                         playing ? "" : "not playing, ", cycleKnown ? "" : "no cycle yet, ", heardInUs / 1000.0,
                         ownUs / 1000.0);
        if (!reckoned
            || !stream_timing::freshWordHolds(playing, heardInUs, self->timing_.writtenUs(), cycleKnown, ownUs)) {
            self->timing_.stale();
            return;
        }
        if (std::exchange(self->silentSinceOpen_, false) && timing && self->settings_.pressWaits
            && self->settings_.pressWaits() && self->dropSilenceForPress(double(timing->sink_usec)))
            return;
        self->timing_.told();
        if (timing)
            self->keepSinkUs(double(timing->sink_usec));
        self->tellWritten();
    }

    // A new stream's first word holds while a press waits for it, and all the stream has written
    // is the silence of its first request, a whole buffer: the press would start behind it, and be
    // heard that much later. What the server holds is dropped, as going on does; the server asks
    // for a whole buffer again at once, and the press starts it, heard after the sink's own latency
    // as this word told it. The word after the refill is awaited as after going on (a stale one is
    // refused), and tells the pass's time line. False where the server could not be asked (the
    // word is told as any other).
    bool dropSilenceForPress(double sinkUs)
    {
        pa_operation *flushed = pa_->pa_stream_flush(stream_, nullptr, nullptr);
        if (!flushed)
            return false;
        pa_->pa_operation_unref(flushed);
        timing_.restarted();
        keepSinkUs(sinkUs);
        wentOn_ = true;
        // The refill's request is no stall.
        startedNs_ = steadyNs();
        pace_.restart(startedNs_);
        later_log::debug(lcStream(), "%.1f ms a press waits: the silence held dropped, the press starts the refill "
                         "(the sink %.1f ms)", msNow(), sinkUs / 1000.0);
        return true;
    }

    // The sink's own latency, as a word that holds told it.
    void keepSinkUs(double us)
    {
        sinkUs_ = us;
        if (us >= kSlowSinkUs && !slowSink_.exchange(true))
            later_log::debug(lcStream(), "%.1f ms the sink is slow by nature (%.1f ms): the stream plays on through silence",
                             msNow(), us / 1000.0);
    }

    // What the server's last word makes the time until the last frame written is heard by its own
    // figures (stream_timing::ownReckoningUs()); -1 when it told none.
    double ownReckoningUs(const pa_timing_info *timing) const
    {
        if (!timing)
            return -1;
        stream_timing::Word word;
        // Indexes the server has not told since they were changed count as all that was written.
        word.heldFrames = timing->write_index_corrupt || timing->read_index_corrupt
            ? std::numeric_limits<long long>::max() / 2
            : (timing->write_index - timing->read_index) / std::int64_t(kFrameBytes);
        word.sinkUs = double(timing->sink_usec);
        return stream_timing::ownReckoningUs(word, timing_.sentUs(), pipewire_ ? timing_.cycleFrames() : 0, rate_);
    }

    // When the last frame written will be heard, as the server's reckoning has it now.
    void tellWritten()
    {
        double heardInUs = 0;
        if (settings_.written && heardIn(&heardInUs))
            settings_.written(heardInUs);
    }
    // How long until the last frame written is heard; false when nobody can tell yet.
    bool heardIn(double *us)
    {
        // By the server's last word alone, with what was written since (the server's write
        // index counts it): on PipeWire always (stream_timing.h says why), on PulseAudio where
        // the library's own reckoning has not yet found the sink's latency.
        const pa_timing_info *timing = pa_->pa_stream_get_timing_info(stream_);
        double wordUs = -1;
        if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt && timing_.lastWordNs() > 0) {
            stream_timing::Word word;
            word.heldFrames = (timing->write_index - timing->read_index) / std::int64_t(kFrameBytes);
            word.sinkUs = double(timing->sink_usec);
            word.playing = timing->playing;
            word.atNs = timing_.lastWordNs();
            wordUs = stream_timing::heardInUs(word, pipewire_ ? timing_.cycleFrames() : 0, rate_, steadyNs());
            if (pipewire_) {
                *us = wordUs;
                return true;
            }
        }
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_->pa_stream_get_latency(stream_, &latency, &negative) != 0)
            return false;
        *us = stream_timing::reckonedUs(negative ? -double(latency) : double(latency), wordUs);
        return true;
    }

    void ranDry()
    {
        timing_.stale();   // it did not play on as reckoned
        stream_rules::DryFacts facts;
        facts.nowNs = steadyNs();
        facts.lastHeardNs = lastHeardNs_;
        facts.startedNs = startedNs_;
        facts.lastRequestNs = pace_.lastRequestNs();
        facts.lastRaiseNs = lastRaiseNs_;
        facts.stallEndNs = pace_.lastStallEndNs();
        facts.stallNs = pace_.lastStallNs();
        facts.longestAnswerNs = answers_.longestNs(facts.nowNs);
        facts.latencyMs = latencyMs_;
        const stream_rules::Dropout dropout = stream_rules::judgeDropout(facts);
        later_log::debug(lcStream(), "%.1f ms ran dry (%s; the requests answered within %.2f ms)", msNow(),
                dropout == stream_rules::Dropout::NotCounted ? "not counted"
                : dropout == stream_rules::Dropout::Raise    ? "raise"
                                                             : "counted",
                double(facts.longestAnswerNs) / 1e6);
        if (dropout == stream_rules::Dropout::NotCounted)
            return;
        stepDown_.droppedOut();
        if (dropout != stream_rules::Dropout::Raise)
            return;
        const int raised = stream_rules::raisedMs(latencyMs_, pipewire_);
        if (raised <= latencyMs_)
            return;
        lastRaiseNs_ = facts.nowNs;
        change(raised);
    }

    // After minutes of sound without a dropout: a step less, where there is one.
    void stepDown()
    {
        const int lowered = stream_rules::loweredMs(latencyMs_, pipewire_);
        if (lowered >= latencyMs_)
            return;
        stepDown_.steppedDown();
        change(lowered);
    }

    // The stream keeps `ms` ahead from now on: asked of the server in place, and told.
    void change(int ms)
    {
        later_log::debug(lcStream(), "%.1f ms %d ms ahead asked", msNow(), ms);
        latencyMs_ = ms;
        const pa_buffer_attr attributes = attributesFor(ms);
        if (pa_operation *op = pa_->pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr))
            pa_->pa_operation_unref(op);
        if (settings_.changed)
            settings_.changed(ms);
    }

    const Library *pa_;
    FluidSynthEngine::RenderPeriod render_;
    const double rate_;
    const int frames_;
    const Stream settings_;
    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;

    // The opener's wait for the server's answers.
    std::mutex changeMutex_;
    std::condition_variable changed_;
    unsigned changes_ = 0;
    unsigned changesSeen_ = 0;

    std::atomic<int> latencyMs_;   // written on the mainloop's thread only
    // The mainloop thread's (read elsewhere only under its lock).
    std::vector<float> left_, right_;
    bool realtime_ = false;
    long long startedNs_ = steadyNs();   // opened, or last went on
    stream_rules::RequestPace pace_{startedNs_};   // the server's requests, and its stalls
    long long lastHeardNs_ = 0;
    long long lastRaiseNs_ = 0;
    stream_rules::AnswerTimes answers_;   // how long the server's requests took to answer
    stream_timing::RunDelay runDelay_;    // the thread's account of its waits to run
    long long lastRunDelayNs_ = -1;       // as it read after the last answer
    // The sound played since the last dropout: the caller's (settings_.stepDown), or our own.
    stream_rules::StepDown ownStepDown_;
    stream_rules::StepDown &stepDown_;
    stream_timing::Asking timing_;   // the server's word on where it is in the stream
    pa_time_event *reask_ = nullptr;  // asks it again while a fresh word is still to come
    bool corked_ = false;            // asked to stand still
    pa_operation *standing_ = nullptr;   // how much the server holds as it stands, asked
    std::int64_t standingBytes_ = 0;     // and its answer, with what was written since
    bool standingAnswered_ = false;
    std::atomic<double> heldUs_{0};      // what going on would drop, as far as the server has told it
    // With the mainloop's lock held, as the two above change: heldUs() reads it.
    void tellHeldLocked()
    {
        heldUs_.store(standingAnswered_ ? double(standingBytes_ / std::int64_t(kFrameBytes)) / rate_ * 1e6 : 0.0,
                      std::memory_order_release);
    }
    double droppedUs_ = 0;           // what the last going on dropped unplayed
    bool wentOn_ = false;            // went on: its first request is still to come
    bool silentSinceOpen_ = true;    // opened, and its first word still to hold: all written is silence
    double sinkUs_ = -1;             // the sink's own latency, as the last word that held told it
    bool pipewire_ = false;          // the server is PipeWire's (written before the stream opens)
    bool othersCounted_ = false;     // a listing of the streams under way has found one playing
    std::atomic<bool> othersPlaying_{false};
    std::atomic<bool> slowSink_{false};    // a word has told the sink's own latency at kSlowSinkUs or more
};

}

int stallsFoundSoFar()
{
    return stallsFound.load(std::memory_order_relaxed);
}

std::unique_ptr<FluidSynthEngine::AudioOutput> open(const FluidSynthEngine::RenderPeriod &render, double sampleRate,
                                                    int periodFrames, const Stream &stream)
{
    const Library *pa = library();
    if (!pa || periodFrames <= 0)
        return nullptr;
    auto output = std::make_unique<PulseOutput>(pa, render, sampleRate, periodFrames, stream);
    if (!output->start())
        return nullptr;   // stops its thread and leaves the server, without waiting for it
    return output;
}

}

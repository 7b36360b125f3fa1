// The sound servers: the private PulseAudio, or a private PipeWire with its PulseAudio protocol
// server (pipewire-pulse) and its session manager (WirePlumber); and what the bench asks them.
#pragma once

#include <pulse/pulseaudio.h>

#include "process.h"

#include <sys/types.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace desktop {

// PulseAudio's description of a stream's samples: format, rate and channels.
using AudioFormat = pa_sample_spec;

// The sample format, rate and channels of one of the server's sources.
bool sourceFormat(const std::string &server, const char *source, AudioFormat &audio);

// The server's playback streams now: how many (-1 when it cannot tell), and the latencies of the
// last one listed: what its buffer holds ahead, and the sink's own latency.
struct Streams {
    int count = -1;
    double bufferMs = NAN, sinkMs = NAN;
};

Streams playbackStreams(const std::string &server);

// Makes `sink` the server's default sink, where streams that name none go.
bool setDefaultSink(const std::string &server, const char *sink);

// Watches the server's playback streams from a connection of its own: lists them every 20 ms
// and notes each change of a stream (it came, was corked, went on, went) with the times of the
// list that first showed it and of the list before (the change lies between the two).
class StreamWatcher {
public:
    enum State { Gone, Corked, Playing };
    struct Change {
        long long sinceNs = 0, atNs = 0;
        uint32_t index = 0;
        std::string who;   // "velkora" (the stream named Velkora), else the process's binary
        State from = Gone, to = Gone;
    };

    explicit StreamWatcher(const std::string &server) : thread_([this, server] { run(server); }) {}
    ~StreamWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    StreamWatcher(const StreamWatcher &) = delete;
    StreamWatcher &operator=(const StreamWatcher &) = delete;

    std::vector<Change> changes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }
    // Whether the lists came (false: not connected, or the connection failed).
    bool listed() const { return lists_ > 0; }

    // The state of `who`'s stream as the last list before `ns` showed it.
    static State stateAt(const std::vector<Change> &changes, const std::string &who, long long ns)
    {
        State state = Gone;
        for (const Change &c : changes)
            if (c.who == who && c.atNs <= ns)
                state = c.to;
        return state;
    }

private:
    struct Seen {
        std::string who;
        State state = Gone;
    };
    using Listing = std::vector<std::pair<uint32_t, Seen>>;

    static void onInput(pa_context *, const pa_sink_input_info *info, int, void *data)
    {
        if (!info)
            return;
        Seen seen;
        const char *binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        seen.who = info->name && std::strcmp(info->name, "Velkora") == 0 ? "velkora" : binary ? binary : "?";
        seen.state = info->corked ? Corked : Playing;
        static_cast<Listing *>(data)->emplace_back(info->index, seen);
    }

    void run(const std::string &server)
    {
        pa_mainloop *loop = pa_mainloop_new();
        pa_context *context = loop ? pa_context_new(pa_mainloop_get_api(loop), "bench_desktop") : nullptr;
        if (context && pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            Listing before, listing;
            pa_operation *operation = nullptr;
            long long askedNs = 0, previousNs = 0;
            while (!stop_) {
                pa_mainloop_iterate(loop, 0, nullptr);
                const pa_context_state_t state = pa_context_get_state(context);
                if (!PA_CONTEXT_IS_GOOD(state))
                    break;
                if (state == PA_CONTEXT_READY && !operation && nowNs() >= askedNs + 20000000LL) {
                    listing.clear();
                    previousNs = askedNs;
                    askedNs = nowNs();
                    operation = pa_context_get_sink_input_info_list(context, &StreamWatcher::onInput, &listing);
                }
                if (operation && pa_operation_get_state(operation) != PA_OPERATION_RUNNING) {
                    pa_operation_unref(operation);
                    operation = nullptr;
                    compare(before, listing, previousNs ? previousNs : askedNs, askedNs);
                    before = listing;
                    ++lists_;
                }
                sleepMs(2);
            }
            if (operation)
                pa_operation_unref(operation);
            pa_context_disconnect(context);
        }
        if (context)
            pa_context_unref(context);
        if (loop)
            pa_mainloop_free(loop);
    }

    void compare(const Listing &before, const Listing &now, long long sinceNs, long long atNs)
    {
        auto find = [](const Listing &l, uint32_t index) -> const Seen * {
            for (const auto &[i, seen] : l)
                if (i == index)
                    return &seen;
            return nullptr;
        };
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[index, seen] : now) {
            const Seen *was = find(before, index);
            if (!was || was->state != seen.state)
                changes_.push_back({sinceNs, atNs, index, seen.who, was ? was->state : Gone, seen.state});
        }
        for (const auto &[index, seen] : before)
            if (!find(now, index))
                changes_.push_back({sinceNs, atNs, index, seen.who, seen.state, Gone});
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> lists_{0};
    std::mutex mutex_;
    std::vector<Change> changes_;
    std::thread thread_;
};

struct SoundServer {
    std::string name;                // "PulseAudio", "PipeWire"
    std::string prefix;              // of its summary keys: "" or "pw_"
    std::string server;              // the PulseAudio protocol's address, for libpulse
    std::vector<std::string> toolEnv;   // the environment of the server's own tools (pw-cli, ...)
    std::vector<pid_t> pids;         // the server's processes, its main one first
    bool pipewire = false;
    std::string dir;                 // its private folder (PipeWire: where pw-profiler writes)
    long benchNode = -1;             // PipeWire: the "bench" sink's node, the driver of its graph
};

// The server's two null sinks, 32-bit float stereo at 48 kHz: "bench", the default, where the
// programs play, and "sine", where the bench's own sine plays.
constexpr const char *kSinks[] = {"bench", "sine"};

// Starts the private PulseAudio with the two null sinks (see servers.cpp), its output into
// `logs`/`logName`; its pid (-1 when it could not be spawned). Its socket is in the environment's
// XDG_RUNTIME_DIR: another folder there starts another server beside the bench's own.
pid_t startPulseAudio(const std::vector<std::string> &env, const std::string &logs,
                      const std::string &logName = "pulseaudio.log");

// Starts PipeWire 0.3, WirePlumber and pipewire-pulse in a folder of their own under `root`
// (their own HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME; no session bus), and makes the two null
// sinks. An empty server (no pids) when one of them is not installed or did not come up.
SoundServer startPipeWire(const std::string &root, const std::vector<std::string> &baseEnv, const std::string &logs);

// The id of a node of the PipeWire graph by its node.name, as `pw-cli ls Node` lists it; -1
// when it is not listed.
long nodeId(const SoundServer &pw, const std::string &name);

// The PipeWire graph's quantum (frames per cycle, at its 48 kHz) over the next `ms` (see
// servers.cpp); 0 when the graph is idle, NAN when pw-profiler did not follow `driver`.
double graphQuantum(const SoundServer &pw, double ms, long driver = -1);

// The quantum the PipeWire graph runs at when no stream asks for a smaller one: its settings'
// clock.quantum, as pw-metadata reports it. NAN when it does not say.
double defaultQuantum(const SoundServer &pw);

} // namespace desktop

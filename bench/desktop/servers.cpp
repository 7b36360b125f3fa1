#include "servers.h"

#include "../../tests/support/private_pipewire.h"
#include "process.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace desktop {

namespace {

// ---- The sound server, asked about its state


// Runs one introspection request on a short-lived connection to `server`; `start` issues it on
// the ready context and returns its operation, whose callback sets `done`.
template <typename Start>
bool askServer(const std::string &server, bool &done, Start start)
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = loop ? pa_context_new(pa_mainloop_get_api(loop), "bench_desktop") : nullptr;
    bool ok = false;
    if (context && pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_operation *operation = nullptr;
        for (const double until = nowMs() + 5000; nowMs() < until && !done;) {
            pa_mainloop_iterate(loop, 0, nullptr);
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !operation && !(operation = start(context)))
                break;
            if (!done)
                sleepMs(1);
        }
        ok = done;
        if (operation)
            pa_operation_unref(operation);
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    if (loop)
        pa_mainloop_free(loop);
    return ok;
}

} // namespace

// The sample format, rate and channels of one of the server's sources.
bool sourceFormat(const std::string &server, const char *source, AudioFormat &audio)
{
    struct Answer {
        bool done = false, found = false;
        AudioFormat audio{};
    } answer;
    const bool asked = askServer(server, answer.done, [&](pa_context *c) {
        return pa_context_get_source_info_by_name(
            c, source,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *a = static_cast<Answer *>(data);
                if (info) {
                    a->audio = info->sample_spec;
                    a->found = true;
                }
                if (eol)
                    a->done = true;
            },
            &answer);
    });
    if (asked && answer.found)
        audio = answer.audio;
    return asked && answer.found;
}

Streams playbackStreams(const std::string &server)
{
    struct Answer {
        bool done = false;
        Streams streams{0};
    } answer;
    const bool asked = askServer(server, answer.done, [&](pa_context *c) {
        return pa_context_get_sink_input_info_list(
            c,
            [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
                auto *a = static_cast<Answer *>(data);
                // The bench's own sine (paplay) is not counted.
                const char *binary =
                    info ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr;
                if (info && !(binary && std::strcmp(binary, "paplay") == 0)) {
                    ++a->streams.count;
                    a->streams.bufferMs = double(info->buffer_usec) / 1000;
                    a->streams.sinkMs = double(info->sink_usec) / 1000;
                }
                if (eol)
                    a->done = true;
            },
            &answer);
    });
    return asked ? answer.streams : Streams{};
}

// Makes `sink` the server's default sink, where streams that name none go.
bool setDefaultSink(const std::string &server, const char *sink)
{
    struct Answer {
        bool done = false, ok = false;
    } answer;
    const bool asked = askServer(server, answer.done, [&](pa_context *c) {
        return pa_context_set_default_sink(
            c, sink,
            [](pa_context *, int success, void *data) {
                auto *a = static_cast<Answer *>(data);
                a->ok = success;
                a->done = true;
            },
            &answer);
    });
    return asked && answer.ok;
}

// Starts PipeWire 0.3, WirePlumber and pipewire-pulse in a folder of their own under `root`
// (their own HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME; no session bus), and makes the two null
// sinks. An empty server (no pids) when one of them is not installed or did not come up.
SoundServer startPipeWire(const std::string &root, const std::vector<std::string> &baseEnv, const std::string &logs)
{
    SoundServer pw;
    pw.name = "PipeWire";
    pw.prefix = "pw_";
    pw.pipewire = true;
    for (const char *tool : {"pipewire", "wireplumber", "pipewire-pulse", "pw-cli", "pw-profiler", "pw-metadata"}) {
        if (findOnPath(tool).empty()) {
            std::fprintf(stderr, "# %s is not installed (scripts/install-deps.sh bench): no PipeWire figures\n", tool);
            return pw;
        }
    }
    pw.dir = root + "/pipewire";
    const std::string runtime = pw.dir + "/run", home = pw.dir + "/home", config = pw.dir + "/config";
    for (const auto &d : {pw.dir, runtime, home, config, config + "/wireplumber", config + "/wireplumber/main.lua.d"})
        mkdir(d.c_str(), 0700);
    // WirePlumber without what needs a session bus (private_pipewire.h); the sinks are made below.
    std::ofstream(config + "/wireplumber/wireplumber.conf") << private_pipewire::kWirePlumberConf;
    std::ofstream(config + "/wireplumber/main.lua.d/51-private.lua") << private_pipewire::kWirePlumberLua;
    pw.toolEnv = baseEnv;
    for (const std::string &pair : {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + config,
                                    std::string("PIPEWIRE_LOG_SYSTEMD=false")})
        pw.toolEnv = withVariable(pw.toolEnv, pair);
    pw.pids.push_back(spawn({"pipewire"}, pw.toolEnv, logs + "/pipewire.log"));
    if (waitFor(runtime + "/pipewire-0", 10000)) {
        pw.pids.push_back(spawn({"wireplumber"}, pw.toolEnv, logs + "/wireplumber.log"));
        pw.pids.push_back(spawn({"pipewire-pulse"}, pw.toolEnv, logs + "/pipewire-pulse.log"));
    }
    const std::string socket = runtime + "/pulse/native";
    pw.server = "unix:" + socket;
    bool up = waitFor(socket, 10000);
    for (const char *sink : kSinks) {
        up = up
            && runToEnd({"pw-cli", "create-node", "adapter",
                         std::string("{ factory.name=support.null-audio-sink node.name=") + sink
                             + private_pipewire::kNullSinkProperties},
                        pw.toolEnv, logs + "/pw-cli.log")
                == 0;
    }
    // The sinks are there once pipewire-pulse lists their monitors; WirePlumber, once running,
    // keeps the default that is set.
    AudioFormat audio{};
    for (const double until = nowMs() + 10000; up && nowMs() < until && !sourceFormat(pw.server, "sine.monitor", audio);)
        sleepMs(50);
    up = up && std::all_of(pw.pids.begin(), pw.pids.end(), alive) && pw.pids.size() == 3
        && setDefaultSink(pw.server, kSinks[0]);
    if (!up) {
        std::fprintf(stderr, "# PipeWire did not come up (logs in %s): no PipeWire figures\n", logs.c_str());
        for (pid_t pid : pw.pids)
            stop(pid);
        pw.pids.clear();
    }
    return pw;
}

// The id of a node of the PipeWire graph by its node.name, as `pw-cli ls Node` lists it; -1
// when it is not listed.
long nodeId(const SoundServer &pw, const std::string &name)
{
    const std::string out = pw.dir + "/nodes.txt";
    std::remove(out.c_str());
    runToEnd({"pw-cli", "ls", "Node"}, pw.toolEnv, out);
    std::ifstream in(out);
    long id = -1;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("id ");
        if (at != std::string::npos && line.find_first_not_of(" \t") == at && line.find("type ") != std::string::npos)
            id = std::atol(line.c_str() + at + 3);
        else if (line.find("node.name = \"" + name + "\"") != std::string::npos)
            return id;
    }
    return -1;
}

// The PipeWire graph's quantum (frames per cycle, at its 48 kHz) over the next `ms`: pw-profiler
// reports each cycle of the driving sink with its period in microseconds (the fourth column);
// the median of the cycles. 0 when no cycle ran (nothing plays: the graph is idle). pw-profiler
// follows the first driver it hears of ("logging driver N" on its output); while the "sine"
// sink has a reader it cycles too, so a run that followed another driver than `driver` (the
// "bench" sink's node) is made again, up to five times. NAN when none followed it.
double graphQuantum(const SoundServer &pw, double ms, long driver)
{
    const std::string out = pw.dir + "/profiler.log", said = pw.dir + "/pw-profiler.out";
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::remove(out.c_str());
        std::remove(said.c_str());
        // It writes its plotting scripts into the folder it runs in: the server's own.
        const pid_t pid = spawn({"sh", "-c", "cd \"$0\" && exec pw-profiler -o \"$1\"", pw.dir, out}, pw.toolEnv,
                                said);
        sleepMs(ms);
        stop(pid);
        long followed = -1;
        std::ifstream saidIn(said);
        for (std::string line; std::getline(saidIn, line);) {
            const auto at = line.find("logging driver ");
            if (at != std::string::npos)
                followed = std::atol(line.c_str() + at + std::strlen("logging driver "));
        }
        std::ifstream in(out);
        std::vector<double> quanta;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            double f[4] = {};
            if (fields >> f[0] >> f[1] >> f[2] >> f[3])
                quanta.push_back(std::round(f[3] * 48000.0 / 1e6));
        }
        if (quanta.empty())
            return 0;
        if (driver < 0 || followed == driver)
            return median(quanta);
        std::fprintf(stderr, "# pw-profiler followed driver %ld, not the bench sink (%ld): again\n", followed, driver);
    }
    return NAN;
}

// The quantum the PipeWire graph runs at when no stream asks for a smaller one: its settings'
// clock.quantum, as pw-metadata reports it. NAN when it does not say.
double defaultQuantum(const SoundServer &pw)
{
    const std::string out = pw.dir + "/settings.txt";
    runToEnd({"pw-metadata", "-n", "settings", "0", "clock.quantum"}, pw.toolEnv, out);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("key:'clock.quantum' value:'");
        if (at != std::string::npos)
            return std::atof(line.c_str() + at + std::strlen("key:'clock.quantum' value:'"));
    }
    return NAN;
}

pid_t startPulseAudio(const std::vector<std::string> &env, const std::string &logs, const std::string &logName)
{
    // The sound server: no configuration script, one null sink, the native protocol's socket.
    // It is not told the display (it would look for a session bus there). The sink mixes in
    // 32-bit float, so that what it plays can be recorded from its monitor as it was mixed, where
    // exact silence is exact zeros (16-bit would round a quiet tail to zero too); and at 48 kHz,
    // the program's rate, where it stays: the server's default rate and its alternate (48 kHz)
    // are then the same, so a stream never switches the sink to another rate, whatever ran
    // before it (the first stream on an idle sink of 44.1 kHz did that, to 48 kHz).
    return spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--system=no", "--log-target=stderr", "-L",
                 "module-null-sink sink_name=bench format=float32le rate=48000 channels=2", "-L",
                 "module-null-sink sink_name=sine format=float32le rate=48000 channels=2", "-L",
                 "module-native-protocol-unix"},
                 env, logs + "/" + logName);
}

} // namespace desktop

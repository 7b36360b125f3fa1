#include "platform/fluid_sound_engine.h"

#include "platform/instrument_number.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtDebug>

#include "files/wholefile.h"
#include "platform/fluid_library.h"
#include "platform/pulse_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>

// Every move of the output's life, for finding out why a sound came late or not at all:
// QT_LOGGING_RULES="velkora.sound.output.debug=true".
namespace {
Q_LOGGING_CATEGORY(lcOutput, "velkora.sound.output", QtWarningMsg)

// Called only once the library is open: after a successful load.
const FluidLibrary *fl()
{
    return fluidLibrary();
}

constexpr int kAudioPeriods = 3;
constexpr int kAudioPeriodSize = 128;
constexpr double kSynthGain = 0.5;
constexpr int kBlockFrames = 64;   // FluidSynth renders and runs its sequencer in such blocks
// A period whose samples all lie below a step of 16-bit sound is silence.
constexpr float kAudible = 1.0f / 32768.0f;
// A stream that goes on may start sooner than the one that stood still went on to play (a
// PipeWire graph starts again a cycle early or late): a note after a rest would come that
// much early. Told by the first period after going on, up to this much is made up with silence.
constexpr double kLongestMakeUpUs = 30000.0;
constexpr double kLeastMakeUpUs = 2000.0;
// An open output that has rendered nothing for this long has lost its sound server; the
// keeper looks this often while an output is open.
constexpr auto kDeadAfter = std::chrono::milliseconds(1000);
// A new output whose server has not yet taken a period beyond its buffer is given longer: a
// server may hold a starting stream a second or two, never this long (it went away meanwhile).
constexpr auto kStartDeadAfter = std::chrono::milliseconds(5000);
constexpr auto kWatchEvery = std::chrono::milliseconds(500);
// After a failed open, the next note may try again after this long, doubled with each failure
// in a row: at most a second, so that a key pressed once the server answers again is heard.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kLongestRetry = std::chrono::milliseconds(1000);
// A note that waited longer than this for the output (its server did not answer meanwhile) is
// not heard when it comes: it would start together with every other that waited.
constexpr long long kStaleAfterNs = 1'000'000'000;
// The file that remembers the output's latency holds a few bytes; a larger one is not ours.
constexpr qint64 kLatencyFileBytes = 64 * 1024;
// A sound server first, else the sound card. The server's stream is our own (see
// pulse_output.h); the card's is FluidSynth's driver, with kAudioPeriods periods.
const char *const kPulseDriver = "pulseaudio";
const char *const kAudioDrivers[] = {kPulseDriver, "alsa"};

// FluidSynth's own messages: errors go to the warning log, except while the audio drivers
// are being tried, where a missing device is expected and reported once by us.
thread_local bool tQuietLog = false;

void logFromFluidSynth(int level, const char *message, void *)
{
    if (tQuietLog || (level != FLUID_PANIC && level != FLUID_ERR))
        return;
    qWarning("fluidsynth: %s", message);
}

void installLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fl()->fluid_set_log_function(level, logFromFluidSynth, nullptr);
    });
}

std::atomic<bool> gSilentReported{false};

long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double usOf(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(t.time_since_epoch()).count();
}

using State = output_life::State;
using Event = output_life::Event;
using Action = output_life::Action;

// Whether ALSA has anything to open: a sound card's PCM device, or a configuration that may
// route elsewhere. Without either, trying it only fills the terminal with ALSA's complaints.
bool alsaMayWork()
{
    const QStringList pcms = QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcm*")}, QDir::System);
    return !pcms.isEmpty() || QFileInfo::exists(QStringLiteral("/etc/asound.conf"))
        || QFileInfo::exists(QDir::homePath() + QStringLiteral("/.asoundrc"));
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < FluidSynthEngine::kChannels;
}
}

QStringList FluidSynthEngine::defaultSoundFonts()
{
    return {QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2"),
            QStringLiteral("/usr/share/sounds/sf2/FluidR3_GS.sf2")};
}

FluidSynthEngine::FluidSynthEngine()
    : FluidSynthEngine(Options())
{
}

FluidSynthEngine::FluidSynthEngine(const Options &options)
    : options_(options)
{
    if (!options_.waitForStart || options_.synchronous)
        start();
}

void FluidSynthEngine::start()
{
    std::call_once(started_, [this] {
        if (!options_.synchronous) {
            try {
                worker_ = std::thread([this] { load(); });
                return;
            } catch (const std::system_error &) {
                // No thread to be had: load here, late rather than never.
            }
        }
        load();
    });
}

FluidSynthEngine::~FluidSynthEngine()
{
    closing_ = true;
    if (worker_.joinable())
        worker_.join();
    {
        std::lock_guard lock(keeperMutex_);
        keeperQuit_ = true;
    }
    keeperCv_.notify_all();
    if (keeper_.joinable())
        keeper_.join();
    std::unique_ptr<AudioOutput> output;
    int latencyToRemember = 0;
    {
        std::lock_guard lock(keeperMutex_);
        latencyToRemember = std::exchange(latencyToRemember_, 0);
    }
    {
        std::lock_guard lock(mutex_);
        ready_ = false;
        output = std::move(output_);
    }
    output.reset();   // stops the audio thread before the synth goes
    if (latencyToRemember != 0)
        rememberLatency(latencyToRemember);   // no keeper ran, or it had no time left to
    {
        std::lock_guard loading(loaderMutex_);
        if (loader_)
            fl()->delete_fluid_synth(loader_);
        if (loaderSettings_)
            fl()->delete_fluid_settings(loaderSettings_);
        loader_ = nullptr;
        loaderSettings_ = nullptr;
    }
    std::lock_guard lock(mutex_);
    if (sequencer_)
        fl()->delete_fluid_sequencer(sequencer_);   // its clients go with it, before the synth
    sequencer_ = nullptr;
    if (synth_)
        fl()->delete_fluid_synth(synth_);
    if (settings_)
        fl()->delete_fluid_settings(settings_);
    synth_ = nullptr;
    settings_ = nullptr;
}

void FluidSynthEngine::load()
{
    if (options_.beforeLoad)
        options_.beforeLoad();
    if (!fluidLibrary()) {
        {
            std::lock_guard lock(mutex_);
            loadDone_ = true;
        }
        loaded_.notify_all();
        return;
    }
    installLogHandler();
    if (!options_.latencyFile.isEmpty()) {
        // A figure that cannot be taken leaves the smallest, and the file as it is.
        QByteArray bytes;
        if (wholefile::read(options_.latencyFile, kLatencyFileBytes, &bytes, nullptr) == wholefile::ReadStatus::Ok) {
            if (const std::optional<int> ms = output_latency::read(bytes)) {
                latencyMs_ = *ms;
                if (*ms > output_latency::kSmallestMs)
                    qInfo("Velkora: the sound output keeps %d ms ahead, as on the last run", *ms);
            }
        }
    }
    fluid_settings_t *settings = fl()->new_fluid_settings();
    fluid_synth_t *synth = nullptr;
    int loaded = 0;
    if (settings) {
        fl()->fluid_settings_setnum(settings, "synth.sample-rate", options_.sampleRate);
        fl()->fluid_settings_setnum(settings, "synth.gain", kSynthGain);
        fl()->fluid_settings_setint(settings, "synth.midi-channels", kChannels);
        fl()->fluid_settings_setint(settings, "audio.periods", kAudioPeriods);
        fl()->fluid_settings_setint(settings, "audio.period-size", kAudioPeriodSize);
        // Only the presets in use have their samples in memory.
        if (options_.dynamicSamples)
            fl()->fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = fl()->new_fluid_synth(settings);
    }
    if (synth) {
        // Each font loaded later lies on top: its presets win over those of the fonts before.
        for (const QString &path : options_.soundFonts) {
            if (closing_)
                break;
            if (!QFileInfo::exists(path)) {
                qWarning("Velkora: soundfont %s is missing", qPrintable(path));
                continue;
            }
            if (fl()->fluid_synth_sfload(synth, QFile::encodeName(path).constData(), 1) == FLUID_FAILED)
                qWarning("Velkora: soundfont %s could not be loaded", qPrintable(path));
            else
                ++loaded;
        }
    }
    if (loaded == 0 && !closing_)
        qWarning("Velkora: no instrument sounds could be loaded; the note players stay silent");

    {
        std::lock_guard lock(mutex_);
        settings_ = settings;
        synth_ = synth;
        if (loaded > 0) {
            // The sequencer runs on the synthesizer's samples (no system timer); one tick is
            // one sample, so that notes queued for one moment can keep their order a tick apart.
            sequencer_ = fl()->new_fluid_sequencer2(0);
            if (sequencer_) {
                tickScale_ = options_.sampleRate;
                fl()->fluid_sequencer_set_time_scale(sequencer_, tickScale_);
                synthId_ = fl()->fluid_sequencer_register_fluidsynth(sequencer_, synth);
                ownId_ = fl()->fluid_sequencer_register_client(sequencer_, "velkora", &FluidSynthEngine::onPlayed, this);
                if (synthId_ < 0 || ownId_ < 0) {
                    fl()->delete_fluid_sequencer(sequencer_);
                    sequencer_ = nullptr;
                }
            }
            for (int channel = 0; channel < kChannels; ++channel) {
                if (instruments_[channel] != 0)
                    applyInstrument(channel, instruments_[channel]);
            }
            ready_ = true;
        }
        loadDone_ = true;
    }
    loaded_.notify_all();

    if (loaded > 0 && options_.withAudio && !closing_)
        startAudio();
    if (loaded > 0 && !closing_)
        startLoader();
}

void FluidSynthEngine::startLoader()
{
    // As lean as FluidSynth allows: it never sounds, it only selects presets.
    fluid_settings_t *settings = fl()->new_fluid_settings();
    if (!settings)
        return;
    fl()->fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fl()->fluid_settings_setint(settings, "synth.midi-channels", 2 * kChannels);
    fl()->fluid_settings_setint(settings, "synth.polyphony", 1);
    fl()->fluid_settings_setint(settings, "synth.reverb.active", 0);
    fl()->fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t *loader = fl()->new_fluid_synth(settings);
    bool complete = loader != nullptr;
    for (const QString &path : options_.soundFonts) {
        if (!complete || closing_)
            break;
        // The same fonts in the same order as the synthesizer, so that a number finds the
        // same preset in both; should a font load in one and not the other, no loader.
        if (QFileInfo::exists(path) && fl()->fluid_synth_sfload(loader, QFile::encodeName(path).constData(), 1) == FLUID_FAILED)
            complete = false;
    }
    if (!complete || closing_) {
        if (loader)
            fl()->delete_fluid_synth(loader);
        fl()->delete_fluid_settings(settings);
        return;
    }
    // Its channels start on the piano and the standard kit; they hold only what is chosen.
    for (int channel = 0; channel < 2 * kChannels; ++channel)
        fl()->fluid_synth_unset_program(loader, channel);
    std::lock_guard loading(loaderMutex_);
    std::array<int, kChannels> chosen;
    {
        std::lock_guard lock(mutex_);
        chosen = instruments_;
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        if (chosen[channel] != 0)
            selectPreset(loader, channel, chosen[channel]);
    }
    loaderSettings_ = settings;
    loader_ = loader;
}

namespace {
// FluidSynth's audio driver with our render function as its callback. Each period rendered is
// heard once the card has played the periods of its buffer ahead of it.
class FluidOutput : public FluidSynthEngine::AudioOutput {
public:
    FluidOutput(FluidSynthEngine::RenderPeriod render, std::function<void(double)> written, double bufferUs)
        : render_(std::move(render)), written_(std::move(written)), bufferUs_(bufferUs)
    {
    }
    ~FluidOutput() override
    {
        if (driver_)
            fl()->delete_fluid_audio_driver(driver_);   // joins the audio thread
    }
    bool open(fluid_settings_t *settings)
    {
        driver_ = fl()->new_fluid_audio_driver2(settings, &FluidOutput::callback, this);
        return driver_ != nullptr;
    }

private:
    static int callback(void *data, int len, int, float *[], int nout, float *out[])
    {
        auto *self = static_cast<FluidOutput *>(data);
        if (nout >= 2 && out[0] && out[1]) {
            self->render_(out[0], out[1], len);
            self->written_(self->bufferUs_);
        }
        return FLUID_OK;
    }
    FluidSynthEngine::RenderPeriod render_;
    std::function<void(double)> written_;
    double bufferUs_;
    fluid_audio_driver_t *driver_ = nullptr;
};
}

std::unique_ptr<FluidSynthEngine::AudioOutput> FluidSynthEngine::openOutput()
{
    {
        // Nothing of the new output is heard yet.
        std::lock_guard lock(timelineMutex_);
        timelineKnown_ = false;
    }
    const RenderPeriod render = [this](float *left, float *right, int frames) { renderPeriod(left, right, frames); };
    const FramesWritten written = [this](double heardInUs) { framesWritten(heardInUs); };
    if (options_.openOutput)
        return options_.openOutput(render, written);
    // The first time, the drivers are tried in turn; the one that opened stays chosen.
    tQuietLog = true;
    const bool chosen = chosenDriver_ != nullptr;
    std::unique_ptr<AudioOutput> opened;
    for (const char *name : kAudioDrivers) {
        if (chosen && qstrcmp(name, chosenDriver_) != 0)
            continue;
        if (qstrcmp(name, kPulseDriver) == 0) {
            // A sound server: our own stream, which keeps as far ahead as the machine needs.
            pulse_output::Stream stream;
            stream.latencyMs = latencyMs_;
            stream.changed = [this](int ms) { latencyChanged(ms); };
            stream.written = written;
            stream.othersStopped = [this] { othersStopped(); };
            stream.cancel = &closing_;
            opened = pulse_output::open(render, options_.sampleRate, kAudioPeriodSize, stream);
        } else {
            if (!chosen && qstrcmp(name, "alsa") == 0 && !alsaMayWork())
                continue;
            fl()->fluid_settings_setstr(settings_, "audio.driver", name);
            // The card's buffer: its periods, played one after the other.
            auto output = std::make_unique<FluidOutput>(
                render, written,
                kAudioPeriods * kAudioPeriodSize * 1e6 / options_.sampleRate);
            if (output->open(settings_))
                opened = std::move(output);
        }
        if (opened) {
            chosenDriver_ = name;
            break;
        }
    }
    tQuietLog = false;
    return opened;
}

void FluidSynthEngine::startAudio()
{
    sounding_ = true;   // the first silent period arms the idle time
    std::unique_ptr<AudioOutput> output = openOutput();
    if (!output) {
        if (!gSilentReported.exchange(true))
            qWarning("Velkora: no audio device could be opened; playing silently");
        {
            std::lock_guard lock(mutex_);
            state_ = State::None;   // never tried again: the notes go nowhere
        }
        tellNoOutput(NoOutput::AtStart);
        return;
    }
    periodsAhead_ = unsigned(std::max(1, output->periodsAhead()));
    slowToOpen_ = output->slowToOpen();
    {
        std::lock_guard lock(mutex_);
        output_ = std::move(output);
        state_ = State::Playing;
    }
    lastPeriodNs_ = steadyNs();
    periodsSinceOpen_ = 0;
    if (options_.idleCloseMs > 0) {
        try {
            keeper_ = std::thread([this] { keep(); });
        } catch (const std::system_error &) {
            // No thread to be had: the output stays open.
        }
    }
}

bool FluidSynthEngine::queuedAhead() const
{
    return sequencer_ && lastTick_.load(std::memory_order_relaxed) >= double(fl()->fluid_sequencer_get_tick(sequencer_));
}

void FluidSynthEngine::renderPeriod(float *left, float *right, int frames)
{
    // Silence owed to the time line first (see makeUpAfterGoingOnLocked()): the synthesizer's
    // time waits for it, and the period still ends on a frame of the synthesizer's.
    int owed = 0;
    if (const long long makeUp = makeUpFrames_.load(std::memory_order_relaxed); makeUp > 0) {
        owed = int(std::min<long long>(makeUp, frames - 1));
        std::fill(left, left + owed, 0.0f);
        std::fill(right, right + owed, 0.0f);
        makeUpFrames_.fetch_sub(owed, std::memory_order_relaxed);
    }
    // Rendering takes no lock of the synthesizer's (only a queued note being handed over
    // does); asking it anything would, and a program change holds that lock while it loads.
    fl()->fluid_synth_write_float(synth_, frames - owed, left, owed, 1, right, owed, 1);
    framesRendered_.fetch_add(frames - owed, std::memory_order_relaxed);
    lastPeriodNs_.store(steadyNs(), std::memory_order_relaxed);
    periodsSinceOpen_.fetch_add(1, std::memory_order_relaxed);
    bool audible = false;
    for (int i = 0; i < frames && !audible; ++i)
        audible = std::fabs(left[i]) >= kAudible || std::fabs(right[i]) >= kAudible;
    if (audible)
        heardSinceGoingOn_ = true;
    const bool sounding = audible || queuedAhead();
    if (sounding == sounding_)
        return;
    // Sound started or stopped: rare, so the keeper may be told under its lock.
    sounding_ = sounding;
    {
        std::lock_guard lock(keeperMutex_);
        silenceNoticed_ = !sounding;
        standTried_ = false;
        if (!sounding) {
            silentSince_ = std::chrono::steady_clock::now();
            silenceActivity_ = activity_.load();
        }
    }
    if (!sounding)
        keeperCv_.notify_one();
}

// ---- The output's life

output_life::Action FluidSynthEngine::moveLocked(output_life::Event event)
{
    const bool due = retryDueLocked();
    const output_life::Step step = output_life::next(state_, event, due);
    if (lcOutput().isDebugEnabled() && (step.next != state_ || event != Event::Demand)) {
        qCDebug(lcOutput, "%.1f ms %s: %s -> %s%s", double(steadyNs()) / 1e6, output_life::nameOf(event),
                output_life::nameOf(state_.load()), output_life::nameOf(step.next), due ? "" : " (retry not due)");
    }
    state_ = step.next;
    return step.action;
}

bool FluidSynthEngine::retryDueLocked() const
{
    return steadyNs() >= retryAtNs_.load();
}

void FluidSynthEngine::asleepLocked(std::chrono::steady_clock::time_point since)
{
    asleepSince_ = since;
    askedSinceAsleep_ = false;
    waitingSinceUs_ = 0;
    waitedUntilUs_ = 0;
    // Nothing it hands over from here on is heard until it plays again. Where its time line
    // stood is kept: the tie's move takes the time asleep out, and the stream that goes on
    // should carry on from there.
    std::lock_guard lock(timelineMutex_);
    stoodStill_.known = timelineKnown_ && anchored_;
    stoodStill_.frames = framesHanded_;
    stoodStill_.heardUs = lastHeardUs_;
    stoodStill_.anchorUs = anchorUs_.load();
    timelineKnown_ = false;
}

void FluidSynthEngine::demandLocked()
{
    const State before = state_;
    if (before == State::Playing || before == State::None)
        return;
    if (!askedSinceAsleep_) {
        // The synthesizer's time stood still with nothing to wait for it: dead time, taken out
        // of its tie to the clock. From now on the sound waits for the output. What the server
        // held as the output stood still is dropped as it goes on, never heard: the time it
        // rendered is taken out too, so that what comes next keeps its distance from what was
        // heard before.
        const auto now = std::chrono::steady_clock::now();
        droppedTiedUs_ = before == State::Standing && output_ ? output_->heldUs() : 0.0;
        anchorUs_.store(anchorUs_.load() + std::chrono::duration<double, std::micro>(now - asleepSince_).count()
                        - droppedTiedUs_);
        qCDebug(lcOutput, "%.1f ms the tie moves on by %.1f ms asleep less %.1f ms held", double(steadyNs()) / 1e6,
                std::chrono::duration<double, std::milli>(now - asleepSince_).count(), droppedTiedUs_ / 1000.0);
        asleepSince_ = now;
        askedSinceAsleep_ = true;
        waitingSinceUs_ = usOf(now);
        waitedUntilUs_ = 0;
    }
    const Action action = moveLocked(Event::Demand);
    if (action == Action::None)
        return;
    wakeAskedNs_ = steadyNs();
    requestWake();
}

void FluidSynthEngine::requestWake()
{
    {
        std::lock_guard lock(keeperMutex_);
        wakeWanted_ = true;
    }
    keeperCv_.notify_one();
}

void FluidSynthEngine::keep()
{
    using Clock = std::chrono::steady_clock;
    const auto quickIdle = std::chrono::milliseconds(options_.idleCloseMs);
    const auto slowIdle = std::max(quickIdle, std::chrono::milliseconds(options_.slowOpenIdleCloseMs));
    const auto pauseAfter = std::chrono::milliseconds(options_.pauseAfterMs);
    std::unique_lock lock(keeperMutex_);
    auto nextWatch = Clock::now() + kWatchEvery;
    while (!keeperQuit_) {
        if (latencyToRemember_ != 0) {
            const int ms = std::exchange(latencyToRemember_, 0);
            lock.unlock();
            rememberLatency(ms);
            lock.lock();
            continue;
        }
        if (wakeWanted_) {
            wakeWanted_ = false;
            lock.unlock();
            carryOut();
            lock.lock();
            nextWatch = Clock::now() + kWatchEvery;
            continue;
        }
        const auto now = Clock::now();
        const State state = state_;
        // A sound server may hold a new output back for a second or two while the stream
        // starts: until it has taken a period beyond those the output renders ahead (its
        // buffer's), an output is given longer.
        if (state == State::Playing && now >= nextWatch) {
            nextWatch = now + kWatchEvery;
            const auto last = Clock::time_point(std::chrono::nanoseconds(lastPeriodNs_.load(std::memory_order_relaxed)));
            const bool playedOn = periodsSinceOpen_.load(std::memory_order_relaxed) > periodsAhead_.load(std::memory_order_relaxed);
            if (now - last >= (playedOn ? kDeadAfter : kStartDeadAfter)) {
                // Its thread has ended or hangs: closed, and opened again at once.
                lock.unlock();
                if (closeIfDead())
                    openNow();
                lock.lock();
                nextWatch = Clock::now() + kWatchEvery;
                continue;
            }
        }
        // After a failure, queued notes that wait (a score) try again by themselves.
        const auto retryAt = Clock::time_point(std::chrono::nanoseconds(retryAtNs_.load()));
        const bool retryWanted = state == State::Failed && queuedAhead();
        if (retryWanted && now >= retryAt) {
            lock.unlock();
            retryIfWaiting();
            lock.lock();
            continue;
        }
        if (silenceNoticed_ && (state == State::Playing || state == State::Standing)) {
            // Armed only while all is silent; sound, or a note, disarms it. The output stands
            // still first, where it can, and closes later.
            const bool pauseFirst = state == State::Playing && !standTried_ && options_.pauseAfterMs > 0
                && options_.pauseAfterMs < options_.idleCloseMs;
            const auto idle = slowToOpen_ ? slowIdle : quickIdle;
            const auto due = silentSince_ + (pauseFirst ? pauseAfter : idle);
            if (now < due) {
                keeperCv_.wait_until(lock, state == State::Playing ? std::min(due, nextWatch) : due);
                continue;
            }
            if (pauseFirst)
                standTried_ = true;
            else
                silenceNoticed_ = false;
            const unsigned seen = silenceActivity_;
            const auto armedAt = silentSince_;
            lock.unlock();
            const Idle result = closeIfStill(seen, pauseFirst);
            lock.lock();
            // Unless the audio thread has heard sound or silence anew meanwhile:
            if (result == Idle::Touched && silenceNoticed_ == pauseFirst && silentSince_ == armedAt) {
                // A note came that made no sound (or none yet): the silence counts from it.
                silenceNoticed_ = true;
                standTried_ = false;
                silentSince_ = Clock::now();
                silenceActivity_ = activity_.load();
            }
            continue;
        }
        if (state == State::Playing)
            keeperCv_.wait_until(lock, nextWatch);
        else if (retryWanted)
            keeperCv_.wait_until(lock, retryAt);
        else
            keeperCv_.wait(lock);
    }
}

FluidSynthEngine::Idle FluidSynthEngine::closeIfStill(unsigned activitySeen, bool pauseOnly)
{
    std::unique_ptr<AudioOutput> output;
    {
        std::lock_guard lock(mutex_);
        const State state = state_;
        if (!output_ || closing_ || (state != State::Playing && state != State::Standing))
            return Idle::Closed;
        // Still sounding: the audio thread tells again when it stops.
        if (sounding_ || queuedAhead())
            return Idle::Sounding;
        if (activity_.load() != activitySeen)
            return Idle::Touched;
        // Another program plays: standing still and going on would cut its sound each time.
        // The output plays on (silence) until it stops, and is told then.
        if (output_->othersPlaying())
            return Idle::Kept;
        if (pauseOnly) {
            if (state != State::Playing)
                return Idle::Paused;
            moveLocked(Event::Silence);
            if (output_->pause()) {
                asleepLocked(std::chrono::steady_clock::now());
            } else {
                moveLocked(Event::StandRefused);   // it stays open until it closes
            }
            return Idle::Paused;
        }
        // The synthesizer's time has stood still since the output did.
        if (state == State::Playing)
            asleepLocked(std::chrono::steady_clock::now());
        moveLocked(Event::Idle);
        output = std::move(output_);
    }
    output.reset();   // waits for the audio thread's last period, outside the lock
    return Idle::Closed;
}

bool FluidSynthEngine::closeIfDead()
{
    std::unique_ptr<AudioOutput> output;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Playing || closing_)
            return false;
        moveLocked(Event::Dead);
        output = std::move(output_);
        // The synthesizer's time has stood still since the last period, and what it had to
        // play waits for the new output: heard that much later.
        asleepLocked(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastPeriodNs_.load())));
        askedSinceAsleep_ = true;
        waitingSinceUs_ = double(lastPeriodNs_.load()) / 1000.0;
        waitedUntilUs_ = 0;
        wakeAskedNs_ = steadyNs();
    }
    output.reset();
    return true;
}

void FluidSynthEngine::othersStopped()
{
    // Silence counts from now, if all is silent (else the audio thread tells it when it is).
    {
        std::lock_guard lock(keeperMutex_);
        if (sounding_)
            return;
        silenceNoticed_ = true;
        standTried_ = false;
        silentSince_ = std::chrono::steady_clock::now();
        silenceActivity_ = activity_.load();
    }
    keeperCv_.notify_one();
}

void FluidSynthEngine::carryOut()
{
    if (closing_)
        return;
    // Only this thread moves the output out of Opening, Retrying and GoingOn.
    switch (state_.load()) {
    case State::Opening:
    case State::Retrying:
        openNow();
        break;
    case State::GoingOn:
        goOnNow();
        break;
    default:
        break;
    }
}

void FluidSynthEngine::retryIfWaiting()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Failed || !queuedAhead() || !retryDueLocked())
            return;
        moveLocked(Event::RetryDue);
        wakeAskedNs_ = steadyNs();
    }
    openNow();
}

void FluidSynthEngine::goOnNow()
{
    // Nothing renders while it stands: the audio thread starts from here, and tells the keeper
    // of the next silence anew.
    sounding_ = true;
    {
        std::lock_guard lock(keeperMutex_);
        silenceNoticed_ = false;
        standTried_ = false;
    }
    {
        // What it plays from now on is heard on a time line of its own.
        std::lock_guard lock(timelineMutex_);
        timelineKnown_ = false;
        checkGoingOn_ = stoodStill_.known;
        stoodStill_.known = false;
        heardSinceGoingOn_ = false;
        makeUpFrames_ = 0;
    }
    // Asked without the lock: it waits for the server's word, and the window's notes must not.
    AudioOutput *standing = nullptr;
    {
        std::lock_guard lock(mutex_);
        standing = output_.get();
    }
    const AudioOutput::GoOn result = standing ? standing->resume() : AudioOutput::GoOn::Gone;   // only this thread closes it
    std::unique_ptr<AudioOutput> gone;
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        switch (result) {
        case AudioOutput::GoOn::Playing:
            action = moveLocked(Event::WentOn);
            // What was dropped as it went on had moved the synthesizer's time on without being
            // heard; the tie took out what the server had told of it when the output was asked
            // for, and takes out the rest now.
            anchorUs_.store(anchorUs_.load() - (standing->droppedUs() - droppedTiedUs_));
            // A server may hold a stream back for a while as it goes on, as when it starts.
            lastPeriodNs_ = steadyNs();
            periodsSinceOpen_ = 0;
            playsAgainLocked();
            break;
        case AudioOutput::GoOn::Gone:
            action = moveLocked(Event::GoOnGone);
            gone = std::move(output_);
            break;
        case AudioOutput::GoOn::Unanswered:
            action = moveLocked(Event::GoOnUnanswered);
            gone = std::move(output_);
            failedLocked();
            break;
        }
    }
    gone.reset();
    if (action == Action::Reopen)
        openNow();   // a server that came back takes a new output at once
    else if (result == AudioOutput::GoOn::Unanswered)
        tellNoOutput(NoOutput::Lost);
}

void FluidSynthEngine::openNow()
{
    sounding_ = true;   // no audio thread runs now; the new one starts from here
    std::unique_ptr<AudioOutput> output = closing_ ? nullptr : openOutput();
    const bool failed = !output;
    {
        std::lock_guard lock(mutex_);
        if (output) {
            periodsAhead_ = unsigned(std::max(1, output->periodsAhead()));
            slowToOpen_ = output->slowToOpen();
            output_ = std::move(output);
            moveLocked(Event::Opened);
            retryAfter_ = std::chrono::milliseconds(0);
            lastPeriodNs_ = steadyNs();   // its first period may be still to come
            periodsSinceOpen_ = 0;
            playsAgainLocked();
        } else {
            moveLocked(Event::OpenFailed);
            failedLocked();
        }
    }
    if (failed)
        tellNoOutput(NoOutput::Lost);
}

void FluidSynthEngine::failedLocked()
{
    // The device is away: silent until a later note finds it back (or, for queued notes that
    // wait, the keeper), tried less often as the failures go on.
    dropWaitingLocked();
    retryAfter_ = std::clamp(retryAfter_ * 2, std::chrono::milliseconds(kFirstRetry), std::chrono::milliseconds(kLongestRetry));
    retryAtNs_ = steadyNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(retryAfter_).count();
    if (!gSilentReported.exchange(true))
        qWarning("Velkora: the audio device could not be opened again; it is tried again at the next note");
}

void FluidSynthEngine::playsAgainLocked()
{
    // The sound waited for the output until now: that much later is it heard (until the
    // output's own timeline tells it).
    if (waitingSinceUs_.load() > 0)
        waitedUntilUs_ = double(steadyNs()) / 1000.0;
    // The notes that waited for the output longer than a note may be late (its server did not
    // answer for a while) would all start together now: they are dropped. Queued notes stay
    // queued, and play from where the score stands.
    if (steadyNs() - wakeAskedNs_ > kStaleAfterNs)
        dropWaitingLocked();
}

void FluidSynthEngine::dropWaitingLocked()
{
    qCDebug(lcOutput, "%.1f ms the notes that waited are dropped", double(steadyNs()) / 1e6);
    // The notes that waited for the output were not heard when they were played, and are not
    // played later: they would all start at once when it comes back.
    fl()->fluid_synth_all_sounds_off(synth_, -1);
    // FluidSynth ends the voices only as it renders; until then a key that comes up, or is
    // pressed again, would wake them into their release. One block rendered into nothing ends
    // them now. The synthesizer's time moves on by it, and its tie to the clock with it.
    float left[kBlockFrames], right[kBlockFrames];
    fl()->fluid_synth_write_float(synth_, kBlockFrames, left, 0, 1, right, 0, 1);
    framesRendered_.fetch_add(kBlockFrames, std::memory_order_relaxed);
    asleepSince_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kBlockFrames / options_.sampleRate));
}

void FluidSynthEngine::tellNoOutput(NoOutput why)
{
    std::lock_guard lock(noOutputMutex_);
    if (!outputFailed_)
        firstFailure_ = why;
    outputFailed_ = true;
    if (noOutput_ && !noOutputTold_) {
        noOutputTold_ = true;
        noOutput_(firstFailure_);
    }
}

void FluidSynthEngine::latencyChanged(int ms)
{
    latencyMs_ = ms;
    {
        std::lock_guard lock(keeperMutex_);
        latencyToRemember_ = ms;
    }
    keeperCv_.notify_one();
}

void FluidSynthEngine::rememberLatency(int ms)
{
    qInfo("Velkora: the sound output keeps %d ms ahead from now on", ms);
    const QString path = options_.latencyFile;
    if (path.isEmpty())
        return;
    // Every other member of the file stays as it was.
    QByteArray bytes;
    wholefile::read(path, kLatencyFileBytes, &bytes, nullptr);
    QString error;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())
        || !wholefile::write(path, output_latency::withFigure(bytes, ms), &error))
        qWarning("Velkora: the sound output's latency could not be remembered in %s: %s", qPrintable(path), qPrintable(error));
}

int FluidSynthEngine::latencyMs() const
{
    return latencyMs_;
}

void FluidSynthEngine::framesWritten(double heardInUs)
{
    const long long frames = framesRendered_.load(std::memory_order_relaxed);
    const double heardUs = double(steadyNs()) / 1000.0 + heardInUs;
    std::unique_lock lock(timelineMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;   // the next period tells it again
    // A period handed over just as the output stood still (or went) is told after it did: its
    // frames are not heard on the timeline the output will play on when it goes on.
    if (state_.load() != State::Playing)
        return;
    if (!timelineKnown_) {
        qCDebug(lcOutput, "%.1f ms heard again: the last frame in %.1f ms", double(steadyNs()) / 1e6, heardInUs / 1000.0);
        if (std::exchange(checkGoingOn_, false))
            makeUpAfterGoingOnLocked(frames, heardUs);
    }
    timelineKnown_ = true;
    waitingSinceUs_ = 0;   // heard again: the timeline tells the rest
    waitedUntilUs_ = 0;
    framesHanded_ = frames;
    lastHeardUs_ = heardUs;
}

void FluidSynthEngine::makeUpAfterGoingOnLocked(long long frames, double heardUs)
{
    // Where the time line that stood still, moved on by the tie, has these frames heard.
    const double expectedUs = stoodStill_.heardUs + double(frames - stoodStill_.frames) * 1e6 / options_.sampleRate
        + (anchorUs_.load() - stoodStill_.anchorUs);
    const double earlyUs = expectedUs - heardUs;
    qCDebug(lcOutput, "%.1f ms going on, heard %.1f ms before the time line's place%s", double(steadyNs()) / 1e6,
            earlyUs / 1000.0, heardSinceGoingOn_ ? " (sounding already)" : "");
    // Heard early, with nothing sounding yet: what comes next waits as long, in silence. (Heard
    // late, it stays late: skipping time could cut into a note; the window follows it.)
    if (earlyUs < kLeastMakeUpUs || heardSinceGoingOn_)
        return;
    makeUpFrames_.store((long long)(std::min(earlyUs, kLongestMakeUpUs) * options_.sampleRate / 1e6),
                        std::memory_order_relaxed);
}

double FluidSynthEngine::heardAfterUs() const
{
    long long handed = 0;
    double lastHeardUs = 0;
    {
        std::lock_guard lock(timelineMutex_);
        if (!timelineKnown_ || !anchored_) {
            // The output has only just opened or gone on, or is still to: what waits for it
            // is heard later by every moment that passes.
            const double waitingSince = waitingSinceUs_.load();
            if (waitingSince <= 0)
                return lastLagUs_;
            const double waitedUntil = waitedUntilUs_.load();
            const double until = waitedUntil > 0 ? waitedUntil : double(steadyNs()) / 1000.0;
            return lastLagUs_ + std::max(0.0, until - waitingSince);
        }
        handed = framesHanded_;
        lastHeardUs = lastHeardUs_;
    }
    // The last frame handed over was due (by the anchor's tie between the clock and the
    // synthesizer's frames) this long before it is heard: so is every note due by then.
    const double anchorSteadyUs = anchorUs_.load() - clockMinusSteadyUs_;
    const double lastDueUs = anchorSteadyUs + double(handed - anchorFrames_) * 1e6 / options_.sampleRate;
    const double lag = lastHeardUs - lastDueUs;
    if (std::fabs(lag - lastLagUs_) >= 5000)
        qCDebug(lcOutput, "%.1f ms heard %.1f ms after due (was %.1f)", double(steadyNs()) / 1e6, lag / 1000.0,
                lastLagUs_ / 1000.0);
    lastLagUs_ = lag;
    // Once the server has played all it was given (it, or this machine, stands still), what
    // is not yet with it is heard later by every moment that passes.
    return lastLagUs_ + std::max(0.0, double(steadyNs()) / 1000.0 - lastHeardUs);
}

void FluidSynthEngine::setNoOutputHandler(NoOutputHandler handler)
{
    // Under the lock: a handler being called holds it, so the old one is done with on return.
    std::lock_guard lock(noOutputMutex_);
    noOutput_ = std::move(handler);
    // A failure before there was a handler to hear of it is told to the first one.
    if (noOutput_ && outputFailed_ && !noOutputTold_) {
        noOutputTold_ = true;
        noOutput_(firstFailure_);
    }
}

bool FluidSynthEngine::hasPreset(fluid_synth_t *synth, int bank, int program)
{
    const int fonts = fl()->fluid_synth_sfcount(synth);
    for (int i = 0; i < fonts; ++i) {
        fluid_sfont_t *font = fl()->fluid_synth_get_sfont(synth, i);
        if (font && fl()->fluid_sfont_get_preset(font, bank, program))
            return true;
    }
    return false;
}

void FluidSynthEngine::selectPreset(fluid_synth_t *synth, int channel, int instrumentNumber)
{
    InstrumentPreset preset = DecodeInstrumentNumber(instrumentNumber);
    if (!preset.valid)
        preset = DefaultInstrumentPreset();
    // A variation the fonts lack plays its General MIDI program; a kit they lack, the standard kit.
    if (!hasPreset(synth, preset.bank, preset.program)) {
        if (preset.drum)
            preset.program = 0;
        else
            preset.bank = 0;
    }
    fl()->fluid_synth_set_channel_type(synth, channel, preset.drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fl()->fluid_synth_bank_select(synth, channel, preset.bank);
    fl()->fluid_synth_program_change(synth, channel, preset.program);
}

void FluidSynthEngine::applyInstrument(int channel, int instrumentNumber)
{
    // With samples loaded per preset, FluidSynth keeps those of notes still sounding after
    // the channel has changed its preset: a change never cuts a note short.
    selectPreset(synth_, channel, instrumentNumber);
}

void FluidSynthEngine::setInstrument(int channel, int instrumentNumber)
{
    if (!validChannel(channel))
        return;
    std::lock_guard loading(loaderMutex_);
    // The loader loads the samples first, holding only its own lock; the channel's present
    // preset stays on its other channel until the synthesizer has left it.
    const int present = loaderSecond_[channel] ? channel + kChannels : channel;
    const int next = loaderSecond_[channel] ? channel : channel + kChannels;
    if (loader_)
        selectPreset(loader_, next, instrumentNumber);
    {
        std::lock_guard lock(mutex_);
        instruments_[channel] = instrumentNumber;
        if (ready_)
            applyInstrument(channel, instrumentNumber);
    }
    if (loader_) {
        fl()->fluid_synth_unset_program(loader_, present);
        loaderSecond_[channel] = !loaderSecond_[channel];
    }
}

void FluidSynthEngine::playNote(int channel, int key, int velocity)
{
    if (!ready_ || !validChannel(channel) || key < 0 || key > 127)
        return;
    velocity = qBound(0, velocity, 127);
    std::lock_guard lock(mutex_);
    if (!synth_)
        return;
    if (velocity > 0) {
        // While the output cannot be opened, a note is not heard, and is not kept to be heard
        // later; only a note that tries the output again goes to the synthesizer.
        if (output_life::noteIn(state_, retryDueLocked()) == output_life::NoteFate::Drop) {
            qCDebug(lcOutput, "%.1f ms key %d dropped (%s)", double(steadyNs()) / 1e6, key, output_life::nameOf(state_.load()));
            return;
        }
        fl()->fluid_synth_noteon(synth_, channel, key, velocity);
        ++activity_;
        // The note waits in the synthesizer until the output plays it; the window does not.
        demandLocked();
    } else {
        fl()->fluid_synth_noteoff(synth_, channel, key);
    }
}

void FluidSynthEngine::allNotesOff()
{
    if (!ready_)
        return;
    std::lock_guard lock(mutex_);
    if (!synth_)
        return;
    for (int channel = 0; channel < kChannels; ++channel)
        fl()->fluid_synth_all_notes_off(synth_, channel);
}

bool FluidSynthEngine::ready() const
{
    return ready_;
}

bool FluidSynthEngine::waitUntilReady(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    loaded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return loadDone_; });
    return ready_;
}

bool FluidSynthEngine::hasAudio() const
{
    return options_.withAudio && output_life::works(state_);
}

bool FluidSynthEngine::outputOpen() const
{
    return state_ == State::Playing;
}

bool FluidSynthEngine::render(float *left, float *right, int frames)
{
    if (options_.withAudio || !ready_ || !left || !right || frames <= 0)
        return false;
    std::lock_guard lock(mutex_);
    return synth_ && fl()->fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

bool FluidSynthEngine::channelPreset(int channel, int *bank, int *program, QString *name)
{
    if (!ready_ || !validChannel(channel))
        return false;
    std::lock_guard lock(mutex_);
    fluid_preset_t *preset = synth_ ? fl()->fluid_synth_get_channel_preset(synth_, channel) : nullptr;
    if (!preset)
        return false;
    if (bank)
        *bank = fl()->fluid_preset_get_banknum(preset);
    if (program)
        *program = fl()->fluid_preset_get_num(preset);
    if (name)
        *name = QString::fromUtf8(fl()->fluid_preset_get_name(preset));
    return true;
}

// ---- Notes queued ahead

double FluidSynthEngine::handOverUs() const
{
    // The sequencer is told the time in whole milliseconds at the start of each block of
    // kBlockFrames samples and hands a note over in the first block whose millisecond is at or
    // past the note's tick; the note's voice starts with the block after. Queued that much
    // early (half a millisecond for the rounding), notes start within half a millisecond and a
    // block of their due time instead of up to a millisecond and two blocks late.
    return kBlockFrames * 1e6 / tickScale_ + 500.0;
}

bool FluidSynthEngine::queueReady() const
{
    // The sequencer's time moves only while something renders: the audio device (opened
    // again for the queue when it was closed for silence), or the caller of render() when the
    // engine has none by choice.
    std::lock_guard lock(mutex_);
    return ready_ && sequencer_ != nullptr && (!options_.withAudio || output_life::works(state_));
}

double FluidSynthEngine::usToTickLocked(double us) const
{
    return anchorTick_ + (us - anchorUs_) * tickScale_ / 1e6;
}

void FluidSynthEngine::anchor(double nowUs)
{
    const auto called = std::chrono::steady_clock::now();
    unqueueAll();
    std::lock_guard lock(mutex_);
    if (!sequencer_)
        return;
    ++activity_;
    // The frames and the sequencer's time of one moment (a period rendered between the two
    // reads would put them a period apart).
    long long frames = 0;
    do {
        frames = framesRendered_.load();
        anchorTick_ = double(fl()->fluid_sequencer_get_tick(sequencer_));
    } while (frames != framesRendered_.load());
    anchorFrames_ = frames;
    anchored_ = true;
    {
        std::lock_guard timeline(timelineMutex_);
        stoodStill_.known = false;   // a new tie: nothing to carry on from
    }
    anchorUs_ = nowUs;
    clockMinusSteadyUs_ = nowUs - usOf(called);
    lastTick_ = -1;
    playedTag_ = 0;
    if (state_ != State::Playing) {
        // The synthesizer's time stands still from the tie on, until the output plays: the
        // pass starts when it can, and is heard that much later. What the server held as the
        // output stood still belongs to the tie before: dropped as it goes on, it moves
        // nothing of this one.
        droppedTiedUs_ = state_ == State::Standing && output_ ? output_->heldUs() : 0.0;
        asleepSince_ = called;
        askedSinceAsleep_ = true;
        waitingSinceUs_ = usOf(called);
        waitedUntilUs_ = 0;
    }
    demandLocked();
}

void FluidSynthEngine::queueNote(int channel, int key, int velocity, double atUs, int tag)
{
    if (!ready_ || !validChannel(channel) || key < 0 || key > 127)
        return;
    velocity = qBound(0, velocity, 127);
    std::lock_guard lock(mutex_);
    if (!sequencer_)
        return;
    ++activity_;
    // The output is asked for before the tick is worked out: the time that stood still with
    // nothing waiting is taken out of the tie first.
    if (state_ != State::Playing)
        demandLocked();
    // Never before now (it would wait for nothing), and a tick after the note queued before
    // it, so that notes of one moment sound in the order they came.
    const double now = double(fl()->fluid_sequencer_get_tick(sequencer_));
    const double tick = std::max({std::round(usToTickLocked(atUs - handOverUs())), now, lastTick_.load() + 1});
    lastTick_ = tick;
    const auto at = static_cast<unsigned int>(tick);

    fluid_event_t *note = fl()->new_fluid_event();
    fluid_event_t *told = fl()->new_fluid_event();
    if (!note || !told) {
        fl()->delete_fluid_event(note);
        fl()->delete_fluid_event(told);
        return;
    }
    fl()->fluid_event_set_source(note, ownId_);
    fl()->fluid_event_set_dest(note, synthId_);
    if (velocity > 0)
        fl()->fluid_event_noteon(note, channel, short(key), short(velocity));
    else
        fl()->fluid_event_noteoff(note, channel, short(key));
    // Our own event on the same tick, queued after the note: it comes back when the note has
    // been handed to the synthesizer (in the same pass), and says which one it was.
    fl()->fluid_event_set_source(told, ownId_);
    fl()->fluid_event_set_dest(told, ownId_);
    fl()->fluid_event_timer(told, reinterpret_cast<void *>(intptr_t(tag)));
    fl()->fluid_sequencer_send_at(sequencer_, note, at, 1);
    fl()->fluid_sequencer_send_at(sequencer_, told, at, 1);
    fl()->delete_fluid_event(note);
    fl()->delete_fluid_event(told);
    if (state_ == State::Failed) {
        // The note waits for a try after the failure: the keeper looks (under its lock, so
        // that it cannot be between its look and its wait).
        std::lock_guard waiting(keeperMutex_);
        keeperCv_.notify_one();
    }
}

void FluidSynthEngine::onPlayed(unsigned int time, fluid_event_t *event, fluid_sequencer_t *, void *data)
{
    auto *self = static_cast<FluidSynthEngine *>(data);
    if (fl()->fluid_event_get_type(event) != FLUID_SEQ_TIMER)
        return;
    const int tag = int(reinterpret_cast<intptr_t>(fl()->fluid_event_get_data(event)));
    self->playedTag_.store(tag, std::memory_order_release);
    std::unique_lock lock(self->playedMutex_, std::try_to_lock);
    if (lock.owns_lock() && self->played_) {
        // The time the sequencer handed it over, in the clock's microseconds.
        // The time the voice starts (the block after the hand-over), in the clock's microseconds.
        const double us = self->anchorUs_ + (double(time) - self->anchorTick_) * 1e6 / self->tickScale_
            + kBlockFrames * 1e6 / self->tickScale_;
        self->played_(tag, us);
    }
}

int FluidSynthEngine::unqueueAll()
{
    std::lock_guard lock(mutex_);
    if (!sequencer_)
        return playedTag_;
    // The note and its own event of one tick go in one pass or are taken back together.
    fl()->fluid_sequencer_remove_events(sequencer_, ownId_, -1, -1);
    lastTick_ = -1;
    return playedTag_.load(std::memory_order_acquire);
}

int FluidSynthEngine::playedTag() const
{
    return playedTag_.load(std::memory_order_acquire);
}

void FluidSynthEngine::setPlayedRecorder(PlayedFn fn)
{
    std::lock_guard lock(playedMutex_);
    played_ = std::move(fn);
}

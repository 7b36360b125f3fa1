// The synthesizer's audio output, chosen the first time among the sound server's stream (our own,
// pulse_output.h) and FluidSynth's ALSA driver; the one that opened first stays chosen. Opened
// on the keeper's thread (or the loading thread, at the start), never with mutex_ held.
#include "platform/fluid_sound_engine.h"

#include "platform/fluid_engine_internal.h"
#include "platform/pulse_output.h"

#include <QDir>
#include <QFileInfo>

using namespace fluid_engine;

namespace {
// A sound server first, else the sound card. The server's stream is our own (see
// pulse_output.h); the card's is FluidSynth's driver, with kAudioPeriods periods.
const char *const kPulseDriver = "pulseaudio";
const char *const kAudioDrivers[] = {kPulseDriver, "alsa"};

// Whether ALSA has anything to open: a sound card's PCM device, or a configuration that may
// route elsewhere. Without either, trying it only fills the terminal with ALSA's complaints.
bool alsaMayWork()
{
    const QStringList pcms = QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcm*")}, QDir::System);
    return !pcms.isEmpty() || QFileInfo::exists(QStringLiteral("/etc/asound.conf"))
        || QFileInfo::exists(QDir::homePath() + QStringLiteral("/.asoundrc"));
}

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
    setQuietLog(true);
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
            stream.stepDown = &stepDown_;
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
    setQuietLog(false);
    return opened;
}


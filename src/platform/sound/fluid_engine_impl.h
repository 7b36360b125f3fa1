#pragma once
// The synthesizer engine's inside: the parts it is made of, who owns what, and which thread calls
// what. Only the engine's own files (fluid_sound_engine.cpp and fluid_engine_*.cpp) include this;
// everyone else sees the engine's face, fluid_sound_engine.h.
//
// Each part is a class of its own, its members private to it, and says at its top which threads
// call it; no part reaches into another's members, only into its public calls:
//
//   part            file(s)                                    what it owns
//   Instruments     fluid_engine_instruments.h/.cpp            the synthesizer and its hold, its fonts
//                   fluid_engine_fonts.h/.cpp                  (FontFile, FontReads), the loader, the
//                                                              presets held, the changes asked and made
//   NoteQueue       fluid_engine_queue.h/.cpp                  a pass's notes queued ahead, the
//                                                              synthesizer's time, the tie to the clock
//   TimeLine        fluid_engine_timeline.h/.cpp               where the frames are heard: the rest, the
//                                                              lead, dropouts and stalls skipped, the
//                                                              silence before a note after a rest
//   Keys            fluid_engine_keys.h/.cpp                   the keys on their way, judged
//                                                              (key_rules.h) and set aside
//   Effects         fluid_engine_render.h/.cpp                 the effects' return, shut after a loss
//   Output          fluid_engine_life.h, fluid_engine_life.cpp the output's life (output_life.h) and
//                   fluid_engine_keeper.cpp                    its keeper thread, the outputs and the
//                   fluid_engine_outputs.cpp                   stand-in, the silence, the no-output
//                   fluid_engine_latency.cpp                   handler, the latency remembered
//
// The engine itself (this struct) holds the parts, its flags (fluid_engine_internal.h: ready,
// closing), its lock and the loading thread, and does what takes several parts in turn: the face's
// calls (fluid_sound_engine.cpp: a key, an anchor, a queued note), the load, and the rendering of
// a period (fluid_engine_render.cpp), which every output's thread calls (Periods).
//
// Threads:
// - the window's thread: the face's calls (a key, a change of instrument, a preset asked);
// - the scheduler's thread: an anchor, the notes queued, what is heard when;
// - the loading thread: the load, the loader, then the changes of instrument asked;
// - the fonts' reading thread (FontReads, fluid_engine_fonts.h): every open, stat, read and close
//   of a font file, which whoever asks waits for only until the engine closes;
// - the keeper (Output): every wait for the output or its server, the first open included;
// - the rendering thread (the output's, or the stand-in's): a period at a time, waiting for nobody;
// - without an audio output by choice (tests, offline use), the caller of render() renders in its
//   stead: it has no card to keep up with, and takes the engine's lock and the synthesizer's hold;
// - the logging thread (later_log.h): every line the rendering thread would log, and
//   FluidSynth's messages.
//
// Locks, each taken before the next where both are held, never the other way round:
//   Instruments' loader lock, then the synthesizer's hold or the changes' lock (neither of those
//   two held with the other, nor either with the engine's lock);
//   the engine's lock (mutex_: the output's life and the outputs held, a note queued, the rest of
//   the time line, loadDone_), then the keeper's (the silence), or the time line's own (the audio
//   thread only tries it), or the synthesizer's hold (the caller of render()). The fonts' reads,
//   the presets' record and the played recorder have locks of their own, held alone.
// The rendering thread waits for no lock another thread holds. FluidSynth's own lock on the
// synthesizer, which its calls take (all but the rendering itself) as it gives it the keys and the
// queued notes, lets sounds go and shuts or opens the effects, the rendering thread takes only with
// the synthesizer's hold (Instruments::hold()), and that it only tries, once a period: every other
// thread holds it around each of its calls on the synthesizer (a change of instrument, as a preset's
// samples go in, which can take longer than a period; the presets let go). A period that finds it
// taken renders on without giving the synthesizer a key or a queued note: they wait, in order, for
// the next period. Nothing is read from the disk under FluidSynth's lock (FromMemoryOnly). The keys
// and the queued notes reach the rendering thread through rings allocated once, which it takes
// from without a lock; it tells the keeper that sound started or stopped through a slot of its own
// and rings it (bell.h), without the keeper's lock; the time line's lock and the played recorder's
// it only tries, and goes on without them. It allocates nothing of its own. What it passes over is
// not rendered: a skip after a stall, and the hand-over from the stand-in, move the synthesizer's
// time on without rendering it; what rang on as an output was lost is kept from being heard (the
// effects' return shut while it dies away) rather than rung out to nowhere.
//
// Nothing but the keeper ever waits for the output or its server: a note, a queued note or an
// anchor only asks it to open or go on, and returns, and the loading thread only asks for the first
// open. Nothing waits for a change of instrument, and quitting never waits for the file system: no
// open, stat, read or close of a font is made where the engine's destructor would wait for it
// (FontReads).

#include "platform/sound/fluid_engine_instruments.h"
#include "platform/sound/fluid_engine_internal.h"
#include "platform/sound/fluid_engine_keys.h"
#include "platform/sound/fluid_engine_life.h"
#include "platform/sound/fluid_engine_queue.h"
#include "platform/sound/fluid_engine_render.h"
#include "platform/sound/fluid_engine_timeline.h"
#include "platform/sound/fluid_sound_engine.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

struct FluidSynthEngine::Impl : fluid_engine::Periods {
    explicit Impl(const Options &options);
    ~Impl();

    // ---- The engine's face (fluid_sound_engine.cpp), each call as fluid_sound_engine.h says.
    void start();                   // the loading thread starts (or, synchronous, the load is made here)
    bool waitUntilReady(int timeoutMs);
    void playNote(int channel, int key, int velocity, long long atNs);   // a key, pressed or released at atNs
    void allNotesOff();
    bool queueReady() const;
    void anchor(double nowUs);
    void queueNote(int channel, int key, int velocity, double atUs, int tag);
    int unqueueAll();
    bool heardKnown() const;
    bool render(float *left, float *right, int frames);   // the caller's rendering (no audio output)

    // ---- The rendering of a period (fluid_engine_render.cpp): each output's thread.
    void renderPeriod(float *left, float *right, int frames, bool standIn) override;
    void framesWritten(double heardInUs, bool standIn) override;

    const Options options_;
    fluid_engine::Flags flags_;
    // The engine's lock: the output's life and the outputs (Output), a note queued (NoteQueue's
    // ...Locked), the rest of the time line (TimeLine's ...Locked), loadDone_.
    mutable std::mutex mutex_;
    std::condition_variable loaded_;
    bool loadDone_ = false;
    fluid_engine::NoteQueue queue_;
    fluid_engine::TimeLine timeLine_;
    fluid_engine::Effects effects_;
    fluid_engine::Keys keys_;
    fluid_engine::Instruments instruments_;
    fluid_engine::Output output_;

private:
    void load();                    // the loading thread's work; also called directly when synchronous
    // On the output's thread, at its first period after it took over from the stand-in: what the
    // stand-in played is silenced, and the synthesizer's time is brought to where the pass has
    // come to by the time this period is heard.
    void catchUpAfterHandOver();

    std::thread worker_;            // the loading thread
    std::once_flag started_;
    std::array<float, 64> blockLeft_{}, blockRight_{};   // the rendering thread's: a block rendered to nowhere
};

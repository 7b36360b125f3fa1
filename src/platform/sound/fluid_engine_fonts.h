#pragma once
// The sound fonts as the engine's synthesizers read them (fluid_engine_fonts.cpp). Not for use
// outside the engine.
//
// FluidSynth, loading a preset's samples, opens the font file anew, reads its header and reads the
// samples it lacks, all while it holds the synthesizer's lock, and it stats the file by its name
// for its cache of samples. Here each font is opened once and kept open, everything in it but the
// sample data is read once and kept in memory, and a preset's sample data is read (fetch()) before
// any synthesizer is asked to load the preset, with no lock held: FluidSynth's reads, through the
// file callbacks of the loader newFontLoader() makes, then come from memory. FluidSynth is given
// each font by a name of its own that is no file (under /proc/self/fd, which holds only numbers):
// its stat of that name fails at once without reaching a disk, and its cache keeps the samples by
// that name, which no other font ever has.
//
// A read the kept parts and the fetched data do not cover goes to the file (a sample fetch()
// did not foresee), except under the synthesizer's lock (FromMemoryOnly): there nothing is read
// from the disk, ever, for the output's thread takes that lock for every key.
//
// Every open, stat, read and close of a font file is made by a thread of its own (FontReads), and
// whoever asks for one waits for it only until the reads are given up (as the engine closes): a
// cold disk or a mount that hangs never holds up quitting. Sizes and places are counted in 64
// bits; a range that cannot be held in memory is refused whole (and logged), never cut short.

#include "platform/sound/fluid_sound_engine.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_sfloader_t fluid_sfloader_t;

namespace fluid_engine {

using FontAccess = FluidSynthEngine::FontAccess;
// Called before each open, stat and read of a font file; false: that one fails (tests).
using FontHook = std::function<bool(FontAccess)>;

// Bytes of a font held in memory: sized in 64 bits, allocated without throwing.
struct Bytes {
    std::shared_ptr<char[]> data;
    long long size = 0;
    // `size` bytes; none (data null) when they cannot be had.
    static Bytes make(long long size);
};

// The opens, reads and closes of the font files of one engine, made one after another by a
// thread of its own that nobody waits for: whoever asks waits for the answer, or until the reads
// are given up. Without a thread to be had, the one who asks does it.
class FontReads : public std::enable_shared_from_this<FontReads> {
public:
    static std::shared_ptr<FontReads> start(FontHook hook = {});

    struct Opened {
        int fd = -1;            // -1: not opened
        long long size = 0;
        bool missing = false;   // there is no such file
    };
    // Opens `path` for reading and stats it: a regular file's descriptor and size, or none
    // (failed, not a regular file, or the reads were given up meanwhile).
    Opened open(const QString &path);
    // Reads `count` bytes at `at` from `fd` into `into`, from its byte `offset`. False when the
    // read failed, or the reads were given up before it was done (`into` is kept until the read
    // is over, whoever still waits for it).
    bool read(int fd, const Bytes &into, long long offset, long long at, long long count);
    // Closes `fd` (one open() gave), on the reading thread; nobody waits for it.
    void close(int fd);
    // Every open or read waited for returns at once (failed), and every one asked after it; the
    // reading thread finishes what it is doing, then closes the files still to be closed as they
    // are, and ends once none is left open. Any thread.
    void giveUp();
    bool givenUp() const;

private:
    struct Job {
        enum class Kind { Open, Read, Close } kind = Kind::Read;
        QByteArray path;
        int fd = -1;
        Bytes into;
        long long offset = 0, at = 0, count = 0;
        long long size = 0;
        bool ok = false, missing = false;
        bool done = false, abandoned = false;
    };
    explicit FontReads(FontHook hook) : hook_(std::move(hook)) {}
    void make(Job &job) const;   // on the reading thread, or the asker's without one
    // Asks for `job` and waits for it: true once it is done, false when given up first.
    bool ask(const std::shared_ptr<Job> &job);
    void run();

    const FontHook hook_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> jobs_;
    int openFiles_ = 0;   // opened for somebody, not yet closed
    bool givenUp_ = false;
    bool threaded_ = false;
};

// While one lives on a thread, the reads of the fonts made on that thread (FluidSynth's, through
// the loader's callbacks) are served from memory only: one that would go to the file fails
// instead, and is counted (FontFile::refusedReads()). Held around every call that may load
// samples into the synthesizer once it plays: the output's thread takes its lock for every key.
class FromMemoryOnly {
public:
    FromMemoryOnly();
    ~FromMemoryOnly();
    FromMemoryOnly(const FromMemoryOnly &) = delete;
    FromMemoryOnly &operator=(const FromMemoryOnly &) = delete;

private:
    bool was_;
};

class FontFile : public std::enable_shared_from_this<FontFile> {
public:
    // Opens the font and reads what lies outside its sample data (through `reads`); null when it
    // cannot be opened (`missing`: there is no such file), its layout cannot be read, or the reads
    // were given up meanwhile.
    static std::shared_ptr<FontFile> open(const QString &path, std::shared_ptr<FontReads> reads,
                                          bool *missing = nullptr);
    ~FontFile();
    FontFile(const FontFile &) = delete;
    FontFile &operator=(const FontFile &) = delete;

    // The name FluidSynth loads it by (through newFontLoader()'s callbacks).
    const QByteArray &name() const { return name_; }
    const QString &path() const { return path_; }

    // Reads from the file the sample data of the font's preset `bank`:`program` (nothing when
    // the font has no such preset), kept until forget(). Any thread; takes no engine lock.
    // False when a read failed, a range could not be held, or the reads were given up.
    bool fetch(int bank, int program);
    void forget();
    // Reads from the file (not counting the kept parts and the fetched data) since the open.
    int fileReads() const;
    // Of those, the ones that failed (or were given up).
    int failedReads() const;
    // Reads that would have gone to the file under FromMemoryOnly, and failed instead.
    int refusedReads() const;

    // What FluidSynth's callbacks call.
    bool read(char *to, long long at, long long count);
    long long size() const { return size_; }

private:
    struct Piece {
        long long at = 0;
        Bytes bytes;
    };
    struct Range {
        long long from = 0, to = 0;   // bytes of the file, to excluded
    };
    FontFile() = default;
    bool readLayout();   // true when all but the sample data is kept
    std::vector<Range> presetSamples(int bank, int program) const;
    // Reads `count` bytes at `at` from the file into `into` from `offset` (the fetched data and
    // FluidSynth's reads that nothing kept covers), counted.
    bool readFile(const Bytes &into, long long offset, long long at, long long count);
    bool readRaw(char *to, long long at, long long count);   // the layout's small reads
    // `count` bytes to read into; none, and the range logged, when they cannot be had.
    Bytes bytesFor(long long count) const;
    const Piece *pieceAt(const std::vector<Piece> &pieces, long long at, long long *next) const;

    int fd_ = -1;
    std::shared_ptr<FontReads> reads_;
    long long size_ = 0;
    QString path_;
    QByteArray name_;
    std::vector<Piece> kept_;   // everything outside the sample data, by offset (set at the open)
    // Where the sample data lies (16-bit words, and the low bytes of 24-bit samples), and the
    // preset tables (found at the open; 0: none).
    long long samplesAt_ = 0, samplesSize_ = 0, lowBytesAt_ = 0, lowBytesSize_ = 0;
    bool compressed_ = false;   // a version 3 font: its samples are compressed, by byte
    struct Table {
        long long at = 0, size = 0;
    } presets_, presetBags_, presetGens_, instruments_, instrumentBags_, instrumentGens_, samples_;
    mutable std::mutex mutex_;   // guards fetched_ and the counts
    std::vector<Piece> fetched_;
    int fileReads_ = 0;
    int failedReads_ = 0;
    int refusedReads_ = 0;
};

// A FluidSynth sound font loader (the default one) that reads the fonts opened above by their
// names; other names it does not open, and FluidSynth tries its other loaders.
fluid_sfloader_t *newFontLoader(fluid_settings_t *settings);

}

#pragma once
// The sound fonts as the engine's synthesizers read them (fluid_engine_fonts.cpp). Not for use
// outside the engine.
//
// FluidSynth, loading a preset's samples, opens the font file anew, reads its header, stats it
// and reads the samples it lacks, all while it holds the synthesizer's lock. Here each font is
// opened once and kept open, everything in it but the sample data is read once and kept in
// memory, and a preset's sample data is read (fetch()) before any synthesizer is asked to load
// the preset, with no lock held: FluidSynth's reads, through the file callbacks of the loader
// newLoader() makes, then come from memory. FluidSynth is given the font as /proc/self/fd/N,
// the descriptor kept open: the stat it makes of that name reaches the open file's inode
// without a walk of the disk's folders (without /proc it fails, and FluidSynth goes on).
//
// A read the kept parts and the fetched data do not cover goes to the file (a sample fetch()
// did not foresee), except under the synthesizer's lock (FromMemoryOnly): there nothing is read
// from the disk, ever, for the output's thread takes that lock for every key.
//
// Every read from a file is made by a thread of its own (FontReads), and whoever asks for it
// waits for it only until the reads are given up (as the engine closes): a read on a cold disk
// or a slow mount never holds up quitting.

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

// The reads from the font files of one engine, made one after another by a thread of its own
// that nobody waits for: whoever asks waits for the read, or until the reads are given up.
// Without a thread to be had, the one who asks reads.
class FontReads : public std::enable_shared_from_this<FontReads> {
public:
    static std::shared_ptr<FontReads> start();
    // Reads `count` bytes at `at` from `fd` into `to`, `before` called first (on the reading
    // thread); `keep` is held until the read is over, whoever still waits for it. False when the
    // read failed, or the reads were given up before it was done.
    bool read(std::shared_ptr<const void> keep, int fd, const std::function<void()> &before, char *to, long long at,
              long long count);
    // Every read waited for returns false at once, and every read asked after it; the reading
    // thread ends once the read it is making (if any) is over. Any thread.
    void giveUp();
    bool givenUp() const;

private:
    struct Request {
        std::shared_ptr<const void> keep;
        int fd = -1;
        std::function<void()> before;
        long long at = 0, count = 0;
        QByteArray bytes;
        bool done = false, ok = false;
    };
    FontReads() = default;
    static void readNow(Request &request);
    void run();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Request>> asked_;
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
    // cannot be opened, its layout cannot be read, or the reads were given up meanwhile.
    // `beforeRead` is called before each read from the file after this (a test holds them back).
    static std::shared_ptr<FontFile> open(const QString &path, std::function<void()> beforeRead,
                                          std::shared_ptr<FontReads> reads);
    ~FontFile();
    FontFile(const FontFile &) = delete;
    FontFile &operator=(const FontFile &) = delete;

    // The name FluidSynth loads it by (through newLoader()'s callbacks).
    const QByteArray &name() const { return name_; }
    const QString &path() const { return path_; }

    // Reads from the file the sample data of the font's preset `bank`:`program` (nothing when
    // the font has no such preset), kept until forget(). Any thread; takes no engine lock.
    // False when a read failed or the reads were given up.
    bool fetch(int bank, int program);
    void forget();
    // Reads from the file (not counting the kept parts and the fetched data) since the open.
    int fileReads() const;
    // Reads that would have gone to the file under FromMemoryOnly, and failed instead.
    int refusedReads() const;

    // What FluidSynth's callbacks call.
    bool read(char *to, long long at, long long count);
    long long size() const { return size_; }

private:
    struct Piece {
        long long at = 0;
        QByteArray bytes;
    };
    struct Range {
        long long from = 0, to = 0;   // bytes of the file, to excluded
    };
    FontFile() = default;
    bool readLayout();   // true when all but the sample data is kept
    std::vector<Range> presetSamples(int bank, int program) const;
    bool readFile(char *to, long long at, long long count);
    bool readRaw(char *to, long long at, long long count);   // through reads_, with no hook
    const Piece *pieceAt(const std::vector<Piece> &pieces, long long at, long long *next) const;

    int fd_ = -1;
    std::shared_ptr<FontReads> reads_;
    long long size_ = 0;
    QString path_;
    QByteArray name_;
    std::function<void()> beforeRead_;
    std::vector<Piece> kept_;   // everything outside the sample data, by offset (set at the open)
    // Where the sample data lies (16-bit words, and the low bytes of 24-bit samples), and the
    // preset tables (found at the open; 0: none).
    long long samplesAt_ = 0, samplesSize_ = 0, lowBytesAt_ = 0, lowBytesSize_ = 0;
    bool compressed_ = false;   // a version 3 font: its samples are compressed, by byte
    struct Table {
        long long at = 0, size = 0;
    } presets_, presetBags_, presetGens_, instruments_, instrumentBags_, instrumentGens_, samples_;
    mutable std::mutex mutex_;   // guards fetched_, fileReads_ and refusedReads_
    std::vector<Piece> fetched_;
    int fileReads_ = 0;
    int refusedReads_ = 0;
};

// A FluidSynth sound font loader (the default one) that reads the fonts opened above by their
// names; other names it does not open, and FluidSynth tries its other loaders.
fluid_sfloader_t *newFontLoader(fluid_settings_t *settings);

}

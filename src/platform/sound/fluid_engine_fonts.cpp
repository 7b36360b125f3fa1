// The sound fonts kept open and read from memory (see fluid_engine_fonts.h).
#include "platform/sound/fluid_engine_fonts.h"

#include "platform/sound/fluid_engine_internal.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <system_error>
#include <thread>
#include <utility>
#include <cstring>
#include <map>
#include <string>

using namespace fluid_engine;

namespace {

// The fonts open, by the name FluidSynth is given, for its open callback. Made once and never
// destroyed: a font may outlive the engine that opened it by a read that nobody waits for any
// more, up to the end of the process.
struct OpenFonts {
    std::mutex mutex;
    // Weak, so the table does not keep a font open by itself.
    std::map<QByteArray, std::weak_ptr<FontFile>> byName;
};
OpenFonts &openFonts()
{
    static OpenFonts *const fonts = new OpenFonts;
    return *fonts;
}

// Set while a FromMemoryOnly lives on the thread.
thread_local bool tFromMemoryOnly = false;

// The file's own four-letter chunk names.
bool is(const char *bytes, const char *id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

// Works from the last byte down, since the lowest byte comes first in the file: the bytes 02 01
// give 0x0102, that is 258. Four bytes just fill the 32 bits of the result.
unsigned little(const unsigned char *bytes, int n)
{
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

// Loops because pread may deliver less than asked. Each call names its own offset, so the
// descriptor's position plays no part. A count of zero succeeds without reading.
bool readAll(int fd, char *to, long long at, long long count)
{
    while (count > 0) {
        const ssize_t got = pread(fd, to, size_t(count), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early: the whole range then fails, though part of `to` may be
        // filled already.
        if (got <= 0)
            return false;
        to += got;
        at += got;
        count -= got;
    }
    return true;
}

// SoundFont generators: a preset zone's instrument, an instrument zone's sample.
constexpr unsigned kInstrumentGen = 41;
constexpr unsigned kSampleGen = 53;
// A flag in a sample record's type field; presetSamples heeds it only when the font's version
// marks it as compressed.
constexpr unsigned kCompressedSample = 0x10;
// Each sample is followed by 46 zero words, which FluidSynth reads with it.
constexpr long long kSampleTail = 46;

// FluidSynth's file callbacks: one reader per open, with its place in the file.
struct Reader {
    // Keeps the font, and with it the descriptor, alive until closeFont deletes the reader.
    std::shared_ptr<FontFile> font;
    long long at = 0;
};

// Finds the font by its registered name, not on the disk, and turns the weak entry into a share of
// its own. A name that is unknown, or whose font is gone, gives null, so the open fails.
void *openFont(const char *name)
{
    std::shared_ptr<FontFile> font;
    {
        OpenFonts &fonts = openFonts();
        std::lock_guard lock(fonts.mutex);
        const auto it = fonts.byName.find(QByteArray(name));
        if (it != fonts.byName.end())
            font = it->second.lock();
    }
    return font ? new Reader{std::move(font), 0} : nullptr;
}

// The place moves on only when the whole range was delivered; after a failure it stays where it
// was.
int readFont(void *buffer, fluid_long_long_t count, void *handle)
{
    auto *reader = static_cast<Reader *>(handle);
    if (count < 0 || !reader->font->read(static_cast<char *>(buffer), reader->at, count))
        return FLUID_FAILED;
    reader->at += count;
    return FLUID_OK;
}

// Works out the new place first and stores it only if it is valid. In a font of 1000 bytes,
// SEEK_END with -46 gives 954. A place past the end is accepted here, but a read from there fails.
int seekFont(void *handle, fluid_long_long_t offset, int origin)
{
    auto *reader = static_cast<Reader *>(handle);
    long long at = offset;
    if (origin == SEEK_CUR)
        at += reader->at;
    else if (origin == SEEK_END)
        at += reader->font->size();
    else if (origin != SEEK_SET)
        return FLUID_FAILED;
    if (at < 0)
        return FLUID_FAILED;
    reader->at = at;
    return FLUID_OK;
}

fluid_long_long_t tellFont(void *handle)
{
    return static_cast<Reader *>(handle)->at;
}

int closeFont(void *handle)
{
    delete static_cast<Reader *>(handle);
    return FLUID_OK;
}

}

Bytes Bytes::make(long long size)
{
    Bytes bytes;
    if (size < 0 || (unsigned long long)size > (unsigned long long)PTRDIFF_MAX)
        return bytes;
    // At least one byte is allocated, so that null data means failure and not an empty range;
    // `size` still says 0 for an empty one.
    bytes.data = std::shared_ptr<char[]>(new (std::nothrow) char[std::size_t(std::max(size, 1LL))]);
    bytes.size = bytes.data ? size : 0;
    return bytes;
}

// The detached thread holds its own share of the object, so the queue and its mutex last until
// run() returns, even when every font has let go of them.
std::shared_ptr<FontReads> FontReads::start(FontHook hook)
{
    std::shared_ptr<FontReads> reads(new FontReads(std::move(hook)));
    try {
        std::thread([reads] { reads->run(); }).detach();
        reads->threaded_ = true;
    } catch (const std::system_error &) {
        // No thread to be had: each is made by whoever asks for it.
    }
    return reads;
}

// Does the file work of one job and leaves the outcome in the job. It is called without mutex_
// held, since any of these calls may block. A hook that returns false makes its step fail as the
// system call would.
void FontReads::make(Job &job) const
{
    switch (job.kind) {
    case Job::Kind::Open: {
        if (hook_ && !hook_(FontAccess::Open))
            return;
        const int fd = ::open(job.path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Only a file that is not there counts as missing; a refused permission, say, is a
            // plain failure.
            job.missing = errno == ENOENT;
            return;
        }
        struct stat st {};
        // The check is made on the open descriptor, so it describes the very file that will be
        // read, even if the path has come to name another one.
        if ((hook_ && !hook_(FontAccess::Stat)) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        job.fd = fd;
        job.size = st.st_size;
        job.ok = true;
        return;
    }
    case Job::Kind::Read:
        if (hook_ && !hook_(FontAccess::Read))
            return;
        job.ok = readAll(job.fd, job.into.data.get() + job.offset, job.at, job.count);
        return;
    case Job::Kind::Close:
        ::close(job.fd);
        job.ok = true;
        return;
    }
}

// Takes jobs in the order they were queued, one at a time. After giveUp it skips opens and reads
// but still makes the closes, and it ends once no file it counts as open is left.
void FontReads::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || (givenUp_ && openFiles_ == 0); });
        if (jobs_.empty())
            return;   // given up, and every file closed
        const std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        if (givenUp_ && job->kind != Job::Kind::Close) {
            job->done = true;   // nobody waits for it any more
            continue;
        }
        // Let go while the file is accessed, so that others can queue jobs and giveUp can wake
        // those who wait, even if this access hangs.
        lock.unlock();
        make(*job);   // what it reads into stays while it lasts: the job keeps it
        lock.lock();
        if (job->kind == Job::Kind::Close) {
            --openFiles_;
        } else if (job->kind == Job::Kind::Open && job->ok) {
            // ask() sets `abandoned` under the same mutex, so a new descriptor has exactly one
            // owner: the asker who still waits, or this thread, which closes it at once.
            if (job->abandoned)
                ::close(job->fd);   // opened for nobody
            else
                ++openFiles_;
        }
        job->done = true;
        changed_.notify_all();
    }
}

// Returns true when the job was dealt with, which does not mean it succeeded: callers must look at
// `ok` too. False means that giveUp came first, and the job's results must then be left alone, as
// the reading thread may still be writing them.
bool FontReads::ask(const std::shared_ptr<Job> &job)
{
    if (!threaded_) {
        if (givenUp())
            return false;
        make(*job);
        return true;
    }
    std::unique_lock lock(mutex_);
    if (givenUp_)
        return false;
    jobs_.push_back(job);
    changed_.notify_all();
    // The condition variable serves the reading thread and all askers alike, which is why every
    // notification goes to all of them.
    changed_.wait(lock, [&] { return job->done || givenUp_; });
    if (!job->done)
        job->abandoned = true;   // the reading thread finishes it for nobody
    return job->done;
}

// On success the caller owns the descriptor and must hand it back through close(), which also
// keeps the count of open files right.
FontReads::Opened FontReads::open(const QString &path)
{
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Open;
    job->path = QFile::encodeName(path);
    Opened opened;
    if (!ask(job))
        return opened;
    opened.missing = job->missing;
    if (job->ok) {
        opened.fd = job->fd;
        opened.size = job->size;
    }
    return opened;
}

bool FontReads::read(int fd, const Bytes &into, long long offset, long long at, long long count)
{
    if (count <= 0)
        return count == 0;
    // Compares by subtraction so that no sum can overflow: with a size of 100 and an offset of 90,
    // a count of 20 is refused because only 10 bytes are left.
    if (!into.data || offset < 0 || offset > into.size || count > into.size - offset || at < 0)
        return false;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Read;
    job->fd = fd;
    job->into = into;
    job->offset = offset;
    job->at = at;
    job->count = count;
    return ask(job) && job->ok;
}

// Queues the close and returns without waiting for it. It stands behind the reads queued earlier,
// so none of those finds its descriptor closed.
void FontReads::close(int fd)
{
    if (fd < 0)
        return;
    if (!threaded_) {
        ::close(fd);
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Close;
    job->fd = fd;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

// Frees everyone who waits in ask() and makes later opens and reads fail. Closes are still
// accepted, and the reading thread needs them to come to its end.
void FontReads::giveUp()
{
    {
        std::lock_guard lock(mutex_);
        givenUp_ = true;
    }
    changed_.notify_all();
}

bool FontReads::givenUp() const
{
    std::lock_guard lock(mutex_);
    return givenUp_;
}

FromMemoryOnly::FromMemoryOnly()
    : was_(std::exchange(tFromMemoryOnly, true))
{
}

// Puts back the earlier value instead of false, so that an inner object on the same thread does
// not end the outer one's effect.
FromMemoryOnly::~FromMemoryOnly()
{
    tFromMemoryOnly = was_;
}

// Returns null if the file cannot be opened or its layout cannot be read. In the second case the
// font's destructor closes the descriptor, and the name was never registered.
std::shared_ptr<FontFile> FontFile::open(const QString &path, std::shared_ptr<FontReads> reads, bool *missing)
{
    // Opened and statted by the reading thread: a mount that hangs holds up nobody who closes.
    const FontReads::Opened opened = reads->open(path);
    if (missing)
        *missing = opened.missing;
    if (opened.fd < 0)
        return nullptr;
    // Numbers the fonts over the whole process, so the same path opened twice gets two names and
    // two entries in the table.
    static std::atomic<unsigned> fonts{0};
    std::shared_ptr<FontFile> font(new FontFile);
    font->fd_ = opened.fd;
    font->reads_ = std::move(reads);
    font->size_ = opened.size;
    font->path_ = path;
    font->name_ = QByteArray("/proc/self/fd/velkora-font-") + QByteArray::number(++fonts);
    // Everything but the samples is kept in memory: a font whose layout cannot be read could
    // only be read from the disk, under the synthesizer's lock too.
    if (!font->readLayout())
        return nullptr;
    // Registered last: openFont can find a font only when its kept pieces are complete. They do
    // not change afterwards, so read() uses them without a lock.
    OpenFonts &openNow = openFonts();
    std::lock_guard lock(openNow.mutex);
    openNow.byName[font->name_] = font;
    return font;
}

FontFile::~FontFile()
{
    {
        OpenFonts &fonts = openFonts();
        std::lock_guard lock(fonts.mutex);
        const auto it = fonts.byName.find(name_);
        if (it != fonts.byName.end() && it->second.expired())
            fonts.byName.erase(it);
    }
    reads_->close(fd_);   // by the reading thread: a close may wait for the file's server too
}

// Memory for a range, with a warning in the log when there is none; the caller must check `data`
// for null.
Bytes FontFile::bytesFor(long long count) const
{
    Bytes bytes = Bytes::make(count);
    if (!bytes.data) {
        char text[160];
        std::snprintf(text, sizeof text, "%lld bytes from %s", count, QFile::encodeName(path_).constData());
        later_log::warning(*QLoggingCategory::defaultCategory(),
                           "Velkora: a soundfont's range cannot be held in memory and is not read: %s", text);
    }
    return bytes;
}

// Reads into a buffer of its own and copies afterwards. After giveUp the reading thread may still
// be filling the buffer when this call has returned, and `to` is often an array on the caller's
// stack.
bool FontFile::readRaw(char *to, long long at, long long count)
{
    const Bytes bytes = Bytes::make(count);
    if (!bytes.data || !reads_->read(fd_, bytes, 0, at, count))
        return false;
    std::memcpy(to, bytes.data.get(), std::size_t(count));
    return true;
}

// Walks the chunk headers to find the sample data and the preset tables, then reads everything
// outside the sample data into kept_. False means that a read failed, memory ran out or the font
// has no sample data.
bool FontFile::readLayout()
{
    // RIFF "sfbk": a LIST "INFO" (the version), a LIST "sdta" (the sample data: "smpl", and
    // "sm24" for 24-bit samples) and a LIST "pdta" (the preset tables).
    char head[12];
    if (!readRaw(head, 0, 12) || !is(head, "RIFF") || !is(head + 8, "sfbk"))
        return false;
    // The size in the header counts from byte 8. The smaller of that end and the file's real one
    // is used, so a wrong size does not lead the walk past the file.
    const long long end = std::min(size_, 8 + (long long)little(reinterpret_cast<unsigned char *>(head + 4), 4));
    std::map<std::string, Table> tables;
    for (long long at = 12; at + 12 <= end;) {
        char chunk[12];
        if (!readRaw(chunk, at, 12))
            return false;
        const long long size = little(reinterpret_cast<unsigned char *>(chunk + 4), 4);
        // Chunks start at even offsets: one at 100 with 5 bytes of data is followed by a pad byte,
        // and the next starts at 114.
        const long long next = at + 8 + size + (size & 1);
        if (is(chunk, "LIST")) {
            // The 12 bytes skipped are the LIST name, its size and its type; the inner chunks
            // follow, padded in the same way.
            for (long long sub = at + 12; sub + 8 <= std::min(next, end);) {
                char subHead[8];
                if (!readRaw(subHead, sub, 8))
                    return false;
                const long long subSize = little(reinterpret_cast<unsigned char *>(subHead + 4), 4);
                if (is(chunk + 8, "sdta") && is(subHead, "smpl")) {
                    samplesAt_ = sub + 8;
                    samplesSize_ = subSize;
                } else if (is(chunk + 8, "sdta") && is(subHead, "sm24")) {
                    lowBytesAt_ = sub + 8;
                    lowBytesSize_ = subSize;
                } else if (is(chunk + 8, "INFO") && is(subHead, "ifil") && subSize >= 2) {
                    // The first two bytes are the major version; 3 marks a font whose samples may
                    // be compressed.
                    unsigned char version[2];
                    if (readRaw(reinterpret_cast<char *>(version), sub + 8, 2))
                        compressed_ = little(version, 2) == 3;
                } else if (is(chunk + 8, "pdta")) {
                    tables[std::string(subHead, 4)] = {sub + 8, subSize};
                }
                sub += 8 + subSize + (subSize & 1);
            }
        }
        at = next;
    }
    // A table the font lacks is created here as a new entry, so no check for its presence is
    // needed.
    presets_ = tables["phdr"];
    presetBags_ = tables["pbag"];
    presetGens_ = tables["pgen"];
    instruments_ = tables["inst"];
    instrumentBags_ = tables["ibag"];
    instrumentGens_ = tables["igen"];
    samples_ = tables["shdr"];
    if (samplesSize_ <= 0)
        return false;
    // All but the sample data, kept: some hundred kilobytes for a font of a hundred megabytes.
    std::vector<Range> outside{{samplesAt_, samplesAt_ + samplesSize_}};
    if (lowBytesSize_ > 0)
        outside.push_back({lowBytesAt_, lowBytesAt_ + lowBytesSize_});
    std::sort(outside.begin(), outside.end(), [](const Range &a, const Range &b) { return a.from < b.from; });
    // `from` is where the part not yet dealt with begins. In a file of 1000 bytes with samples at
    // 200 to 800, the first round keeps 0 to 200, and the last keeps 800 to 1000.
    long long from = 0;
    // An empty range at the end of the file, so that the loop also keeps what follows the last
    // sample data.
    outside.push_back({size_, size_});
    for (const Range &gap : outside) {
        const long long to = std::min(gap.from, size_);
        if (to > from) {
            Piece piece{from, bytesFor(to - from)};
            if (!piece.bytes.data || !reads_->read(fd_, piece.bytes, 0, from, to - from)) {
                kept_.clear();
                return false;
            }
            kept_.push_back(std::move(piece));
        }
        // The larger of the two, so that ranges that overlap cannot move it back.
        from = std::max(from, gap.to);
    }
    return true;
}

// Finds the piece that holds `at` by binary search, so the pieces must be sorted by their start.
// `next` gets the start of the first piece after `at`, or LLONG_MAX, also when null is returned:
// it tells the caller how far the gap goes.
const FontFile::Piece *FontFile::pieceAt(const std::vector<Piece> &pieces, long long at, long long *next) const
{
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), at, [](long long a, const Piece &p) { return a < p.at; });
    *next = after == pieces.end() ? LLONG_MAX : after->at;
    if (after == pieces.begin())
        return nullptr;
    // The last piece that starts at or before `at`; it may still end before it, and then `at` lies
    // in a gap.
    const Piece &piece = *(after - 1);
    return at < piece.at + piece.bytes.size ? &piece : nullptr;
}

// Puts the range together from kept pieces, fetched pieces and, for the gaps between them, the
// file. One call may cross several of these. A range not wholly inside the file is refused before
// anything is copied.
bool FontFile::read(char *to, long long at, long long count)
{
    if (at < 0 || count < 0 || at > size_ || count > size_ - at)
        return false;
    while (count > 0) {
        long long nextKept = LLONG_MAX, nextFetched = LLONG_MAX;
        long long n = 0;
        if (const Piece *piece = pieceAt(kept_, at, &nextKept)) {
            n = std::min(count, piece->at + piece->bytes.size - at);
            std::memcpy(to, piece->bytes.data.get() + (at - piece->at), std::size_t(n));
        } else {
            // Held during the copy as well, so that forget() cannot free the piece while it is
            // being read.
            std::unique_lock lock(mutex_);
            if (const Piece *fetched = pieceAt(fetched_, at, &nextFetched)) {
                n = std::min(count, fetched->at + fetched->bytes.size - at);
                std::memcpy(to, fetched->bytes.data.get() + (at - fetched->at), std::size_t(n));
            } else {
                // Released before the file is read: readFile takes the same mutex, and a slow read
                // must not hold up other readers.
                lock.unlock();
                // Goes only as far as the next piece in memory. With 500 bytes wanted at 1000 and
                // a piece starting at 1200, 200 come from the file and the rest from the next
                // round.
                n = std::min({count, nextKept - at, nextFetched - at});
                // No memory is asked for when the read is going to be refused; readFile turns it
                // down before it looks at the buffer.
                const Bytes bytes = tFromMemoryOnly ? Bytes() : bytesFor(n);
                if (!readFile(bytes, 0, at, n))
                    return false;
                std::memcpy(to, bytes.data.get(), std::size_t(n));
            }
        }
        to += n;
        at += n;
        count -= n;
    }
    return true;
}

// The one way to the file once the layout is read, and the place where such reads are counted. A
// refused read counts only as refused; one without memory or with an error counts as both made and
// failed.
bool FontFile::readFile(const Bytes &into, long long offset, long long at, long long count)
{
    {
        std::lock_guard lock(mutex_);
        if (tFromMemoryOnly) {
            ++refusedReads_;
            return false;
        }
        ++fileReads_;
    }
    if (into.data && reads_->read(fd_, into, offset, at, count))
        return true;
    std::lock_guard lock(mutex_);
    ++failedReads_;
    return false;
}

int FontFile::fileReads() const
{
    std::lock_guard lock(mutex_);
    return fileReads_;
}

int FontFile::failedReads() const
{
    std::lock_guard lock(mutex_);
    return failedReads_;
}

int FontFile::refusedReads() const
{
    std::lock_guard lock(mutex_);
    return refusedReads_;
}

std::vector<FontFile::Range> FontFile::presetSamples(int bank, int program) const
{
    // The preset's zones name instruments, the instruments' zones samples: every sample the
    // preset may play, as FluidSynth loads them.
    std::vector<Range> ranges;
    // Reads one number from a record of a table in kept_, so the disk is not touched. False when
    // the record lies outside its table or the bytes are not all in one piece, which is how
    // damaged indexes are stopped.
    auto field = [this](const Table &table, long long record, int recordSize, int offset, int bytes, unsigned *value) {
        const long long at = table.at + record * recordSize + offset;
        if (record < 0 || (record + 1) * recordSize > table.size)
            return false;
        long long next = 0;
        const Piece *piece = pieceAt(kept_, at, &next);
        if (!piece || at + bytes > piece->at + piece->bytes.size)
            return false;
        *value = little(reinterpret_cast<const unsigned char *>(piece->bytes.data.get() + (at - piece->at)), bytes);
        return true;
    };
    // Records of the generators from index `first` to `last` (excluded) with operator `oper`.
    auto amounts = [&](const Table &gens, unsigned first, unsigned last, unsigned oper) {
        std::vector<unsigned> found;
        for (unsigned g = first; g < last; ++g) {
            unsigned op = 0, amount = 0;
            if (!field(gens, g, 4, 0, 2, &op) || !field(gens, g, 4, 2, 2, &amount))
                break;
            if (op == oper)
                found.push_back(amount);
        }
        return found;
    };
    // Follows one preset or instrument through its zones to the amounts of `oper`. A header stores
    // only its first zone; the next header's first zone ends the list, so 3 followed by 5 means
    // zones 3 and 4. Generators are bounded by the next zone in the same way.
    auto zones = [&](const Table &headers, int headerSize, int bagAt, unsigned header, const Table &bags, const Table &gens,
                     unsigned oper) {
        std::vector<unsigned> found;
        unsigned bag = 0, lastBag = 0;
        if (!field(headers, header, headerSize, bagAt, 2, &bag) || !field(headers, header + 1, headerSize, bagAt, 2, &lastBag))
            return found;
        for (unsigned b = bag; b < lastBag; ++b) {
            unsigned gen = 0, lastGen = 0;
            if (!field(bags, b, 4, 0, 2, &gen) || !field(bags, b + 1, 4, 0, 2, &lastGen))
                break;
            for (unsigned amount : amounts(gens, gen, lastGen, oper))
                found.push_back(amount);
        }
        return found;
    };
    // A missing table has size 0 and gives -1, so the loop does not run.
    const long long presetCount = presets_.size / 38 - 1;   // the last record ends the table
    for (long long p = 0; p < presetCount; ++p) {
        unsigned number = 0, presetBank = 0;
        if (!field(presets_, p, 38, 20, 2, &number) || !field(presets_, p, 38, 22, 2, &presetBank))
            break;
        if (int(number) != program || int(presetBank) != bank)
            continue;
        // Two steps through the same helper: the amounts found in the preset's zones are
        // instrument numbers, and those found in the instruments' zones are sample numbers.
        for (unsigned instrument : zones(presets_, 38, 24, unsigned(p), presetBags_, presetGens_, kInstrumentGen)) {
            for (unsigned sample : zones(instruments_, 22, 20, instrument, instrumentBags_, instrumentGens_, kSampleGen)) {
                unsigned start = 0, end = 0, type = 0;
                if (!field(samples_, sample, 46, 20, 4, &start) || !field(samples_, sample, 46, 24, 4, &end)
                    || !field(samples_, sample, 46, 44, 2, &type) || end < start)
                    continue;
                if (compressed_ && (type & kCompressedSample)) {
                    // For a compressed sample, start and end are byte offsets into the chunk, so
                    // they are not doubled and no tail is added.
                    ranges.push_back({samplesAt_ + start, samplesAt_ + end + 1});
                    continue;
                }
                // Otherwise they count 16-bit words. A sample from 100 to 200 takes bytes 200 to
                // 492 of the chunk, 2 * (200 + 46) being its end; its low bytes, one per word,
                // take 100 to 246.
                ranges.push_back({samplesAt_ + 2LL * start, samplesAt_ + 2LL * (end + kSampleTail)});
                if (lowBytesSize_ > 0)
                    ranges.push_back({lowBytesAt_ + start, lowBytesAt_ + end + kSampleTail});
            }
        }
    }
    // Cuts each range at the end of the chunk it starts in, since the tail or a wrong end may
    // reach beyond it. A range that starts past its chunk comes out empty or reversed, and fetch()
    // skips it.
    for (Range &range : ranges) {
        const bool low = lowBytesSize_ > 0 && range.from >= lowBytesAt_ && range.from < lowBytesAt_ + lowBytesSize_;
        range.to = std::min(range.to, low ? lowBytesAt_ + lowBytesSize_ : samplesAt_ + samplesSize_);
    }
    return ranges;
}

// Reads a preset's samples into memory ahead of time, so that read() finds them there under a
// FromMemoryOnly. Returns false if any range could not be read; a preset that is not found has no
// ranges and gives true.
bool FontFile::fetch(int bank, int program)
{
    std::vector<Range> ranges = presetSamples(bank, program);
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.from < b.from; });
    std::vector<Piece> pieces;
    bool complete = true;
    for (std::size_t i = 0; i < ranges.size();) {
        Range merged = ranges[i];
        // Joins ranges that overlap or touch, as zones often share samples: 100 to 200 and 150 to
        // 260 become one read of 100 to 260.
        for (++i; i < ranges.size() && ranges[i].from <= merged.to; ++i)
            merged.to = std::max(merged.to, ranges[i].to);
        if (merged.to <= merged.from)
            continue;
        Piece piece{merged.from, bytesFor(merged.to - merged.from)};
        if (!readFile(piece.bytes, 0, merged.from, merged.to - merged.from)) {
            complete = false;   // the preset is not to be loaded: the rest need not be read
            break;
        }
        pieces.push_back(std::move(piece));
    }
    // Taken only now, after all the reading, so that other threads can use the font meanwhile.
    // What was read before a failure is added too and stays until forget().
    std::lock_guard lock(mutex_);
    for (Piece &piece : pieces)
        fetched_.push_back(std::move(piece));
    // Sorted again after each addition, because pieceAt searches by halves.
    std::sort(fetched_.begin(), fetched_.end(), [](const Piece &a, const Piece &b) { return a.at < b.at; });
    return complete;
}

// The pieces are swapped out under the lock and freed after it is released, so that freeing many
// megabytes holds up no reader.
void FontFile::forget()
{
    std::vector<Piece> fetched;
    {
        std::lock_guard lock(mutex_);
        fetched.swap(fetched_);
    }
}

// FluidSynth's default loader, with its file access replaced by the callbacks above: it can open
// only names that FontFile::open has registered. Returns null if the loader cannot be made or does
// not take the callbacks; in the second case it is deleted first.
fluid_sfloader_t *fluid_engine::newFontLoader(fluid_settings_t *settings)
{
    fluid_sfloader_t *loader = fl()->new_fluid_defsfloader(settings);
    if (loader && fl()->fluid_sfloader_set_callbacks(loader, openFont, readFont, seekFont, tellFont, closeFont) != FLUID_OK) {
        fl()->delete_fluid_sfloader(loader);
        return nullptr;
    }
    return loader;
}

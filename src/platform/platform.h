#pragma once
// The services the program takes from the machine. Each is an interface with a real
// implementation and a fake for tests; MW receives one Platform and uses nothing else.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A 60-per-second tick counter and a microsecond clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int Ticks() const = 0;
    virtual double Microseconds() const = 0;
    // True when the clock moves on by itself (the machine's); a test's clock moves only when
    // the test moves it, and then nothing may wait on it in real time.
    virtual bool RealTime() const { return true; }
};

// The software instrument: one synthesizer, one MIDI channel per note player. A note played
// while no audio output can be opened is not heard, and is not played later either, when the
// output comes back.
class SoundEngine {
public:
    virtual ~SoundEngine() = default;
    // An InstrumentNumber: 1..128 GM program; v*128+p GS variation; 16384+k drum kit.
    virtual void setInstrument(int channel, int instrumentNumber) = 0;
    // Velocity 0 releases the key.
    virtual void playNote(int channel, int key, int velocity) = 0;
    virtual void allNotesOff() = 0;
    // True once the soundfonts are loaded and notes are heard.
    virtual bool ready() const = 0;
    // Begins loading the instruments, for an engine made to wait until the window is up;
    // once only, later calls do nothing.
    virtual void start() {}

    // Why no audio output could be opened: there was none at the start, the one it had was
    // lost, or a sound server took the output and did not play it. In each case it is tried
    // again at later notes, and the sound comes (back) by itself.
    enum class NoOutput { AtStart, Lost, NotPlayed };
    // Told once, the first time no audio output can be opened (the notes go on silently), and
    // why; not again when the output comes back or fails anew. Called on one of the engine's own
    // threads, or at once by the setter when that first time has passed already, with the
    // engine's lock held: the handler only hands the news on (posts it to its own thread).
    // One handler; an empty one removes it, and once the setter returns the old one is not
    // called any more.
    using NoOutputHandler = std::function<void(NoOutput why)>;
    virtual void setNoOutputHandler(NoOutputHandler) {}
};

// Notes queued ahead in the synthesizer's own time (its rendered samples), so that they start
// on the sample they are due whenever the caller wakes up. Times are in the Clock's
// microseconds, tied to the synthesizer's time by anchor(). All calls from one thread.
class SoundQueue {
public:
    virtual ~SoundQueue() = default;
    // False until the synthesizer is ready to take queued notes.
    virtual bool queueReady() const = 0;
    // Ties the clock's `nowUs` to the synthesizer's time now; queued notes are taken back.
    virtual void anchor(double nowUs) = 0;
    // Queues a note for the clock time atUs (a time already past plays at once). Notes queued
    // for the same time keep the order they were queued in. `tag` (> 0) is told back by
    // playedTag() once the note has been handed to the synthesizer.
    virtual void queueNote(int channel, int key, int velocity, double atUs, int tag) = 0;
    // Takes back every note still queued; returns the tag of the last note played (0: none
    // since the anchor). Notes are played in the order they were queued.
    virtual int unqueueAll() = 0;
    virtual int playedTag() const = 0;
    // The clock time a queued note was queued for, read back from the synthesizer when it
    // played (for measurements); tag is set by the queue's recorder.
    using PlayedFn = std::function<void(int tag, double queuedForUs)>;
    virtual void setPlayedRecorder(PlayedFn fn) = 0;
    // How long after its time a note due now is heard: what the audio output holds ahead of
    // what it plays, and as much more as the sound has fallen behind the clock since the anchor
    // (the sound server or the machine stood still). Changes while the output plays; asked on
    // the thread that anchors.
    virtual double heardAfterUs() const { return 0; }
    // False while the output that will play what is queued has not yet told when its sound is
    // heard (it is opening, going on, or no output plays): heardAfterUs() is then only a guess,
    // and the window waits for the figure before it follows a note.
    virtual bool heardKnown() const { return true; }
};

// Whether a key is down now, by Mac virtual key code, whatever control has the focus.
class KeyState {
public:
    // Told on the window's thread each time a key goes down (true) or comes up (false),
    // so the computer-keyboard piano can follow keys without polling.
    using KeyChangeHandler = std::function<void(int macKeyCode, bool down)>;

    virtual ~KeyState() = default;
    virtual bool isKeyDown(int macKeyCode) const = 0;
    virtual bool optionKey() const = 0;
    virtual bool shiftKey() const = 0;
    virtual bool controlKey() const = 0;

    // One handler; setting another replaces it, an empty one removes it.
    void setKeyChangeHandler(KeyChangeHandler handler) { keyChangeHandler_ = std::move(handler); }

protected:
    void notifyKeyChange(int macKeyCode, bool down) const
    {
        // A copy, so the handler may replace itself while it runs.
        if (const KeyChangeHandler handler = keyChangeHandler_)
            handler(macKeyCode, down);
    }

private:
    KeyChangeHandler keyChangeHandler_;
};

// A modal message dialog with a caution icon and up to three buttons.
struct MessageSpec {
    QString message;
    QString explanation;
    QString actionCaption;          // empty: no action button
    QString alternateCaption;       // empty: no alternate-action button
    bool cancelVisible = false;
    bool alternateIsDefault = false;
};

class QPainter;
class QRectF;

class QSizeF;

// Draws page `page` (from 0) of a print job; `target` is the page's printable area on the
// painter's device.
using PageDrawer = std::function<void(QPainter &painter, const QRectF &target, int page)>;
// The pages a print job takes on a printable area of that size (known once the print dialog
// has settled the paper).
using PageCounter = std::function<int(const QSizeF &printableArea)>;

// What came of a print dialog.
struct PrintResult {
    enum Outcome {
        Cancelled,
        Printed,
        NoPageInRange,   // confirmed with a page range that holds no page of the job: nothing sent
        Failed,          // the printer could not be started
    };
    Outcome outcome = Cancelled;
    int jobPages = 0;    // the pages of the job on the paper chosen (0 when cancelled)
    QString file;        // the file a printer that writes one (a PDF file) was to write; empty for a printer
};

class Dialogs {
public:
    enum Answer { Action, Alternate, Cancel, None };
    virtual ~Dialogs() = default;
    virtual Answer message(const MessageSpec &prompt) = 0;
    // Empty result: cancelled. filter is a Qt name filter such as "楽譜 (*.note)".
    virtual QString openFile(const QString &filter) = 0;
    // The save dialog asks nothing about replacing an existing file: its caller may still
    // change the name, and asks about the file it will write.
    virtual QString saveFile(const QString &proposedName, const QString &filter) = 0;
    // The page set-up dialog, opened on the set-up given as the printing services' own bytes
    // (empty: their default). True, with the confirmed set-up in *setup, when confirmed.
    virtual bool pageSetup(QByteArray *setup) = 0;
    // The print dialog on that set-up; when confirmed, prints the pages `count` gives for the
    // chosen paper with `draw`, or those of them in the page range chosen in the dialog.
    virtual PrintResult print(const QByteArray &setup, const PageCounter &count, const PageDrawer &draw) = 0;
};

// The desktop picture of the main screen. Reading and setting it runs another program, so the
// caller never waits: each call is asked for now and answered later, on the event loop of the
// thread that asked (or before the call returns, when no program needs to run), in the order the
// calls were asked for. A read sees every set asked before it; a set comes after every read asked
// before it. Nothing is answered once the object is gone.
class DesktopBackground {
public:
    // Told the full path (or URI) of the current picture; empty when unknown.
    using ImageRead = std::function<void(const QString &current)>;
    // Told whether the picture was set.
    using ImageSet = std::function<void(bool ok)>;
    // Names the picture to set once the set's turn has come (empty: none).
    using PathWhenDue = std::function<QString()>;
    // How long quitting waits, at most, for the picture to be put back to have begun (see
    // whenSettled); with the program's usual ending (a tenth of a second) after it, a quit
    // stays within 0.2 s in all.
    static constexpr int kQuitWaitMs = 100;

    virtual ~DesktopBackground() = default;
    virtual void readImage(ImageRead done) = 0;
    // Makes the file the desktop picture; done (may be empty) is told false when it could not,
    // or when a set asked later took its place before its turn came.
    void setImage(const QString &path, ImageSet done = {})
    {
        setImageWhenDue([path] { return path; }, std::move(done));
    }
    // The same, with the picture named only once every call asked before has been answered,
    // so that it may depend on what they told. An empty name sets nothing and is told false.
    virtual void setImageWhenDue(PathWhenDue path, ImageSet done) = 0;
    // Runs then (on the event loop, or before the call returns) once every call asked so far
    // has been answered, but for the last set, which need only have begun: a set that has
    // begun is carried through, both of its keys, also when the object goes meanwhile (and
    // the program with it), whereas a call not yet begun then is dropped.
    virtual void whenSettled(std::function<void()> then) = 0;
    // The system's folder of desktop pictures; empty when there is none.
    virtual QString picturesFolder() = 0;
    // Every folder of desktop pictures the system has (the one above unless told otherwise).
    virtual QStringList picturesFolders()
    {
        const QString folder = picturesFolder();
        return folder.isEmpty() ? QStringList() : QStringList{folder};
    }
};

// The system's output volume.
class SystemVolume {
public:
    virtual ~SystemVolume() = default;
    virtual void setLevel(int level0to7) = 0;
};

struct Platform {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<SoundEngine> sound;
    std::shared_ptr<KeyState> keys;
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<DesktopBackground> desktop;
    std::shared_ptr<SystemVolume> volume;
    QString appFolder;        // the application's own folder (holds ScoreBox)
    QString resourcesFolder;  // the pictures and data (platform/app_folders.h)
    QString dataFolder;       // the user's application-data folder

    // The machine's own services (FluidSynth, the steady clock, Qt dialogs...). Call it
    // once the QApplication exists: the key state listens to the application's key events.
    // appFolder is the folder above the executable's (build/ for build/bin/velkora, the
    // prefix for an installed one), resourcesFolder build/Resources or <prefix>/share/velkora
    // (findAppFolders), dataFolder the user's ~/.local/share.
    static Platform real();
};

#pragma once
// Fakes of the platform services for tests: each records what it was asked and answers
// what the test sets. Single-threaded, but for the sound engine's no-output report, which a test
// may send from a thread of its own; nothing here touches the machine.

#include "platform/platform.h"
#include "platform/desktop/process_runner.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QQueue>
#include <QSet>

#include <memory>
#include <mutex>
#include <optional>

// A clock the test sets and moves on. Ticks and microseconds come from one count of
// nanoseconds, so they always agree.
class FakeClock : public Clock {
public:
    int Ticks() const override;
    double Microseconds() const override;
    bool RealTime() const override { return false; }

    void setMicroseconds(double us);
    void advanceMicroseconds(double us);
    void advanceMs(double ms) { advanceMicroseconds(ms * 1000.0); }
    // To the start of the tick n ticks later than the current one.
    void advanceTicks(int n);
    void setTicks(int ticks);

private:
    qint64 ns_ = 0;
};

class FakeSoundEngine : public SoundEngine {
public:
    struct Note {
        int channel;
        int key;
        int velocity;
        bool operator==(const Note &) const = default;
    };
    struct InstrumentChoice {
        int channel;
        int instrumentNumber;
        bool operator==(const InstrumentChoice &) const = default;
    };

    void setInstrument(int channel, int instrumentNumber) override;
    void playNote(int channel, int key, int velocity) override;
    void allNotesOff() override { ++allNotesOffCount; }
    bool ready() const override { return isReady; }
    void start() override { ++startCalls; }
    void setNoOutputHandler(NoOutputHandler handler) override;

    // Tells the handler that no output could be opened, and why, as the engine does (the test
    // may call it from a thread of its own); false when no handler is set.
    bool tellNoOutput(NoOutput why);

    // The instrument last chosen for the channel; 0 if none.
    int instrument(int channel) const { return currentInstrument.value(channel, 0); }
    QList<Note> notesOn(int channel) const;   // the calls with a velocity above 0
    void clear();

    int startCalls = 0;
    QList<Note> notes;                    // every playNote call, in order
    // And the time of the input event being handled at each (input_time.h); none: no event.
    QList<std::optional<long long>> noteTimes;
    QList<InstrumentChoice> instruments;  // every setInstrument call, in order
    QMap<int, int> currentInstrument;
    int allNotesOffCount = 0;
    bool isReady = true;

private:
    std::mutex handlerMutex_;
    NoOutputHandler noOutput_;
};

class FakeKeyState : public KeyState {
public:
    bool isKeyDown(int macKeyCode) const override { return down_.contains(macKeyCode); }
    bool optionKey() const override { return option; }
    bool shiftKey() const override { return shift; }
    bool controlKey() const override { return control; }

    // Presses or releases a key; the key-change handler hears of real changes only.
    void setKeyDown(int macKeyCode, bool down);
    void releaseAll();

    bool option = false;
    bool shift = false;
    bool control = false;

private:
    QSet<int> down_;
};

// Answers from queues; an empty queue answers Cancel / an empty file name (cancelled).
class FakeDialogs : public Dialogs {
public:
    Answer message(const MessageSpec &prompt) override;
    QString openFile(const QString &filter) override;
    QString saveFile(const QString &proposedName, const QString &filter) override;
    // Confirms with the next queued set-up; cancels when the queue is empty.
    bool pageSetup(QByteArray *setup) override;
    // Cancels unless a printer is set: then hands it the job (a test prints to a PDF file).
    PrintResult print(const QByteArray &setup, const PageCounter &count, const PageDrawer &draw) override;

    QQueue<Answer> messageAnswers;
    QQueue<QString> openAnswers;
    QQueue<QString> saveAnswers;

    QList<MessageSpec> messagesShown;
    QStringList openFilters;
    QList<QPair<QString, QString>> saveRequests;   // proposed name, filter

    QQueue<QByteArray> pageSetupAnswers;
    QList<QByteArray> pageSetupsShown;               // the set-up each dialog opened on
    std::function<PrintResult(const QByteArray &setup, const PageCounter &count, const PageDrawer &draw)> printer;
    QList<QByteArray> printSetupsShown;              // the set-up each print dialog opened on
};

// Answers every read with current and every set with setSucceeds (a set that succeeds makes its
// picture current), at once; with holdAnswers, the calls wait, in order, for the test to answer
// them with answerNext(), as a desktop whose program takes its time.
class FakeDesktopBackground : public DesktopBackground {
public:
    void readImage(ImageRead done) override;
    void setImageWhenDue(PathWhenDue path, ImageSet done) override;
    // Settled once no call waits for its answer: a held set has not begun.
    void whenSettled(std::function<void()> then) override;
    QString picturesFolder() override { return folder; }

    // Answers the oldest call still waiting, as the desktop stands now; false if none waits.
    bool answerNext();
    int waiting() const { return int(held_.size()); }

    QString current;
    QString folder;
    bool setSucceeds = true;
    bool holdAnswers = false;
    QStringList imagesSet;       // every picture a set named in its turn, in order
    int readCalls = 0;           // the reads asked for

private:
    QQueue<std::function<void()>> held_;
    QList<std::function<void()>> settled_;   // told once nothing is held
    void ask(std::function<void()> answer);
};

class FakeSystemVolume : public SystemVolume {
public:
    void setLevel(int level0to7) override { levels.append(level0to7); }
    int lastLevel() const { return levels.isEmpty() ? -1 : levels.constLast(); }

    QList<int> levels;   // every level asked for, as given
};

// Runs nothing: records the calls and keeps start()'s callbacks until the test finishes them,
// or end() kills the call. A call the test never finishes hangs, as a program that does not
// answer.
class FakeProcessRunner : public ProcessRunner {
public:
    bool available(const QString &program) override { return installed.contains(program); }
    RunId start(const ProgramCall &call, Done done) override;
    // Takes the call out of running and calls its done at once with a result that did not finish.
    void end(RunId id) override;
    // Takes the call out of running, telling nobody, as a program let go to run on.
    void release(RunId id) override;
    // Ends the oldest started call with the given result; false if none is running.
    bool finishNext(const ProcessResult &result);
    static ProcessResult success(const QByteArray &output = {});

    struct Running {
        RunId id = 0;
        ProgramCall call;
        Done done;
    };
    QStringList installed;
    QList<ProgramCall> started;    // start() calls
    QList<ProgramCall> ended;      // the running calls end() killed
    QList<ProgramCall> released;   // the running calls let go
    QQueue<Running> running;

private:
    RunId lastId_ = 0;
};

// Every fake service, shared with the Platform that fakePlatform() makes, so a test can
// look at what the window did.
struct FakeServices {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSoundEngine> sound = std::make_shared<FakeSoundEngine>();
    std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<FakeDesktopBackground> desktop = std::make_shared<FakeDesktopBackground>();
    std::shared_ptr<FakeSystemVolume> volume = std::make_shared<FakeSystemVolume>();
};

// A Platform of fakes. appFolder empty: the folder above the test executable's, as the
// program finds its own; resourcesFolder is always that folder's Resources (the build's
// pictures); dataFolder empty: the user's application-data folder (the tests point it into
// the build folder).
Platform fakePlatform(const FakeServices &services = FakeServices(), const QString &appFolder = QString(),
                      const QString &dataFolder = QString());

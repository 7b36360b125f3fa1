/*
 * Test doubles for the platform services, driven by plain public fields and queues. A test sets
 * the answers first, lets the program run, then reads the recorded calls back. Desktop calls and
 * started programs can be left pending in a queue; the test completes them later, and their
 * callbacks run inside the test's own call. fakePlatform() hands the same shared objects to the
 * program, so both sides see one state.
 */
#include "platform/fake/fakes.h"

#include "platform/app_folders.h"
#include "platform/input/input_time.h"

#include <QStandardPaths>

#include <cmath>
#include <utility>

namespace {
constexpr qint64 kNsPerSecond = 1000000000;
constexpr qint64 kTicksPerSecond = 60;
}

int FakeClock::Ticks() const
{
    // Rounds down to the tick in progress: 20 ms is 20000000 * 60 / 1000000000 = 1. The count is
    // cut to 32 bits, so it turns negative after 2147483647 ticks, about 414 days.
    return int(quint32(ns_ * kTicksPerSecond / kNsPerSecond));
}

double FakeClock::Microseconds() const
{
    return double(ns_) / 1000.0;
}

void FakeClock::setMicroseconds(double us)
{
    ns_ = qint64(std::llround(us * 1000.0));
}

void FakeClock::advanceMicroseconds(double us)
{
    ns_ += qint64(std::llround(us * 1000.0));
}

// Rounds up, so that Ticks() gives the same number back: tick 1 starts at 16666667 ns, while
// 16666666 ns would still read as tick 0.
void FakeClock::setTicks(int ticks)
{
    // The first nanosecond of that tick.
    ns_ = (qint64(ticks) * kNsPerSecond + kTicksPerSecond - 1) / kTicksPerSecond;
}

void FakeClock::advanceTicks(int n)
{
    // The part of the current tick already gone is dropped: from 20 ms (tick 1), one tick on is
    // 33333334 ns, not 36.7 ms.
    setTicks(Ticks() + n);
}

void FakeSoundEngine::setInstrument(int channel, int instrumentNumber)
{
    instruments.append({channel, instrumentNumber});
    currentInstrument[channel] = instrumentNumber;
}

void FakeSoundEngine::playNote(int channel, int key, int velocity)
{
    notes.append({channel, key, velocity});
    // Appended together with the note, so the same index in both lists means the same call.
    noteTimes.append(input_time::current());
}

void FakeSoundEngine::setNoOutputHandler(NoOutputHandler handler)
{
    std::lock_guard lock(handlerMutex_);
    noOutput_ = std::move(handler);
}

bool FakeSoundEngine::tellNoOutput(NoOutput why)
{
    // Held while the handler runs, so once setNoOutputHandler() returns, the old handler is no
    // longer running. The mutex is not recursive: a handler must not set a handler or report again
    // from within.
    std::lock_guard lock(handlerMutex_);
    if (!noOutput_)
        return false;
    noOutput_(why);
    return true;
}

QList<FakeSoundEngine::Note> FakeSoundEngine::notesOn(int channel) const
{
    QList<Note> on;
    for (const Note &note : notes) {
        if (note.channel == channel && note.velocity > 0)
            on.append(note);
    }
    return on;
}

// Empties the records only: the current instruments, startCalls, isReady and the handler stay as
// they are.
void FakeSoundEngine::clear()
{
    notes.clear();
    noteTimes.clear();
    instruments.clear();
    allNotesOffCount = 0;
}

void FakeKeyState::setKeyDown(int macKeyCode, bool down)
{
    if (down_.contains(macKeyCode) == down)
        return;
    if (down)
        down_.insert(macKeyCode);
    else
        down_.remove(macKeyCode);
    // Told after the set has changed, so a handler that asks isKeyDown() sees the new state.
    notifyKeyChange(macKeyCode, down);
}

void FakeKeyState::releaseAll()
{
    // A copy, because setKeyDown() removes from the set during the loop. The modifier flags are
    // separate and stay.
    const QList<int> held = down_.values();
    for (int code : held)
        setKeyDown(code, false);
}

Dialogs::Answer FakeDialogs::message(const MessageSpec &prompt)
{
    messagesShown.append(prompt);
    return messageAnswers.isEmpty() ? Cancel : messageAnswers.dequeue();
}

QString FakeDialogs::openFile(const QString &filter)
{
    openFilters.append(filter);
    return openAnswers.isEmpty() ? QString() : openAnswers.dequeue();
}

QString FakeDialogs::saveFile(const QString &proposedName, const QString &filter)
{
    saveRequests.append({proposedName, filter});
    return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
}

bool FakeDialogs::pageSetup(QByteArray *setup)
{
    // Recorded before the answer overwrites it; a null set-up is recorded as an empty one.
    pageSetupsShown.append(setup ? *setup : QByteArray());
    if (pageSetupAnswers.isEmpty())
        return false;
    const QByteArray answer = pageSetupAnswers.dequeue();
    if (setup)
        *setup = answer;
    return true;
}

PrintResult FakeDialogs::print(const QByteArray &setup, const PageCounter &count, const PageDrawer &draw)
{
    printSetupsShown.append(setup);
    return printer ? printer(setup, count, draw) : PrintResult{};
}

void FakeDesktopBackground::ask(std::function<void()> answer)
{
    // Calls still held go first even after holdAnswers is cleared: with two waiting, a new call
    // queues third and all three are answered in order.
    if (holdAnswers || !held_.isEmpty()) {
        held_.enqueue(std::move(answer));
        if (!holdAnswers) {
            while (answerNext()) {
            }
        }
        return;
    }
    answer();
}

void FakeDesktopBackground::readImage(ImageRead done)
{
    ++readCalls;
    // Reads current when answered, so a held read sees the sets answered before it.
    ask([this, done] {
        if (done)
            done(current);
    });
}

void FakeDesktopBackground::setImageWhenDue(PathWhenDue path, ImageSet done)
{
    ask([this, path, done] {
        // The path is asked for only now, at the call's turn. An empty one sets nothing, is not
        // recorded and reports failure.
        const QString picture = path ? path() : QString();
        bool ok = false;
        if (!picture.isEmpty()) {
            imagesSet.append(picture);
            ok = setSucceeds;
            if (ok)
                current = picture;
        }
        if (done)
            done(ok);
    });
}

void FakeDesktopBackground::whenSettled(std::function<void()> then)
{
    if (held_.isEmpty()) {
        if (then)
            then();
        return;
    }
    settled_.append(std::move(then));
}

bool FakeDesktopBackground::answerNext()
{
    if (held_.isEmpty())
        return false;
    // Taken out before it runs, so an answer may ask again; a call it leaves held delays the
    // settled callbacks.
    const std::function<void()> answer = held_.dequeue();
    answer();
    if (held_.isEmpty()) {
        // The list is emptied first, so each callback is told once and may register another
        // without disturbing this loop.
        const QList<std::function<void()>> settled = std::exchange(settled_, {});
        for (const std::function<void()> &then : settled) {
            if (then)
                then();
        }
    }
    return true;
}

ProcessResult FakeProcessRunner::success(const QByteArray &output)
{
    ProcessResult result;
    result.started = true;
    result.finished = true;
    result.exitCode = 0;
    result.output = output;
    return result;
}

ProcessRunner::RunId FakeProcessRunner::start(const ProgramCall &call, Done done)
{
    started.append(call);
    // Ids count up from 1, so 0 never names a run.
    running.enqueue(Running{++lastId_, call, std::move(done)});
    return lastId_;
}

void FakeProcessRunner::end(RunId id)
{
    for (qsizetype i = 0; i < running.size(); ++i) {
        if (running[i].id != id)
            continue;
        // Removed before done is called, which may start another run and change the queue; hence
        // the return straight after. An unknown id does nothing.
        const Running killed = running.takeAt(i);
        ended.append(killed.call);
        ProcessResult result;
        result.started = true;   // as a killed program: started, not finished
        if (killed.done)
            killed.done(result);
        return;
    }
}

void FakeProcessRunner::release(RunId id)
{
    for (qsizetype i = 0; i < running.size(); ++i) {
        if (running[i].id == id) {
            released.append(running.takeAt(i).call);
            return;
        }
    }
}

bool FakeProcessRunner::finishNext(const ProcessResult &result)
{
    if (running.isEmpty())
        return false;
    const Done done = running.dequeue().done;
    if (done)
        done(result);
    return true;
}

Platform fakePlatform(const FakeServices &services, const QString &appFolder, const QString &dataFolder)
{
    Platform platform;
    platform.clock = services.clock;
    platform.sound = services.sound;
    platform.keys = services.keys;
    platform.dialogs = services.dialogs;
    platform.desktop = services.desktop;
    platform.volume = services.volume;
    // The folders of the test executable, found as the program finds its own. The pictures
    // are always the build's, wherever the test puts the app folder.
    const AppFolders build = findAppFolders();
    platform.appFolder = appFolder.isEmpty() ? build.root : appFolder;
    platform.resourcesFolder = build.resources;
    platform.dataFolder = dataFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        : dataFolder;
    return platform;
}

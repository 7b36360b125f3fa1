#include "platform/desktop/gnome_desktop.h"

#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <deque>
#include <utility>
#include <vector>

struct GnomeDesktopBackground::State {
    // A read or a set asked for, waiting for its turn or having it.
    struct Job {
        bool read = false;
        ImageRead readDone;
        PathWhenDue path;
        ImageSet setDone;
        bool replaced = false;     // a later set took its place: told false in its turn
        bool begun = false;        // its turn has come, and its calls are known
        QList<ProgramCall> calls;  // none: answered at once
        int step = 0;              // the call running, or the next one
    };

    std::shared_ptr<ProcessRunner> runner;
    int available = -1;            // whether gsettings is installed; -1 not yet known
    QString inOrder;               // the in-order helper's path, empty when there is none
    std::deque<Job> jobs;          // in the order asked; the first one's turn has come
    bool pumping = false;          // the jobs are being gone through (see pump)
    bool gone = false;             // the object has been destroyed
    bool running = false;          // a call of the first job runs
    ProcessRunner::RunId runId = 0;  // the running call's, once start() has returned
    quint64 runs = 0;              // the calls started so far
    QTimer timeout;                // ends the running call when it takes too long
    QTimer endWait;                // gives up on a killed call whose end does not come
    ProcessRunner::Done done;      // the running call's; calling it ends the call's turn
    bool failureLogged = false;    // not again until a call has worked
    std::vector<std::function<void()>> settledWaiters;   // told once settled (see whenSettled)
};

namespace {
using State = GnomeDesktopBackground::State;

void pump(const std::shared_ptr<State> &state);

bool gsettingsAvailable(State &state)
{
    if (state.available < 0) {
        state.available = state.runner && state.runner->available(GSettingsGetPictureCall().program) ? 1 : 0;
        if (state.available == 0)
            qInfo("Velkora: gsettings is not installed: the desktop picture is neither read nor set");
    }
    return state.available == 1;
}

void logFailure(State &state, const char *what, const QString &why)
{
    if (state.failureLogged)
        return;
    state.failureLogged = true;
    qWarning("Velkora: the desktop picture could not be %s: %s", what, qPrintable(why));
}

// Takes the first job out and tells whoever asked for it.
void answer(State &state, bool ok, const QString &current)
{
    State::Job job = std::move(state.jobs.front());
    state.jobs.pop_front();
    if (job.read) {
        if (job.readDone)
            job.readDone(current);
    } else if (job.setDone) {
        job.setDone(ok);
    }
}

// The first job's turn has come: the calls it makes.
void begin(State &state)
{
    State::Job &job = state.jobs.front();
    job.begun = true;
    if (job.replaced || !gsettingsAvailable(state))
        return;
    if (job.read) {
        job.calls = {GSettingsGetPictureCall()};
        return;
    }
    const QString path = job.path ? job.path() : QString();
    if (path.isEmpty())
        return;   // nothing to set
    if (!QFileInfo(path).isFile()) {
        logFailure(state, "set", path + QStringLiteral(": no such file"));
        return;
    }
    job.calls = GSettingsSetPictureCalls(path);
    if (!state.inOrder.isEmpty())
        job.calls = {InOrderCall(state.inOrder, GnomeDesktopBackground::kInOrderDeadlineMs, job.calls)};
}

// The running call of the first job has ended: the job is answered, or goes on to its next call.
void callEnded(State &state, const ProgramCall &call, const ProcessResult &result)
{
    State::Job &job = state.jobs.front();
    if (result.ok())
        state.failureLogged = false;
    if (job.read) {
        if (!result.ok())
            logFailure(state, "read", DescribeFailure(call, result));
        answer(state, result.ok(), result.ok() ? PathFromGSettingsValue(result.output) : QString());
        return;
    }
    // One rule with the helper and without it: a set is done only when every key it asks for
    // is set. A key that fails ends the set there, the keys after it not run, and the set fails;
    // the helper does the same, and exits with that key's code. (A desktop older than the
    // dark-mode key, which GNOME has had since 42, sets the picture and fails the set.)
    if (!result.ok()) {
        logFailure(state, "set", DescribeFailure(call, result));
        answer(state, false, QString());
        return;
    }
    if (++job.step < job.calls.size())
        return;   // the next key, from pump
    answer(state, true, QString());
}

void startCall(const std::shared_ptr<State> &state, const ProgramCall &call)
{
    state->running = true;
    const quint64 run = ++state->runs;
    std::weak_ptr<State> weak = state;
    // Only the running call's own end counts: the late end of a call given up on is ignored.
    const ProcessRunner::Done done = [weak, run, call](const ProcessResult &result) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->gone || !state->running || state->runs != run)
            return;
        state->running = false;
        state->timeout.stop();
        state->endWait.stop();
        callEnded(*state, call, result);
        pump(state);
    };
    state->done = done;
    const ProcessRunner::RunId id = state->runner->start(call, done);
    // The runner may end a call that cannot start before start() returns, and the next call
    // may be running by then: the id and the clock are this call's only if it still runs.
    if (state->running && state->runs == run) {
        state->runId = id;
        state->timeout.start();
    }
}

// Nothing waits but the last set, running its last call: whatever comes, it is carried through.
bool settled(const State &state)
{
    if (state.jobs.empty())
        return true;
    const State::Job &job = state.jobs.front();
    return state.jobs.size() == 1 && !job.read && state.running && job.step == job.calls.size() - 1;
}

void tellSettled(const std::shared_ptr<State> &state)
{
    if (state->gone || state->settledWaiters.empty() || !settled(*state))
        return;
    // Whoever is told may ask for more, or destroy the object.
    const std::vector<std::function<void()>> waiters = std::exchange(state->settledWaiters, {});
    for (const std::function<void()> &then : waiters) {
        if (then)
            then();
    }
}

// Goes through the jobs in order until a call runs or none is left. A job answered meanwhile
// (its caller may ask for more, and a call may end before start() returns) comes back here, and
// the loop that is already going on takes it up.
void pump(const std::shared_ptr<State> &state)
{
    if (state->pumping)
        return;
    const std::shared_ptr<State> keep = state;
    {
        struct Pumping {
            State &state;
            explicit Pumping(State &s) : state(s) { state.pumping = true; }
            ~Pumping() { state.pumping = false; }
        } pumping(*keep);
        while (!keep->gone && !keep->running && !keep->jobs.empty()) {
            if (!keep->jobs.front().begun)
                begin(*keep);
            const State::Job &job = keep->jobs.front();
            if (job.step >= job.calls.size()) {
                answer(*keep, false, QString());
                continue;
            }
            startCall(keep, job.calls.at(job.step));
        }
    }
    tellSettled(keep);
}
}

GnomeDesktopBackground::GnomeDesktopBackground(std::shared_ptr<ProcessRunner> runner, QString picturesFolder,
                                               QStringList moreFolders, QString inOrder)
    : state_(std::make_shared<State>()), picturesFolder_(std::move(picturesFolder)),
      moreFolders_(std::move(moreFolders))
{
    state_->runner = std::move(runner);
    if (!inOrder.isEmpty() && state_->runner && state_->runner->available(inOrder))
        state_->inOrder = inOrder;
    state_->timeout.setSingleShot(true);
    state_->timeout.setInterval(kCallTimeoutMs);
    state_->endWait.setSingleShot(true);
    state_->endWait.setInterval(kEndWaitMs);
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timeout, &QTimer::timeout, &state_->timeout, [weak] {
        // The runner reports the kill as a failure, and the next call goes on from there.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->running)
            return;
        const quint64 run = state->runs;
        state->runner->end(state->runId);
        // A killed call normally reports its end at once, maybe before end() returns. One that
        // does not die never does, and would hold back every later call.
        if (state->running && state->runs == run)
            state->endWait.start();
    });
    QObject::connect(&state_->endWait, &QTimer::timeout, &state_->endWait, [weak] {
        // Its turn ends as the runner would have ended it: started, killed, not finished. The
        // call's own done is copied, as ending its turn may start the next and replace it.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->running)
            return;
        ProcessResult killed;
        killed.started = true;
        const ProcessRunner::Done done = state->done;
        done(killed);
    });
}

GnomeDesktopBackground::~GnomeDesktopBackground()
{
    // Nobody is told: whoever asked is going too. A running read is killed, and the runner
    // reaps it when it goes, without waiting long for one that does not die. A running set is
    // let go: killing it could leave one key set and not the other, and the helper ends itself.
    state_->gone = true;
    const std::shared_ptr<ProcessRunner> runner = state_->runner;
    const bool running = state_->running;
    const bool setting = running && !state_->jobs.empty() && !state_->jobs.front().read;
    const ProcessRunner::RunId id = state_->runId;
    state_.reset();
    if (runner && setting)
        runner->release(id);
    else if (runner && running)
        runner->end(id);
}

void GnomeDesktopBackground::readImage(ImageRead done)
{
    State::Job job;
    job.read = true;
    job.readDone = std::move(done);
    state_->jobs.push_back(std::move(job));
    pump(state_);
}

void GnomeDesktopBackground::setImageWhenDue(PathWhenDue path, ImageSet done)
{
    // A set still waiting for its turn gives it to this one.
    if (!state_->jobs.empty()) {
        State::Job &last = state_->jobs.back();
        if (!last.read && !last.begun)
            last.replaced = true;
    }
    State::Job job;
    job.path = std::move(path);
    job.setDone = std::move(done);
    state_->jobs.push_back(std::move(job));
    pump(state_);
}

void GnomeDesktopBackground::whenSettled(std::function<void()> then)
{
    state_->settledWaiters.push_back(std::move(then));
    tellSettled(state_);
}

QString GnomeDesktopBackground::picturesFolder()
{
    return QFileInfo(picturesFolder_).isDir() ? picturesFolder_ : QString();
}

QStringList GnomeDesktopBackground::picturesFolders()
{
    QStringList folders;
    for (const QString &f : QStringList{picturesFolder_} + moreFolders_) {
        if (!f.isEmpty() && QFileInfo(f).isDir() && !folders.contains(f))
            folders << f;
    }
    return folders;
}

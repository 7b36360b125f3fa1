#pragma once
// The output's moves (the engine's debug messages on velkora.sound.output) and the test's own
// steps, kept while a case runs and told only when it fails: what the output did meanwhile says
// why a sound came late, or never.

#include "platform/sound/later_log.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>

namespace output_moves {

struct Kept {
    std::mutex mutex;
    QStringList moves;
    QtMessageHandler previous = nullptr;
    std::atomic<bool> stream{false};   // the server's stream's own lines kept too
};

inline Kept &kept()
{
    static Kept k;
    return k;
}

inline void keepOne(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category
        && (qstrcmp(context.category, "velkora.sound.output") == 0
            || (kept().stream && qstrcmp(context.category, "velkora.sound.stream") == 0))) {
        std::lock_guard lock(kept().mutex);
        kept().moves << message;
        return;
    }
    kept().previous(type, context, message);
}

// What was kept so far is forgotten.
inline void forget()
{
    std::lock_guard lock(kept().mutex);
    kept().moves.clear();
}

// From a case's init(): the moves are kept from now on, the last case's forgotten. With
// `stream`, a server's stream's own lines too (each stall it finds, each time it runs dry and how
// that was judged, each latency it asks), for the cases about them.
inline void begin(bool stream = false)
{
    if (!kept().previous) {
        QLoggingCategory::setFilterRules(stream ? QStringLiteral("velkora.sound.output.debug=true\nvelkora.sound.stream.debug=true")
                                                : QStringLiteral("velkora.sound.output.debug=true"));
        kept().stream = stream;
        kept().previous = qInstallMessageHandler(keepOne);
    }
    forget();
}

// The test's own step, among the moves at its time (ms on the steady clock, as the moves).
inline void step(const QString &what)
{
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(kept().mutex);
    kept().moves << QStringLiteral("%1 ms -- %2").arg(ms, 0, 'f', 1).arg(what);
}

// The moves kept so far that hold `what`, in order.
inline QStringList holding(const QString &what)
{
    std::lock_guard lock(kept().mutex);
    QStringList found;
    for (const QString &move : kept().moves) {
        if (move.contains(what))
            found << move;
    }
    return found;
}

// From a case's cleanup(): told when the case failed; forgotten either way.
inline void tellIfFailed()
{
    // The engine's lines are logged by a thread of their own, a little later: those posted
    // before the failure are kept first (beside busy loops, a case's moves once ended 2.7 s
    // before it failed).
    if (QTest::currentTestFailed())
        later_log::flush();
    std::lock_guard lock(kept().mutex);
    if (QTest::currentTestFailed())
        qInfo("the output's moves:\n%s", qPrintable(kept().moves.join(QLatin1Char('\n'))));
    kept().moves.clear();
}

}

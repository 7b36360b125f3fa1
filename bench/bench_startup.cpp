// Start-up and idle cost of the main window with the machine's real services.
//
//   xvfb-run -a build/bin/bench_startup [idle-seconds]
//
// Prints the time from process start to the window being shown and exposed (the soundfont
// keeps loading on its own thread meanwhile), whether the soundfont had finished by then, and
// the CPU the process uses while the window sits idle in play mode.

#include "app/app.h"
#include "app/mw.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}
}

int main(int argc, char **argv)
{
    const auto start = std::chrono::steady_clock::now();
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    auto since = [&start]() {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    App app(argc, argv);
    const double appMs = since();
    auto *w = new MW(Platform::real());
    const double builtMs = since();
    w->open();
    const double openedMs = since();
    std::printf("application object %.1f ms, window built %.1f ms, opened %.1f ms\n", appMs,
                builtMs - appMs, openedMs - builtMs);

    QElapsedTimer wait;
    wait.start();
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double shownMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool soundReady = w->platform().sound && w->platform().sound->ready();
    std::printf("window shown after %.1f ms (soundfont loaded by then: %s)\n", shownMs,
                soundReady ? "yes" : "no");

    // Let the reveal and the soundfont load finish, then measure a quiet stretch.
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    std::printf("soundfont loaded after settling: %s\n",
                w->platform().sound && w->platform().sound->ready() ? "yes" : "no");

    const double cpu0 = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpuSeconds() - cpu0;
    std::printf("idle in play mode for %.1f s: %.2f%% of one core\n", idle.elapsed() / 1000.0,
                100.0 * cpu / (idle.elapsed() / 1000.0));
    w->NoteChanged = false;
    MW::release();
    return 0;
}

#pragma once
// The desktop picture through GNOME's settings (the gsettings program). Every read and set runs
// gsettings through the runner, which never waits for it: one call at a time, in the order they
// were asked for, each started once the one before has ended. A call that has not ended after
// kCallTimeoutMs (a gsettings whose settings service does not answer) is killed with whatever it
// started, and fails; one killed whose end has not come kEndWaitMs later (one that does not die)
// is given up on, so the calls after it still go on. A set asked while an earlier set still waits
// for its turn takes that one's place (told false in its turn, nothing run), so that a slideshow's
// pictures never pile up behind a gsettings that hangs, and the last picture asked for is the one
// set. Where gsettings is missing or fails, there is no current picture and setting one does
// nothing; failures are logged, once until a call works again.
//
// A picture is set in two keys (picture-uri, and picture-uri-dark for dark mode), one gsettings
// call each. Given the in-order helper (velkora-in-order), a set is one program that runs both
// calls in turn and ends itself kInOrderDeadlineMs after its start; without it, the two calls
// run one after the other here. Either way the second call runs only once the first has worked,
// and a set is told done only when both have. Destroying the object tells nobody; a read still
// running is killed, but a set still running is let go, never killed: it runs on after this
// program has gone, so that quitting never cuts the helper between the two keys (without the
// helper, the second call of a set let go at its first never starts). Calls not yet begun are
// dropped.

#include "platform/platform.h"
#include "platform/desktop/process_runner.h"

#include <QStringList>

#include <memory>

class GnomeDesktopBackground : public DesktopBackground {
public:
    static constexpr int kCallTimeoutMs = 3000;
    static constexpr int kEndWaitMs = 500;
    // The helper's own deadline: it has ended itself, and reaped what it killed, by the time
    // the call would be killed here.
    static constexpr int kInOrderDeadlineMs = kCallTimeoutMs - kEndWaitMs;

    // inOrder: the path of the in-order helper; empty or missing, the calls run one by one.
    explicit GnomeDesktopBackground(std::shared_ptr<ProcessRunner> runner = std::make_shared<QProcessRunner>(),
                                    QString picturesFolder = QStringLiteral("/usr/share/backgrounds"),
                                    QStringList moreFolders = {QStringLiteral("/usr/share/wallpapers")},
                                    QString inOrder = QString());
    ~GnomeDesktopBackground() override;
    GnomeDesktopBackground(const GnomeDesktopBackground &) = delete;
    GnomeDesktopBackground &operator=(const GnomeDesktopBackground &) = delete;

    void readImage(ImageRead done) override;
    void setImageWhenDue(PathWhenDue path, ImageSet done) override;
    // A set has begun once its last program runs: the in-order helper, or the second call.
    void whenSettled(std::function<void()> then) override;
    QString picturesFolder() override;
    // The pictures folder and the further folders that exist.
    QStringList picturesFolders() override;

    struct State;

private:
    std::shared_ptr<State> state_;
    QString picturesFolder_;
    QStringList moreFolders_;
};

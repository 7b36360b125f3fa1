// What the window says of the sound: that there is none, once, when no audio output could be
// opened, and whether it comes back by itself. Playing and editing go on meanwhile; the notes
// are simply not heard.

#include "app/guard.h"
#include "app/mw.h"
#include "platform/toolkit/fonts.h"

#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTimer>

namespace {
// How long the notice stays when nobody clicks it away.
constexpr int kNoticeShownMs = 12000;

// A short message laid over the window: it takes no focus and no key, and closes at a press
// on it or after kNoticeShownMs.
class Notice : public QLabel {
public:
    Notice(const QString &text, QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("SoundNotice"));
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
        setTextFormat(Qt::RichText);
        setAlignment(Qt::AlignCenter);
        setFont(designFont(QStringLiteral("Osaka"), 13, false));
        setStyleSheet(QStringLiteral(
            "QLabel#SoundNotice { background: rgba(21, 21, 21, 235); color: #e6e6e6;"
            " border: 1px solid #5a5a5a; border-radius: 6px; padding: 8px 20px; }"));
        setText(text);
        adjustSize();
        QTimer::singleShot(kNoticeShownMs, this, &QWidget::close);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();   // a press on the notice is not a press on the body under it
        close();
    }
};
}

void MW::listenToSound()
{
    if (!platform_.sound)
        return;
    // The engine tells on a thread of its own; the window hears it from its event loop.
    platform_.sound->setNoOutputHandler([this](SoundEngine::NoOutput why) {
        QMetaObject::invokeMethod(
            this, [this, why] { runGuarded("the no-sound notice", [this, why] { showNoSoundNotice(why); }); },
            Qt::QueuedConnection);
    });
}

void MW::showNoSoundNotice(SoundEngine::NoOutput why)
{
    // Looked for again at the notes played, whether there was none at the start or it was lost.
    QString words;
    switch (why) {
    case SoundEngine::NoOutput::AtStart:
        words = QStringLiteral("サウンドデバイスもサウンドサーバーも見つかりません。見つかれば、音は自動的に出ます。");
        break;
    case SoundEngine::NoOutput::Lost:
        words = QStringLiteral("サウンドデバイスかサウンドサーバーが見つかれば、音は自動的に戻ります。");
        break;
    case SoundEngine::NoOutput::NotPlayed:
        // Found, and it took the stream, but plays nothing of it.
        words = QStringLiteral("サウンドサーバーが音を再生しません。再生されるようになれば、音は自動的に出ます。");
        break;
    }
    auto *notice = new Notice(QStringLiteral("<span style=\"color:#ff4f9a; font-weight:bold\">音を出せません</span>　") + words,
                              body_);
    // On the score's paper below the staff, clear of the staff's lines and the piano's keys.
    QRect area = body_->rect();
    if (Canvas *staff = MCV())
        area = QRect(staff->mapTo(body_, QPoint(0, 0)), staff->size());
    notice->move(area.center().x() - notice->width() / 2, area.bottom() - notice->height() - 8);
    notice->show();
    notice->raise();
}

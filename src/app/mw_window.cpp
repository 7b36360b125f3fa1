// The main window's construction, opening and its own Qt plumbing.

#include "app/body.h"
#include "app/guard.h"
#include "app/mw.h"
#include "files/prefs.h"
#include "layout/creation.h"
#include "layout/pictures.h"
#include "playback/scheduler.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace {
MW *g_window = nullptr;
}

Body::Body(MW *window) : QWidget(nullptr), window_(window), pairing_(this)
{
    // A press on the body, its drags and its release go to the window's own mouse events,
    // paired up however long the handlers run.
    pairing_.press = [this](const toolkit_detail::PressPairing::Event &e) {
        if (e.button != Qt::LeftButton)
            return false;
        bool claimed = false;
        pressStamp_ = e.timestamp;
        runGuarded("MouseDown", [&] { claimed = window_->Event_MouseDown(e.pos.x(), e.pos.y()); });
        pressStamp_ = 0;
        return claimed;
    };
    pairing_.move = [this](const toolkit_detail::PressPairing::Event &e) {
        if (!(e.buttons & Qt::LeftButton))
            return;
        // The pointer's place on the body is taken from its screen position and where the
        // window now stands: while a window manager is still carrying out the previous move,
        // the event's own local position is measured from the old place and would make the
        // window overshoot.
        const QPoint p = e.globalPos - mapToGlobal(QPoint(0, 0));
        runGuarded("MouseDrag", [&] { window_->Event_MouseDrag(p.x(), p.y()); });
    };
    pairing_.release = [this](const toolkit_detail::PressPairing::Event &e) {
        runGuarded("MouseUp", [&] { window_->Event_MouseUp(e.pos.x(), e.pos.y()); });
    };
    setFixedSize(1420, 585);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void Body::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!backdrop.isNull())
        p.drawImage(0, 0, backdrop);
    if (!painted_) {
        // Queued: it runs once this paint has reached the screen.
        painted_ = true;
        QTimer::singleShot(0, window_, [w = window_] { runGuarded("first paint", [w] { w->afterFirstPaint(); }); });
    }
}

void Body::mousePressEvent(QMouseEvent *e)
{
    // Another button while the body is dragged belongs to that drag, wherever the pointer is.
    const bool duringDrag = pairing_.claimed() && e->button() != Qt::LeftButton && (e->buttons() & Qt::LeftButton);
    if (!duringDrag && childAt(e->position().toPoint())) {
        // A control under the pointer let this press through to what holds it: Qt passes on
        // the presses of a disabled control (the score's scroll bar while a score plays, the
        // score list, a locked field). It is a press on that control, not on the body: neither
        // it nor its drags and release move the window.
        e->accept();
        pressOnControl_ = true;
        return;
    }
    pressOnControl_ = false;
    if (e->button() != Qt::LeftButton && !pairing_.busy() && !pairing_.claimed()) {
        e->ignore();
        return;
    }
    e->accept();
    pairing_.mousePress(e);
}

void Body::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    if (!pressOnControl_)
        pairing_.mouseMove(e);
}

void Body::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    if (pressOnControl_) {
        pressOnControl_ = e->buttons() != Qt::NoButton;
        return;
    }
    pairing_.mouseRelease(e);
}

void Body::enterEvent(QEnterEvent *)
{
    runGuarded("MouseEnter", [this] { window_->Event_MouseEnter(); });
}

MW::MW(const Platform &platform, QWidget *parent) : QMainWindow(parent), platform_(platform)
{
    g_window = this;
    // The frame: no title bar, no system buttons; the body is all that shows.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto *holder = new QWidget(this);
    holder->setAutoFillBackground(true);
    QPalette pal = holder->palette();
    pal.setColor(QPalette::Window, Qt::black);
    holder->setPalette(pal);
    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    body_ = new Body(this);
    grid->addWidget(body_, 0, 0, Qt::AlignCenter);
    setCentralWidget(holder);

    // The largest pictures of the opening, then those of the controls, are read on a worker
    // thread meanwhile.
    const prefs::ReadResult saved = prefs::readFile(platform_.dataFolder, prefs::Limits());
    const int style = saved.values.backFlag.value_or(0);
    prefetchPictures(QStringList{QStringLiteral("Sheet1"), QStringLiteral("pianoB"),
                                 QStringLiteral("PianoBack%1").arg(style >= 0 && style <= 10 ? style : 10)}
                     + layout::creationPictures());

    Layout();
    CreateControls();
    AddMenuHandlers();
    // The menu bar stands above the body (there is no global menu bar here).
    if (QMenuBar *bar = menuBarWidget()) {
        bar->setStyleSheet(QStringLiteral(
            "QMenuBar { background: #151515; color: #e6e6e6; border-bottom: 1px solid #2c2c2c; }"
            "QMenuBar::item { background: transparent; padding: 3px 10px; }"
            "QMenuBar::item:selected { background: #3a3a3a; }"));
        setMenuBar(bar);
    }
}

MW::~MW()
{
    if (platform_.sound)
        platform_.sound->setNoOutputHandler({});   // the engine may outlive the window
    scheduler_.reset();   // the playback thread ends before anything it may call goes
    // Hidden while it is still a whole MW: hiding moves the focus, and a field that loses it
    // calls its handler on the window. Left to QWidget's destructor, that call would reach a
    // window already half destroyed.
    hide();
    if (g_window == this)
        g_window = nullptr;
    if (platform_.keys)
        platform_.keys->setKeyChangeHandler({});   // the key state may outlive the window
    delete Rn;
    Rn = nullptr;
}

MW *MW::existing()
{
    return g_window;
}

MW *MW::instance()
{
    if (!g_window) {
        MW *w = nullptr;
        try {
            w = new MW(Platform::real());
        } catch (...) {
            g_window = nullptr;   // the half-built window is gone; nothing may point at it
            throw;
        }
        w->open();
    }
    return g_window;
}

void MW::release()
{
    delete g_window;
    g_window = nullptr;
}

void MW::Layout()
{
    // The window's own design values: 1420 x 585, fixed, black body, titled "Velkora".
    setWindowTitle(QStringLiteral("Velkora"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setAcceptDrops(false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MW::open()
{
    if (opened_)
        return;
    opened_ = true;
    // The controls' own Open events first, in creation order, then the window's.
    layout::openControls(this);
    Event_Open();
    listenToKeyboard();   // the layout keys are known now
    listenToSound();
    show();
    // Should the window not be painted soon (started hidden), what waits for its first paint
    // starts all the same.
    QTimer::singleShot(2000, this, [this] { runGuarded("after opening", [this] { afterFirstPaint(); }); });
}

void MW::setBackdrop(const Picture &p)
{
    auto *b = static_cast<Body *>(body_);
    b->backdrop = p;
    b->update();
}

Picture MW::backdrop() const
{
    return static_cast<Body *>(body_)->backdrop;
}

void MW::setFullScreen(bool on)
{
    if (on)
        showFullScreen();
    else
        showNormal();
}

void MW::closeEvent(QCloseEvent *e)
{
    if (closing_) {
        e->accept();
        return;
    }
    // A close question that fails keeps the window, and the score, as they are.
    bool refused = true;
    runGuarded("CancelClose", [&] { refused = Event_CancelClose(true); });
    if (refused) {
        e->ignore();
        return;
    }
    closing_ = true;
    // The window hides as the close is accepted, and the program quits when Event_Close says
    // so, not when its last window has gone: the desktop picture may still be going back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    e->accept();
    // Once the close has begun the program quits, also when a closing step fails.
    if (!runGuarded("Close", [this] { Event_Close(); }))
        QCoreApplication::quit();
}

bool MW::eventFilter(QObject *watched, QEvent *e)
{
    return QMainWindow::eventFilter(watched, e);
}

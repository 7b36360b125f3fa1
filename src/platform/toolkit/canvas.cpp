// Canvas: a backdrop picture and the mouse, paint, key and contextual-menu events.
//
// A press goes to MouseDown; when it returns true the press is claimed and its drags and its
// release follow (drags go on every few ticks while the button is held still); when it returns
// false nothing more of that press reaches the canvas. Presses and releases pair up however
// long a handler runs (see press_pairing.h). A contextual click (right button, or
// Ctrl with the left one) that MouseDown leaves unclaimed builds the contextual menu.

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_private.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cstring>

using namespace toolkit_detail;

namespace {
constexpr int kDragRepeatMs = 50;   // three ticks

// The canvases the pointer is over, as their enter and leave events told.
QList<QPointer<Canvas>> &hoveredCanvases()
{
    static QList<QPointer<Canvas>> list;
    return list;
}

// Watches the whole application for the moments the pointer may have left a canvas without
// a leave event: a menu or a window closing, a window becoming active again.
class HoverWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Hide:
            if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
                schedule();
            break;
        case QEvent::MouseMove:
        case QEvent::Leave:
            // Every move of the pointer, and its leaving, reaches its window first. After a menu
            // has closed over it, a canvas entered later may get no leave event from Qt: these
            // tell. A drag keeps its hover until the button comes up, as with Qt's own events;
            // while a menu is open, its closing tells (Hide).
            if (o->isWindowType() && !hoveredCanvases().isEmpty() && !QApplication::activePopupWidget()) {
                if (e->type() == QEvent::Leave)
                    Canvas::followPointer(QCursor::pos());
                else if (const auto *move = static_cast<QMouseEvent *>(e); move->buttons() == Qt::NoButton)
                    Canvas::followPointer(move->globalPosition().toPoint());
            }
            break;
        case QEvent::WindowActivate:
        case QEvent::ApplicationStateChange:
            schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void schedule()
    {
        if (pending_ || hoveredCanvases().isEmpty())
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            Canvas::followPointer(QCursor::pos());
        });
    }
    bool pending_ = false;
};

// The picture in a form the painter copies as it is: any other form is converted on every
// draw, a large picture across a pool of threads.
QImage drawable(const QImage &p)
{
    // Both forms hold four bytes a pixel, alpha in the top byte (0xff throughout RGB32).
    if (p.isNull() || p.format() == QImage::Format_ARGB32_Premultiplied || p.format() == QImage::Format_RGB32)
        return p;
    return p.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void watchHover()
{
    static QPointer<HoverWatcher> watcher;
    if (watcher || !QCoreApplication::instance())
        return;
    watcher = new HoverWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}
}

Canvas::Canvas(QWidget *parent, bool visible) : ControlWidget(parent, visible), pairing_(this)
{
    pairing_.press = [this](const PressPairing::Event &e) { return pressStep(e); };
    pairing_.move = [this](const PressPairing::Event &e) { moveStep(e); };
    pairing_.release = [this](const PressPairing::Event &e) { releaseStep(e); };
    watchHover();
    setFocusPolicy(Qt::NoFocus);
    dragRepeat_ = new QTimer(this);
    dragRepeat_->setInterval(kDragRepeatMs);
    connect(dragRepeat_, &QTimer::timeout, this, [this] {
        if (!pairing_.claimed() || pairing_.busy() || QGuiApplication::mouseButtons() == Qt::NoButton) {
            dragRepeat_->stop();
            return;
        }
        const QPoint local = mapFromGlobal(lastDragPos_);
        guardedCall("MouseDrag", [&] { MouseDrag(local.x(), local.y()); });
    });
}

bool Canvas::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("transparent")) {
        Transparent = value.toBool();
        update();
    } else if (k == QLatin1String("acceptfocus")) {
        AcceptFocus = value.toBool();
        setFocusPolicy(AcceptFocus ? Qt::ClickFocus : Qt::NoFocus);
    } else if (k == QLatin1String("accepttabs") || k == QLatin1String("doublebuffer")
               || k == QLatin1String("erasebackground")) {
        // Qt always double-buffers and paints what lies behind a control first.
    } else {
        return ControlWidget::setDesignValue(property, value);
    }
    return true;
}

namespace {

bool everyPixelOpaque(const Picture &p)
{
    // The 32-bit forms keep alpha in the same byte; others are converted first.
    const bool direct = p.format() == QImage::Format_ARGB32 || p.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage argb = direct ? p : p.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

// Whether a picture covers all it is drawn on. Pictures are loaded once and kept, and the
// largest (the staves, over 10000 pixels wide) are set again at every score opened: the answer
// is kept for each picture. A picture changed since has another key.
bool opaquePicture(const Picture &p)
{
    if (p.isNull())
        return false;
    if (!p.hasAlphaChannel())
        return true;
    static QHash<qint64, bool> known;
    const qint64 key = p.cacheKey();
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    if (known.size() >= 1024)
        known.clear();
    const bool opaque = everyPixelOpaque(p);
    known.insert(key, opaque);
    return opaque;
}

} // namespace

void Canvas::setBackdrop(const Picture &p)
{
    backdrop_ = p;
    backdropDrawn_ = drawable(p);
    backdropOpaque_ = opaquePicture(p);
    updateOpaque();
    update();
}

void Canvas::updateOpaque()
{
    const bool covers = backdropOpaque_ && backdrop_.width() >= width() && backdrop_.height() >= height();
    setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void Canvas::resizeEvent(QResizeEvent *e)
{
    ControlWidget::resizeEvent(e);
    updateOpaque();
}

bool Canvas::MouseDown(int x, int y) { return guarded("MouseDown", onMouseDown, x, y); }
void Canvas::MouseDrag(int x, int y) { guarded("MouseDrag", onMouseDrag, x, y); }
void Canvas::MouseUp(int x, int y) { guarded("MouseUp", onMouseUp, x, y); }
void Canvas::MouseEnter() { guarded("MouseEnter", onMouseEnter); }
void Canvas::MouseExit() { guarded("MouseExit", onMouseExit); }

void Canvas::Paint(QPainter &g, const QVector<QRect> &areas)
{
    guarded("Paint", onPaint, g, areas);
}

bool Canvas::ConstructContextualMenu(MenuItem *base, int x, int y)
{
    return guarded("ConstructContextualMenu", onConstructContextualMenu, base, x, y);
}

bool Canvas::ContextualMenuAction(MenuItem *hitItem)
{
    return guarded("ContextualMenuAction", onContextualMenuAction, hitItem);
}

bool Canvas::KeyDown(const QString &key) { return guarded("KeyDown", onKeyDown, key); }

void Canvas::showContextualMenu(int x, int y)
{
    QPointer<Canvas> self(this);
    MenuItem base;
    const bool wanted = guardedCall("ConstructContextualMenu",
                                    [&] { return ConstructContextualMenu(&base, x, y); });
    if (!self || !wanted || base.Count() == 0)
        return;
    MenuItem *chosen = runMenu(&base, this, mapToGlobal(QPoint(x, y)));
    if (!self || !chosen)
        return;
    guardedCall("ContextualMenuAction", [&] { return ContextualMenuAction(chosen); });
}

void Canvas::Scroll(int dx, int dy)
{
    const auto children = findChildren<ControlWidget *>(Qt::FindDirectChildrenOnly);
    for (ControlWidget *c : children)
        c->move(c->pos() + QPoint(dx, dy));
    update();
}

void Canvas::DrawPicture(const Picture &p, int x, int y)
{
    if (p.isNull())
        return;
    if (surface_.size() != size()) {
        QImage grown(size(), QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!surface_.isNull()) {
            QPainter keep(&grown);
            keep.drawImage(QPoint(0, 0), surface_);
        }
        surface_ = grown;
    }
    // The picture replaces what it covers, pixel for pixel, so its lines are copied as they
    // are: a painter opened on the surface for each key lit costs far more than the copy.
    const QImage pic = drawable(p);
    const QRect target = QRect(QPoint(x, y), pic.size()) & surface_.rect();
    if (!target.isEmpty()) {
        const qsizetype bytes = qsizetype(target.width()) * 4;
        for (int row = target.top(); row <= target.bottom(); ++row) {
            const uchar *from = pic.constScanLine(row - y) + qsizetype(target.left() - x) * 4;
            std::memcpy(surface_.scanLine(row) + qsizetype(target.left()) * 4, from, size_t(bytes));
        }
    }
    update(QRect(QPoint(x, y), p.size()));
}

void Canvas::clearSurface()
{
    surface_ = QImage();
}

void Canvas::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    QVector<QRect> areas;
    for (const QRect &r : e->region())
        areas.append(r);
    // The pictures are drawn area by area, each clipped to its own rectangle: the painter then
    // copies or blends the pixels that changed directly, where through a clip of many
    // rectangles it goes span by span and hands tall areas to a pool of threads.
    const auto drawPicture = [&](const QImage &img, bool opaque) {
        if (img.isNull())
            return;
        // An opaque picture is the same copied as blended, and copying is cheaper.
        if (opaque)
            p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &r : areas) {
            if (areas.size() > 1)
                p.setClipRect(r);
            p.drawImage(r.topLeft(), img, r);
        }
        if (areas.size() > 1)
            p.setClipping(false);
        if (opaque)
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    drawPicture(backdropDrawn_, backdropOpaque_);
    guardedCall("Paint", [&] { Paint(p, areas); });
    drawPicture(surface_, false);
}

void Canvas::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    pairing_.mousePress(e);
}

void Canvas::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    pairing_.mouseMove(e);
}

void Canvas::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    pairing_.mouseRelease(e);
}

bool Canvas::pressStep(const PressPairing::Event &e)
{
    const bool contextual =
        e.button == Qt::RightButton
        || (e.button == Qt::LeftButton && (e.modifiers & Qt::ControlModifier));
    QPointer<Canvas> self(this);
    contextualClick_ = contextual;
    pressStamp_ = e.timestamp;
    const bool claimed = guardedCall("MouseDown", [&] { return MouseDown(e.pos.x(), e.pos.y()); });
    if (!self)
        return false;
    contextualClick_ = false;
    pressStamp_ = 0;
    if (claimed) {
        lastDragPos_ = e.globalPos;
        dragRepeat_->start();
        return true;
    }
    // An unclaimed contextual click opens the contextual menu, unless MouseDown removed the
    // canvas from sight (a note cell deleting itself).
    if (contextual && Seen())
        showContextualMenu(e.pos.x(), e.pos.y());
    return false;
}

void Canvas::moveStep(const PressPairing::Event &e)
{
    lastDragPos_ = e.globalPos;
    dragRepeat_->start();   // the next repeat comes a full interval after a real move
    guardedCall("MouseDrag", [&] { MouseDrag(e.pos.x(), e.pos.y()); });
}

void Canvas::releaseStep(const PressPairing::Event &e)
{
    dragRepeat_->stop();
    guardedCall("MouseUp", [&] { MouseUp(e.pos.x(), e.pos.y()); });
}

void Canvas::setHovered(bool on)
{
    if (hovered_ == on)
        return;
    hovered_ = on;
    QList<QPointer<Canvas>> &list = hoveredCanvases();
    list.removeAll(nullptr);
    if (on) {
        list.append(this);
        guardedCall("MouseEnter", [&] { MouseEnter(); });
    } else {
        list.removeAll(this);
        guardedCall("MouseExit", [&] { MouseExit(); });
    }
}

void Canvas::enterEvent(QEnterEvent *e)
{
    Q_UNUSED(e);
    setHovered(true);
}

void Canvas::leaveEvent(QEvent *e)
{
    Q_UNUSED(e);
    setHovered(false);
}

void Canvas::followPointer(const QPoint &globalPos)
{
    const QList<QPointer<Canvas>> hovered = hoveredCanvases();   // a MouseExit may change it
    for (const QPointer<Canvas> &c : hovered) {
        if (!c || !c->hovered_)
            continue;
        const bool over = c->isVisible() && c->rect().contains(c->mapFromGlobal(globalPos))
                       && (!QApplication::activePopupWidget() || QApplication::activePopupWidget() == c->window());
        if (!over)
            c->setHovered(false);
    }
}

void Canvas::keyPressEvent(QKeyEvent *e)
{
    const QString text = keyDownText(e);
    if (text.isEmpty()) {
        e->ignore();
        return;
    }
    const bool handled = guardedCall("KeyDown", [&] { return KeyDown(text); });
    if (handled)
        e->accept();
    else
        e->ignore();
}

void Canvas::contextMenuEvent(QContextMenuEvent *e)
{
    // The contextual menu is built at the press (see mousePressEvent).
    e->accept();
}

// Menu items, pop-up menus, key texts, dropped files and the base of every visible control: window
// coordinates, containers, the visible flag against being seen, and design values.

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_private.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

using namespace toolkit_detail;

// ---- MenuItem

MenuItem::MenuItem(const QString &text, const QVariant &tag) : Text(text), Tag(tag) {}

MenuItem::~MenuItem()
{
    // An item owns its children, so deleting a menu's root deletes the whole tree below it.
    RemoveAll();
}

void MenuItem::Append(MenuItem *child)
{
    if (!child || child == this)
        return;
    // A child has one parent at a time, since that parent will delete it. Taking it out first also
    // means that appending an item again to the same parent moves it to the end.
    if (child->parent_)
        child->parent_->children_.removeAll(child);
    child->parent_ = this;
    children_.append(child);
}

void MenuItem::RemoveAll()
{
    // The children are detached before the first one is deleted, so this item's list never holds a
    // pointer to a deleted child.
    const QList<MenuItem *> gone = children_;
    children_.clear();
    for (MenuItem *c : gone) {
        c->parent_ = nullptr;
        delete c;
    }
}

MenuItem *MenuItem::find(const QString &name, int index)
{
    // Searches depth first: each child is compared before its own children, and the item on which
    // the search starts is not compared. With kNoIndex as the index the name alone decides.
    for (MenuItem *c : std::as_const(children_)) {
        if (c->Name == name && (index == kNoIndex || c->Index == index))
            return c;
        if (MenuItem *deeper = c->find(name, index))
            return deeper;
    }
    return nullptr;
}

// ---- Pop-up menus

namespace {

// The key under which fillQMenu stores an item on its action and menuItemOf finds it again.
const char *const kItemProperty = "velkoraMenuItem";

MenuRunner &menuRunner()
{
    // A local static is created on first use, so the runner can be set from other static
    // initialisers whatever their order.
    static MenuRunner runner;
    return runner;
}

MenuItem *execMenu(MenuItem *root, QWidget *owner, const QPoint &globalPos)
{
    // The menu lives only for this call, while the returned item belongs to the tree under root
    // and stays valid after it.
    QMenu menu(owner);
    fillQMenu(&menu, root);
    if (menu.actions().isEmpty())
        return nullptr;
    QAction *chosen = menu.exec(globalPos);
    return chosen ? menuItemOf(chosen) : nullptr;
}

} // namespace

void fillQMenu(QMenu *menu, MenuItem *root)
{
    if (!menu || !root)
        return;
    for (int i = 0; i < root->Count(); ++i) {
        MenuItem *item = root->Item(i);
        if (item->isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = nullptr;
        if (item->Count() > 0) {
            QMenu *sub = menu->addMenu(item->Text);
            fillQMenu(sub, item);
            // A submenu is represented by its menuAction, so the check mark, the enabled state and
            // the link to the item below apply to it just as to a plain entry.
            action = sub->menuAction();
        } else {
            action = menu->addAction(item->Text);
            if (!item->Shortcut.isEmpty())
                action->setShortcut(QKeySequence(item->Shortcut));
        }
        // Checkable has to be set first, because an action that is not checkable ignores
        // setChecked.
        action->setCheckable(item->Checked);
        action->setChecked(item->Checked);
        action->setEnabled(item->Enabled);
        // The action holds a bare pointer and owns nothing. The item tree must therefore outlive
        // any use of the filled menu.
        action->setProperty(kItemProperty, QVariant::fromValue(static_cast<void *>(item)));
    }
}

MenuItem *menuItemOf(const QAction *action)
{
    if (!action)
        return nullptr;
    // An action without the property, such as a separator added by fillQMenu, gives null.
    return static_cast<MenuItem *>(action->property(kItemProperty).value<void *>());
}

void setMenuRunner(MenuRunner runner)
{
    // An empty runner brings back the normal pop-up menu, because runMenu tests it before each
    // use.
    menuRunner() = std::move(runner);
}

MenuItem *runMenu(MenuItem *root, QWidget *owner, const QPoint &globalPos)
{
    // An empty menu returns null before the runner is asked, so a runner is called only with at
    // least one item.
    if (!root || root->Count() == 0)
        return nullptr;
    if (menuRunner())
        return menuRunner()(root, owner, globalPos);
    return execMenu(root, owner, globalPos);
}

// ---- Key texts

QByteArray DragItem::FolderItemNative() const
{
    // The bytes of the name as dropped are preferred, since a name that is not valid UTF-8 does
    // not survive the way through QString. Without files the result is empty.
    if (!nativeFiles.isEmpty())
        return nativeFiles.first();
    return QFile::encodeName(files.value(0));
}

DragItem droppedFiles(const QMimeData *data)
{
    DragItem item;
    if (!data || !data->hasUrls())
        return item;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // Both lists grow together, so the same position means the same file. A URL with a host
        // takes the other branch below, because its path alone would lose the host name that
        // toLocalFile keeps.
        item.files << url.toLocalFile();
        // A percent-encoded byte that is no UTF-8 stays encoded in the URL's encoded path.
        item.nativeFiles << (url.host().isEmpty()
                                 ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                 : QFile::encodeName(url.toLocalFile()));
    }
    return item;
}

QString keyDownText(const QKeyEvent *e)
{
    if (!e)
        return {};
    // Keys for editing and moving get fixed control characters, so a handler can tell them apart
    // by text alone: Left gives character 28, and Tab gives 9 with or without Shift. The remaining
    // keys give Qt's own text, which can be empty.
    switch (e->key()) {
    case Qt::Key_Backspace: return QString(QChar(8));
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QString(QChar(9));
    case Qt::Key_Return:
    case Qt::Key_Enter: return QString(QChar(13));
    case Qt::Key_Escape: return QString(QChar(27));
    case Qt::Key_Left: return QString(QChar(28));
    case Qt::Key_Right: return QString(QChar(29));
    case Qt::Key_Up: return QString(QChar(30));
    case Qt::Key_Down: return QString(QChar(31));
    case Qt::Key_Delete: return QString(QChar(127));
    case Qt::Key_Home: return QString(QChar(1));
    case Qt::Key_End: return QString(QChar(4));
    case Qt::Key_PageUp: return QString(QChar(11));
    case Qt::Key_PageDown: return QString(QChar(12));
    default: break;
    }
    return e->text();
}

// ---- ControlWidget

std::function<QWidget *(ControlWidget *, const QString &, int)> ControlWidget::containerLookup;

namespace {

ControlWidget *asControl(QWidget *w) { return qobject_cast<ControlWidget *>(w); }

// The body: the first ancestor that is not a control (or the top of the chain).
QWidget *bodyOf(QWidget *w)
{
    // Climbs past enclosing controls. If the topmost widget is itself a control there is no body,
    // and the result is null.
    QWidget *p = w ? w->parentWidget() : nullptr;
    while (p && asControl(p) && p->parentWidget())
        p = p->parentWidget();
    return asControl(p) ? nullptr : p;
}

// "GB$2" -> ("GB", 2); "NPP" -> ("NPP", kNoIndex).
void splitContainerName(const QString &text, QString *name, int *index)
{
    const int dollar = text.indexOf(QLatin1Char('$'));
    *index = kNoIndex;
    *name = text;
    if (dollar < 0)
        return;
    bool ok = false;
    const int i = text.mid(dollar + 1).toInt(&ok);
    // The text is split only if a number follows the dollar sign: "GB$x" stays whole as a name,
    // without an index.
    if (ok) {
        *name = text.left(dollar);
        *index = i;
    }
}

} // namespace

ControlWidget::ControlWidget(QWidget *parent, bool visible) : QWidget(parent), visible_(visible)
{
    updateShown();
}

QPoint ControlWidget::containerOrigin() const
{
    // Adds up the positions of the enclosing controls as far as the body. For a control at (5, 5)
    // in a group at (20, 30) the origin is (20, 30), so Left is 25 and Top is 35.
    QPoint origin;
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if (!asControl(p))
            break;
        origin += p->pos();
    }
    return origin;
}

int ControlWidget::Left() const { return x() + containerOrigin().x(); }
int ControlWidget::Top() const { return y() + containerOrigin().y(); }

// The reverse conversion: with an origin of 20, a window position of 25 becomes 5 within the
// parent.
void ControlWidget::setLeft(int left) { move(left - containerOrigin().x(), y()); }
void ControlWidget::setTop(int top) { move(x(), top - containerOrigin().y()); }

void ControlWidget::setBounds(int left, int top, int width, int height)
{
    const QPoint o = containerOrigin();
    setGeometry(left - o.x(), top - o.y(), std::max(0, width), std::max(0, height));
}

void ControlWidget::setContainer(QWidget *container)
{
    // Null stands for the window body, which is how an empty parent name takes a control out of
    // its container.
    if (!container)
        container = bodyOf(this);
    if (!container || container == parentWidget() || container == this)
        return;
    for (QWidget *p = container; p; p = p->parentWidget())
        if (p == this)
            return;   // a control cannot hold its own container
    // The window position must be read before the parent changes, as it is worked out from the
    // chain of parents. Afterwards it is converted with the new origin: (25, 35) in a container
    // whose origin is (10, 10) becomes (15, 25), and the control does not appear to move.
    const QPoint windowPos(Left(), Top());
    setParent(container);   // the ParentChange re-evaluates whether it is seen
    const QPoint o = containerOrigin();
    move(windowPos - o);
}

void ControlWidget::endDesign()
{
    // Design phases may be nested, and designApplied runs when the outermost one ends. A surplus
    // call finds the count at 0 and does nothing.
    if (designing_ > 0 && --designing_ == 0)
        designApplied();
}

void ControlWidget::setVisibleFlag(bool v)
{
    visible_ = v;
    updateShown();
}

bool ControlWidget::Seen() const
{
    if (!visible_)
        return false;
    QWidget *p = parentWidget();
    // TabPanelIndex counts pages from 1 and the panel's Value from 0, so a control with index 2 is
    // seen while Value is 1. With 0 the page does not matter.
    if (TabPanelIndex > 0) {
        if (auto *panel = qobject_cast<PagePanel *>(p))
            if (panel->Value() != TabPanelIndex - 1)
                return false;
    }
    // A control is seen only if each container around it is, so the question is passed up the
    // chain.
    if (auto *container = asControl(p))
        return container->Seen();
    return true;
}

void ControlWidget::updateShown()
{
    // Only the control's own flag and page are considered, not its containers, because Qt hides
    // children along with their parent.
    bool show = visible_;
    if (show && TabPanelIndex > 0)
        if (auto *panel = qobject_cast<PagePanel *>(parentWidget()))
            show = panel->Value() == TabPanelIndex - 1;
    if (!parentWidget()) {
        // A control not yet on a container must not become a window of its own.
        if (!show)
            QWidget::setVisible(false);
        return;
    }
    // isHidden tells the control's own state, whereas isVisible would also be false under a hidden
    // parent. The second test forces one explicit call, after which Qt no longer decides by itself
    // when the parent is shown.
    if (show != !isHidden() || !testAttribute(Qt::WA_WState_ExplicitShowHide))
        QWidget::setVisible(show);
}

void ControlWidget::Refresh(bool eraseBackground)
{
    Q_UNUSED(eraseBackground);   // every paint starts from the backdrop behind the control
    if (auto *canvas = qobject_cast<Canvas *>(this))
        canvas->clearSurface();   // what was drawn straight onto it goes with the repaint
    update();
}

void ControlWidget::setEnabledFlag(bool e)
{
    setEnabled(e);
    update();
}

void ControlWidget::Open()
{
    guarded("Open", onOpen);
}

bool ControlWidget::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange)
        updateShown();   // Qt hid it for the move; show it again if it is to be seen
    return QWidget::event(e);
}

// Presses on a control belong to it: they never reach the window body below.
void ControlWidget::mousePressEvent(QMouseEvent *e) { e->accept(); }
void ControlWidget::mouseReleaseEvent(QMouseEvent *e) { e->accept(); }
void ControlWidget::contextMenuEvent(QContextMenuEvent *e) { e->accept(); }

bool ControlWidget::setDesignValue(const QString &property, const QVariant &value)
{
    const QString k = key(property);
    if (k == QLatin1String("name")) {
        Name = value.toString();
    } else if (k == QLatin1String("index")) {
        Index = value.toInt();
    } else if (k == QLatin1String("left")) {
        // Positions are window coordinates. Since setContainer keeps the window position, left and
        // top may come before or after the initial parent, provided the container stays where it
        // is.
        setLeft(value.toInt());
    } else if (k == QLatin1String("top")) {
        setTop(value.toInt());
    } else if (k == QLatin1String("width")) {
        resize(std::max(0, value.toInt()), height());
    } else if (k == QLatin1String("height")) {
        resize(width(), std::max(0, value.toInt()));
    } else if (k == QLatin1String("tabpanelindex")) {
        TabPanelIndex = std::max(0, value.toInt());
        updateShown();
    } else if (k == QLatin1String("visible")) {
        setVisibleFlag(value.toBool());
    } else if (k == QLatin1String("enabled")) {
        setEnabledFlag(value.toBool());
    } else if (k == QLatin1String("helptag")) {
        HelpTag = value.toString();
        setToolTip(HelpTag);
    } else if (k == QLatin1String("initialparent")) {
        InitialParent = value.toString();
        QString name;
        int index = kNoIndex;
        splitContainerName(InitialParent, &name, &index);
        QWidget *container = nullptr;
        if (!name.isEmpty()) {
            // The lookup hook is asked first. If it is unset or finds nothing, the controls of the
            // same window are searched and the first with this name and index is taken. Unlike in
            // MenuItem::find, kNoIndex here matches only a control whose own Index is kNoIndex.
            if (containerLookup)
                container = containerLookup(this, name, index);
            if (!container) {
                QWidget *top = window();
                const auto controls = top->findChildren<ControlWidget *>();
                for (ControlWidget *c : controls)
                    if (c != this && c->Name == name && c->Index == index) {
                        container = c;
                        break;
                    }
            }
        }
        // An empty name is the body; a name that finds nothing leaves the control where it is.
        if (container || name.isEmpty())
            setContainer(container);
    } else if (k == QLatin1String("lockleft") || k == QLatin1String("locktop")
               || k == QLatin1String("lockright") || k == QLatin1String("lockbottom")
               || k == QLatin1String("tabindex") || k == QLatin1String("tabstop")
               || k == QLatin1String("autodeactivate") || k == QLatin1String("datasource")
               || k == QLatin1String("datafield") || k == QLatin1String("usefocusring")
               || k == QLatin1String("textunit")) {
        // The window has a fixed size and no keyboard focus order: nothing to do.
    } else {
        // False reports an unknown property. Derived controls handle their own properties first
        // and pass the rest to this method, so its answer becomes theirs.
        return false;
    }
    return true;
}

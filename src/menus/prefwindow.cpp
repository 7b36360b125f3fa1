/*
 * Builds the modal preferences dialog and writes each choice straight into the main window. Layout
 * makes the frame and a fixed content area, the controls are placed in it, and Event_Open then
 * loads the main window's flags into the pop-ups and runs the same change handlers that a user's
 * choice runs. Those handlers write the flags, the key table and the backdrop back to the owner.
 * One global pointer tracks the open window; the ways of closing lead to release(), which clears
 * the pointer and defers deletion to the event loop.
 */
#include "menus/prefwindow.h"

#include "app/guard.h"
#include "app/mw.h"
#include "layout/pictures.h"
#include "menus/bodystyles.h"
#include "menus/layoutkeys.h"
#include "platform/toolkit/fonts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace {

// Being a QPointer, it turns null when the window is destroyed. release() clears it earlier, while
// the old window still waits for its deferred deletion, so a new one can be made meanwhile.
QPointer<PrefWindow> g_prefWindow;

// A heads-up panel: dark and translucent-looking, light text, grey captions. A pop-up draws
// its frame 3 pixels below the top of its box, as the platform's pop-up buttons do: the grey
// heading whose box reaches into the pop-up's top rows keeps its lettering clear of the frame.
const char kHudStyle[] =
    "PrefWindow { background: #262629; }"
    "QWidget#content { background: #262629; }"
    "QToolBar { background: #323236; border: none; border-bottom: 1px solid #151517; spacing: 6px; padding: 2px 6px; }"
    "QToolBar QToolButton { color: #e8e8ea; background: transparent; border: 1px solid transparent;"
    "  border-radius: 4px; padding: 2px 8px; }"
    "QToolBar QToolButton:hover { border-color: #55555b; background: #3c3c41; }"
    "QComboBox { color: #f2f2f4; background: #3a3a3f; border: 1px solid #5a5a60; border-radius: 4px;"
    "  padding: 1px 8px; margin-top: 3px; }"
    "QComboBox:hover { border-color: #8a8a92; }"
    "QComboBox::drop-down { border: none; width: 18px; }"
    "QComboBox QAbstractItemView { color: #f2f2f4; background: #2e2e32; selection-background-color: #2f6fd0;"
    "  border: 1px solid #5a5a60; }"
    "QPushButton { color: #f2f2f4; background: #3f3f45; border: 1px solid #66666d; border-radius: 4px; }"
    "QPushButton:default { border-color: #4f8ff0; }"
    "QPushButton:hover { background: #4a4a51; }"
    "QPushButton:pressed { background: #2f6fd0; }";

template <class T>
T *child(const QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

// The text controls' font: "System" at 14 points.
QFont controlFont()
{
    return designFont(QStringLiteral("System"), 14, false);
}

// Between the text of a closed pop-up and the ends of the field it is drawn in.
constexpr int kPopupTextClear = 2;

// The field in which a closed pop-up draws the text of its chosen row.
QRect chosenTextField(const QComboBox *popup)
{
    // A hand-filled option, measured by the pop-up's own style, so that the style sheet's padding
    // and drop-down width are taken off the field. Only the members set here describe the pop-up
    // to the style.
    QStyleOptionComboBox option;
    option.initFrom(popup);
    option.editable = false;
    option.frame = true;
    option.currentText = popup->currentText();
    return popup->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popup);
}

// A closed pop-up shows its chosen row whole: a name wider than its field is set smaller, as
// the window's captions are.
void fitChosenText(QComboBox *popup, const QFont &font)
{
    // The style sheet must be applied before measuring, or the field would come out with the wrong
    // size.
    popup->ensurePolished();
    const QRect field = chosenTextField(popup);
    QFont shown = font;
    // Fitting starts from the design font passed in, not from the pop-up's present one, so a short
    // name chosen after a long one gets its full size back. A field 170 pixels wide leaves 166 for
    // the text.
    shown.setPixelSize(fittingPixelSize(font, popup->currentText(),
                                        QSize(field.width() - 2 * kPopupTextClear, field.height()), false));
    popup->setFont(shown);
}

} // namespace

// Each table row carries the address of the member that receives its action, so one loop both
// fills the bar and sets the three public pointers. The separator's caption is not used.
Toolbar1::Toolbar1(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("Toolbar11"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    struct Tool {
        QAction **slot;
        const char *name;
        const char *caption;
        bool separator;
    };
    const Tool tools[] = {
        {&ToolItem1, "ToolItem1", "キーボード", false},
        {&ToolItem2, "ToolItem2", "ボディーカラー", false},
        {&ToolItem3, "ToolItem3", "名称未設定", true},
    };
    for (const Tool &t : tools) {
        QAction *a = t.separator ? new QAction(this) : new QAction(QString::fromUtf8(t.caption), this);
        a->setObjectName(QLatin1String(t.name));
        a->setEnabled(true);
        a->setToolTip(QString());
        if (t.separator)
            a->setSeparator(true);
        addAction(a);
        *t.slot = a;
    }
}

// The order matters: CreateControls inserts into the layout that Layout installs, and Event_Open
// finds the pop-ups by the names CreateControls gives them. The owner is also the Qt parent, so
// destroying it destroys this window.
PrefWindow::PrefWindow(MW *owner) : QDialog(owner), owner_(owner)
{
    Layout();
    CreateControls();
    Event_Open();
}

// Covers destruction that did not pass through release(), such as by the parent. The comparison
// leaves the pointer alone when it already names a newer window.
PrefWindow::~PrefWindow()
{
    if (g_prefWindow == this)
        g_prefWindow = nullptr;
}

void PrefWindow::Layout()
{
    setObjectName(QStringLiteral("PrefWindow"));
    setWindowTitle(QStringLiteral("環境設定"));
    // A floating utility window: title bar and close box, no minimise or maximise.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setStyleSheet(QString::fromLatin1(kHudStyle));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The dialog follows its size hint: 350 pixels wide, and 220 plus the toolbar's height tall.
    column->setSizeConstraint(QLayout::SetFixedSize);   // not resizable
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    content_->setFixedSize(kWidth, kHeight);
    column->addWidget(content_);
}

void PrefWindow::CreateControls()
{
    _CreateControls0();
}

void PrefWindow::_CreateControls0()
{
    const QFont font = controlFont();

    auto *close = new QPushButton(QStringLiteral("閉じる"), content_);
    close->setObjectName(QStringLiteral("PushButton1"));
    close->setGeometry(250, 180, 80, 20);
    close->setFont(font);
    close->setDefault(true);   // Return presses it
    close->setAutoDefault(true);
    connect(close, &QPushButton::clicked, this, [this, close] {
        runGuarded("PushButton1_Action", [&] { PushButton1_Action(close); });
    });

    auto *toolbar = new Toolbar1(this);
    toolbar->setFont(font);
    // Index 0 puts the toolbar above the content area. The cast holds because Layout installed a
    // QVBoxLayout.
    static_cast<QVBoxLayout *>(QDialog::layout())->insertWidget(0, toolbar);

    auto *keyboard = new QComboBox(content_);
    keyboard->setObjectName(QStringLiteral("keybordPM"));
    keyboard->setGeometry(75, 39, 200, 25);
    keyboard->setFont(font);
    keyboard->addItems({QStringLiteral("JISキーボード"), QStringLiteral("USキーボード")});
    keyboard->setCurrentIndex(0);
    // Connected after the rows are filled and row 0 is selected, so building the pop-up does not
    // overwrite the owner's setting. The same order is kept for the body style below.
    connect(keyboard, &QComboBox::currentIndexChanged, this, [this, keyboard] {
        runGuarded("keybordPM_Change", [&] { keybordPM_Change(keyboard); });
    });

    auto *style = new QComboBox(content_);
    style->setObjectName(QStringLiteral("backPM"));
    style->setGeometry(75, 92, 200, 25);
    style->setFont(font);
    style->addItems(bodystyles::names());
    style->setCurrentIndex(0);
    style->setMaxVisibleItems(bodystyles::kCount);
    connect(style, &QComboBox::currentIndexChanged, this, [this, style] {
        runGuarded("backPM_Change", [&] { backPM_Change(style); });
    });
    for (QComboBox *popup : {keyboard, style}) {
        // The open list draws its rows at the design size, whatever size the closed box uses.
        for (int row = 0; row < popup->count(); ++row)
            popup->setItemData(row, font, Qt::FontRole);
        // A second connection on the same signal, so it runs after the change handler and refits
        // the text for the new row.
        connect(popup, &QComboBox::currentIndexChanged, this, [popup, font] { fitChosenText(popup, font); });
        fitChosenText(popup, font);
    }

    const struct {
        const char *name;
        const char *text;
        int top;
    } captions[] = {{"Label2", "キーボード設定", 22}, {"Label3", "ボディーカラー", 76}};
    for (const auto &c : captions) {
        auto *label = new QLabel(QString::fromUtf8(c.text), content_);
        label->setObjectName(QLatin1String(c.name));
        label->setGeometry(96, c.top, 157, 19);
        // The caption's whole line fits its box, clear of the pop-up just below it.
        QFont captionFont = font;
        // Shrinks by one pixel at a time until a line is at most 19 pixels high or the smallest
        // text size is reached.
        while (QFontMetrics(captionFont).height() > label->height() && captionFont.pixelSize() > kMinTextPixels)
            captionFont.setPixelSize(captionFont.pixelSize() - 1);
        label->setFont(captionFont);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128); background: transparent;"));
    }

    setTabOrder(close, keyboard);
    setTabOrder(keyboard, style);
}

void PrefWindow::Event_Open()
{
    if (!owner_)
        return;
    // Selecting a row from here applies it as a user's choice does, also when the row is
    // already the selected one. A value without a row selects none.
    const struct {
        // Both flags are read into the table before a handler runs, so no handler's write can
        // affect the row chosen for the other pop-up.
        QComboBox *popup;
        int row;
        void (PrefWindow::*change)(QComboBox *);
    } popups[] = {
        {keybordPM(), owner_->keyboardFlag, &PrefWindow::keybordPM_Change},
        {backPM(), owner_->backFlag, &PrefWindow::backPM_Change},
    };
    for (const auto &p : popups) {
        if (!p.popup)
            continue;
        {
            // Without the blocker a changed row would run its handler twice, here and by the
            // direct call below; an unchanged row emits nothing, which is why the direct call is
            // needed. Blocking also silences the refit, hence the explicit fitChosenText.
            const QSignalBlocker quiet(p.popup);
            p.popup->setCurrentIndex(p.row >= 0 && p.row < p.popup->count() ? p.row : -1);
        }
        fitChosenText(p.popup, controlFont());
        (this->*p.change)(p.popup);
    }
}

QPushButton *PrefWindow::PushButton1() const { return child<QPushButton>(this, "PushButton1"); }
Toolbar1 *PrefWindow::Toolbar11() const { return child<Toolbar1>(this, "Toolbar11"); }
QComboBox *PrefWindow::keybordPM() const { return child<QComboBox>(this, "keybordPM"); }
QComboBox *PrefWindow::backPM() const { return child<QComboBox>(this, "backPM"); }
QLabel *PrefWindow::Label2() const { return child<QLabel>(this, "Label2"); }
QLabel *PrefWindow::Label3() const { return child<QLabel>(this, "Label3"); }

void PrefWindow::PushButton1_Action(QPushButton *c)
{
    Q_UNUSED(c);
    Close();
}

void PrefWindow::keybordPM_Change(QComboBox *c)
{
    if (!owner_ || !c)
        return;
    // Row 0 gives layout 0; everything else, the -1 of an empty selection included, gives 1.
    const int layout = c->currentIndex() == 0 ? 0 : 1;
    const QVector<int> row = layoutkeys::row(layout);
    // Stops at the shorter of the layout's key count and the owner's list, which is never resized
    // here. value() yields 0 for an index beyond the row.
    for (int i = 0; i < layoutkeys::kCount && i < owner_->key.size(); ++i)
        owner_->key[i] = row.value(i);
    owner_->keyboardFlag = layout;
}

void PrefWindow::backPM_Change(QComboBox *c)
{
    if (!owner_ || !c)
        return;
    const int n = c->currentIndex();
    // With no row selected (-1) the owner keeps its present flag and backdrop.
    if (n < 0 || n >= bodystyles::kCount)
        return;
    owner_->backFlag = n;
    owner_->setBackdrop(PictureItem::byName(bodystyles::pictureName(n)));
}

void PrefWindow::Close()
{
    // Unregisters first; the object lives on until control is back in the event loop, so the lines
    // below may still use it. For a visible window done() calls release() again, which changes
    // nothing more.
    release();
    if (isVisible())
        done(QDialog::Rejected);   // ends a modal showing
    hide();
}

void PrefWindow::release()
{
    if (g_prefWindow == this)
        g_prefWindow = nullptr;
    // Deferred because the call may come from a click on this window's own button, whose handler
    // must return before the button is destroyed. Repeated calls still delete once.
    deleteLater();
}

void PrefWindow::done(int result)
{
    QDialog::done(result);   // Return, Escape and the close button end here
    release();
}

void PrefWindow::closeEvent(QCloseEvent *e)
{
    QDialog::closeEvent(e);
    // An ignored close leaves the window open, so it must stay registered and alive.
    if (e->isAccepted())
        release();
}

// Dragging the background moves the window.
void PrefWindow::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        // Measured from the frame's corner, since move() places the frame. A press at (500, 400)
        // on a window at (450, 300) stores (50, 100); dragging to (520, 410) then moves it to
        // (470, 310).
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
        e->accept();
        return;
    }
    QDialog::mousePressEvent(e);
}

void PrefWindow::mouseMoveEvent(QMouseEvent *e)
{
    // Move events report held buttons in buttons(), so a drag whose release never arrived stops
    // here.
    if (dragging_ && (e->buttons() & Qt::LeftButton)) {
        move(e->globalPosition().toPoint() - dragOffset_);
        e->accept();
        return;
    }
    QDialog::mouseMoveEvent(e);
}

void PrefWindow::mouseReleaseEvent(QMouseEvent *e)
{
    dragging_ = false;
    QDialog::mouseReleaseEvent(e);
}

PrefWindow *PrefWindowInstance(MW *owner)
{
    // The owner counts only when a window is made; an open one keeps the owner it was built with.
    if (!g_prefWindow)
        g_prefWindow = new PrefWindow(owner);
    return g_prefWindow;
}

PrefWindow *ExistingPrefWindow()
{
    return g_prefWindow;
}

#pragma once
// Our small window toolkit: the control kinds the main window is built from. Each control
// carries its Name and Index (Control), takes its design values by property name, and raises
// its events through the on... hooks, which the control creation binds to MW's handlers.
//
// Coordinates: Left/Top are window (body) coordinates, also for a control inside another
// control; mouse positions given to handlers are relative to the control.

#include "platform/toolkit/control.h"
#include "platform/toolkit/press_pairing.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QMenu;
class QMimeData;
class QPainter;
class QTimer;
class SoundEngine;

using Picture = QImage;   // a null image is "no picture"

// A node of a menu: the menu bar's menus and items, and contextual menus.
class MenuItem {
public:
    explicit MenuItem(const QString &text = QString(), const QVariant &tag = QVariant());
    ~MenuItem();
    MenuItem(const MenuItem &) = delete;
    MenuItem &operator=(const MenuItem &) = delete;

    QString Name;              // item name (menu handlers are bound by it)
    QString Text;              // "-" is a separator
    QString Shortcut;          // as QKeySequence text, e.g. "Ctrl+S"
    int Index = kNoIndex;      // place in a numbered family
    bool Checked = false;
    bool Enabled = true;
    bool AutoEnable = true;
    QVariant Tag;

    void Append(MenuItem *child);   // takes ownership
    int Count() const { return int(children_.size()); }
    MenuItem *Item(int i) const { return (i >= 0 && i < children_.size()) ? children_[i] : nullptr; }
    MenuItem *Parent() const { return parent_; }
    void RemoveAll();
    // Finds a descendant by name (and index for numbered families); nullptr when none.
    MenuItem *find(const QString &name, int index = kNoIndex);
    bool isSeparator() const { return Text == QLatin1String("-"); }

private:
    QList<MenuItem *> children_;
    MenuItem *parent_ = nullptr;
};

// Fills a QMenu with the children of root (recursively: items with children become submenus,
// "-" a separator). Each action carries its MenuItem; see menuItemOf.
void fillQMenu(QMenu *menu, MenuItem *root);
MenuItem *menuItemOf(const QAction *action);

// Shows the children of root as a pop-up menu at a global position and returns the chosen
// item (nullptr when the menu was dismissed). Tests replace the runner to choose without a
// modal menu; an empty runner restores the real one.
using MenuRunner = std::function<MenuItem *(MenuItem *root, QWidget *owner, const QPoint &globalPos)>;
void setMenuRunner(MenuRunner runner);
MenuItem *runMenu(MenuItem *root, QWidget *owner, const QPoint &globalPos);

// The text a KeyDown handler receives for a key press: the typed text, or the control
// character of a special key (Backspace "\x08", Tab "\t", Return "\r", Escape "\x1b",
// arrows left/right/up/down "\x1c".."\x1f", forward Delete "\x7f"). Empty for keys that type
// nothing (modifiers alone).
QString keyDownText(const QKeyEvent *e);

// Files carried by a drop.
struct DragItem {
    QStringList files;
    // The same files as the system names them, where the drop gave them: a name that is not
    // valid UTF-8 keeps its bytes only here.
    QList<QByteArray> nativeFiles;
    bool FolderItemAvailable() const { return !files.isEmpty(); }
    QString FolderItem() const { return files.value(0); }
    // The first file's path in the system's bytes.
    QByteArray FolderItemNative() const;
};

// The local files of a drop's data, in its order. Their bytes come from the URLs'
// percent-encoded paths, not from the decoded text, which has lost the bytes of a name that
// is not valid UTF-8.
DragItem droppedFiles(const QMimeData *data);

// Base of every visible control.
class ControlWidget : public QWidget, public Control {
    Q_OBJECT
public:
    // A control is visible from the start unless made with visible false: then it shows on its
    // container only once its flag is set.
    explicit ControlWidget(QWidget *parent = nullptr, bool visible = true);
    QObject *object() override { return this; }
    QWidget *widget() override { return this; }

    // Sets one design value by property name (case-insensitive); false for an unknown name.
    virtual bool setDesignValue(const QString &property, const QVariant &value);
    // Around a row of design values set together: a control may put off until the last
    // what only the last of them decides (a field measures its font once, not at every value).
    void beginDesign() { ++designing_; }
    void endDesign();

    int Left() const;
    int Top() const;
    void setLeft(int left);
    void setTop(int top);
    void setBounds(int left, int top, int width, int height);   // window coordinates

    // Visible is the control's own flag; it is seen only when its container and its page are.
    bool Visible() const { return visible_; }
    // Use setVisibleFlag rather than QWidget's show/hide/setVisible: Qt itself hides a widget
    // while it changes parents, so the flag is kept apart from Qt's visibility.
    void setVisibleFlag(bool v);
    // True when the control is seen: its own flag, its page and every container up to the body.
    bool Seen() const;
    int TabPanelIndex = 0;       // 0: on no page; n: on page n of its page panel
    QString HelpTag;
    void updateShown();          // re-evaluates whether it is seen
    void Refresh(bool eraseBackground = true);

    bool Enabled() const { return isEnabled(); }
    void setEnabledFlag(bool e);

    // The container named by the design value "InitialParent" ("" the body, "NPP", "GB$2").
    QString InitialParent;
    // Moves the control into another container (nullptr: the body) keeping its window position.
    void setContainer(QWidget *container);
    // Finds a container by name and index for "InitialParent". When unset, or when it finds
    // nothing, the control's own window is searched for a control of that name and index.
    static std::function<QWidget *(ControlWidget *self, const QString &name, int index)> containerLookup;

    std::function<void()> onOpen;
    virtual void Open();         // raises the Open event (once, when the window's controls open)

protected:
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    // The window coordinates of the container's origin (0, 0 on the body).
    QPoint containerOrigin() const;
    bool designing() const { return designing_ > 0; }
    virtual void designApplied() {}   // the last endDesign: what was put off is done now
    bool visible_ = true;

private:
    int designing_ = 0;
};

class Canvas : public ControlWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget *parent = nullptr, bool visible = true);
    bool setDesignValue(const QString &property, const QVariant &value) override;

    Picture Backdrop() const { return backdrop_; }
    void setBackdrop(const Picture &p);
    bool Transparent = false;
    bool AcceptFocus = false;

    std::function<bool(int, int)> onMouseDown;
    std::function<void(int, int)> onMouseDrag;
    std::function<void(int, int)> onMouseUp;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;
    std::function<void(QPainter &, const QVector<QRect> &)> onPaint;
    std::function<bool(MenuItem *, int, int)> onConstructContextualMenu;
    std::function<bool(MenuItem *)> onContextualMenuAction;
    std::function<bool(const QString &)> onKeyDown;

    // The events; subclasses (the note cell) override them.
    virtual bool MouseDown(int x, int y);
    virtual void MouseDrag(int x, int y);
    virtual void MouseUp(int x, int y);
    virtual void MouseEnter();
    virtual void MouseExit();
    virtual void Paint(QPainter &g, const QVector<QRect> &areas);
    virtual bool ConstructContextualMenu(MenuItem *base, int x, int y);
    virtual bool ContextualMenuAction(MenuItem *hitItem);
    virtual bool KeyDown(const QString &key);

    // True while MouseDown runs for a contextual click (right button, or Ctrl with the left).
    bool IsContextualClick() const { return contextualClick_; }
    // While MouseDown runs: the window system's time of the press (ms), stamped when the press
    // was made however late it is handled; 0 for a press made by code.
    quint64 PressStamp() const { return pressStamp_; }
    // Builds the contextual menu at (x, y) of the canvas; when ConstructContextualMenu returns
    // true and added items, shows it and hands the chosen item to ContextualMenuAction.
    void showContextualMenu(int x, int y);
    // Scrolls the canvas's contents: every child control moves by (dx, dy).
    void Scroll(int dx, int dy);
    // True between the pointer's entering (MouseEnter) and its leaving (MouseExit).
    bool isHovered() const { return hovered_; }
    // Ends the hover (MouseExit) of every canvas the pointer, now at globalPos, is not over.
    // Runs by itself whenever a menu or a window closes or a window becomes active again, so
    // that a hover picture never outlasts a menu or dialog that covered the canvas.
    static void followPointer(const QPoint &globalPos);

    // The drawing surface: a picture drawn on it outside the paint event shows at once,
    // unscaled with its top-left corner at (x, y), over the backdrop and the paint handler's
    // drawing, and lasts until the canvas is next refreshed (Refresh clears it).
    void DrawPicture(const Picture &p, int x, int y);
    // What is drawn on the surface now; transparent where nothing is, null before any drawing.
    const QImage &Surface() const { return surface_; }
    void clearSurface();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void setHovered(bool on);
    void resizeEvent(QResizeEvent *e) override;
    bool pressStep(const toolkit_detail::PressPairing::Event &e);
    void moveStep(const toolkit_detail::PressPairing::Event &e);
    void releaseStep(const toolkit_detail::PressPairing::Event &e);
    // A backdrop without a see-through pixel that covers the whole canvas hides what lies
    // behind it: Qt then repaints nothing beneath the canvas (a key lit on the piano repaints
    // the key alone, not the window's body under it).
    void updateOpaque();

    Picture backdrop_;
    QImage backdropDrawn_;   // the backdrop in the form the painter copies without converting
    bool backdropOpaque_ = false;   // every pixel of the backdrop fully opaque
    QImage surface_;
    bool hovered_ = false;
    toolkit_detail::PressPairing pairing_;
    bool contextualClick_ = false;
    quint64 pressStamp_ = 0;
    QPoint lastDragPos_;
    QTimer *dragRepeat_ = nullptr;   // drag events go on while a claimed press is held still
};

class Label : public ControlWidget {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    QString Text() const { return text_; }
    void setText(const QString &t);
    QColor TextColor() const { return textColor_; }
    void setTextColor(const QColor &c);
    int TextAlign = 0;          // 0 flush left, 1 centred, 2 flush right
    bool MultiLine = false;
    // Drawn on a small brass plate that fills its box: for a dark caption that lies on a
    // dark body, the plate showing only where the caption does.
    bool Nameplate = false;
    // Kept clear between the box and its text: for a caption that lies inside a frame drawn
    // by a picture under it, the text keeps to the frame's inside.
    QMargins TextMargins;
    QString TextFont;
    double TextSize = 0;
    bool Bold = false, Italic = false, Underline = false;

    // The box the text is fitted into, and the pixel size it was last drawn at (0: not yet).
    QRect textBox() const;
    int shownPixelSize() const { return shownPixels_; }

protected:
    void paintEvent(QPaintEvent *e) override;
    QString text_;
    QColor textColor_ = Qt::black;
    int shownPixels_ = 0;
};

class GroupBox : public ControlWidget {
    Q_OBJECT
public:
    explicit GroupBox(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    QString Caption;
    QString TextFont;
    double TextSize = 0;
    bool Bold = false, Italic = false, Underline = false;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
};

class RadioButton : public ControlWidget {
    Q_OBJECT
public:
    explicit RadioButton(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    QString Caption;
    QString TextFont;
    double TextSize = 0;
    bool Bold = false, Italic = false, Underline = false;
    bool Value() const { return value_; }
    // Selecting a button deselects the other radio buttons of its container and raises Action.
    void setValue(bool v);

    std::function<bool(int, int)> onMouseDown;   // true refuses the click
    std::function<bool(int, int)> onMouseUp;
    std::function<void()> onMouseEnter, onMouseExit, onAction;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    bool pressStep(const toolkit_detail::PressPairing::Event &e);
    void releaseStep(const toolkit_detail::PressPairing::Event &e);
    bool value_ = false;
    bool pressed_ = false;    // a press that MouseDown let through
    bool refused_ = false;    // a press that MouseDown refused: its release goes to MouseUp
    toolkit_detail::PressPairing pairing_;
};

// A push button whose pressed look is set by code, with an icon, a caption and an optional
// pop-up menu (rows; MenuValue is the chosen row).
class BevelButton : public ControlWidget {
    Q_OBJECT
public:
    explicit BevelButton(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    QString Caption() const { return caption_; }
    void setCaption(const QString &c);
    Picture Icon() const { return icon_; }
    void setIcon(const Picture &p);
    bool Value() const { return value_; }      // shown pressed
    void setValue(bool v);
    int HasMenu = 0;                           // 0 none, else a pop-up menu
    int MenuValue() const { return menuValue_; }
    void setMenuValue(int v);
    void AddRow(const QString &text);
    void AddSeparator();                       // a row of its own, shown as a separator
    void DeleteAllRows();
    QString List(int row) const { return rows_.value(row); }
    int ListCount() const { return int(rows_.size()); }
    // CaptionAlign: 0 flush left, 1 flush right, 2 system (left), 3 centred; CaptionDelta is
    // the offset from the aligned edge. CaptionPlacement: 0/1 right of the icon, 2 left of it,
    // 3 below it, 4 above it. IconAlign: 0/1 centre, 2 left, 3 right, 4 top, 5 bottom,
    // 6 top left, 7 bottom left, 8 top right, 9 bottom right. The icon is shown by its ink:
    // its clear margins are dropped and the rest is scaled to fill the face (growing at most
    // by a quarter), so that a small glyph on a large clear picture stays legible. ButtonType:
    // 0 push (the pressed look is set by code), 1 toggles Value at each click, 2 sticks
    // pressed once clicked.
    int CaptionAlign = 0, CaptionPlacement = 0, CaptionDelta = 0, IconAlign = 0;
    int IconDX = 0, IconDY = 0, Bevel = 0, ButtonType = 0;
    bool HasBackColor = false;
    QColor BackColor = Qt::white;
    QColor TextColor = Qt::black;
    QString TextFont;
    double TextSize = 0;
    bool Bold = false, Italic = false, Underline = false;

    // The pop-up menu: shows the rows under the button and takes the chosen one.
    void popupMenu();
    // A row chosen from the pop-up menu: MenuValue becomes the row, then Action is raised.
    void chooseMenuRow(int row);

    std::function<void()> onAction, onMouseEnter, onMouseExit;
    std::function<bool(int, int)> onMouseDown;   // true refuses the click

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void click();
    bool pressStep(const toolkit_detail::PressPairing::Event &e);
    void moveStep(const toolkit_detail::PressPairing::Event &e);
    void releaseStep(const toolkit_detail::PressPairing::Event &e);
    QString caption_;
    Picture icon_;
    QImage iconInk_;          // the icon trimmed to its ink (its clear margins dropped)
    bool value_ = false;
    bool down_ = false;       // drawn pressed while the mouse holds it
    toolkit_detail::PressPairing pairing_;
    int menuValue_ = -1;
    QStringList rows_;
};

// Pages of controls: a control with TabPanelIndex n is seen only while Value is n - 1.
class PagePanel : public ControlWidget {
    Q_OBJECT
public:
    explicit PagePanel(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    int PanelCount = 1;
    int Value() const { return value_; }
    void setValue(int page);   // a page outside 0..PanelCount-1 is refused

protected:
    int value_ = 0;
};

class QLineEdit;
class QPlainTextEdit;

class TextField : public ControlWidget {
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    QString Text() const;
    void setText(const QString &t);
    void setEnabledFlag(bool e);
    int SelStart() const;
    int SelLength() const;
    void setSelection(int start, int length);
    void SelectAll();
    QLineEdit *editor() const { return edit_; }

    QColor TextColor() const { return textColor_; }
    void setTextColor(const QColor &c);
    QColor BackColor() const { return backColor_; }
    void setBackColor(const QColor &c);
    bool Border() const { return border_; }
    void setBorder(bool b);
    int Alignment = 0;           // 0/1 left, 2 centre, 3 right
    QString TextFont;
    double TextSize = 0;
    bool Bold = false, Italic = false, Underline = false;
    bool MultiLine = false;      // the fields of this window are one line either way

    std::function<void()> onGotFocus, onLostFocus, onTextChange;
    std::function<bool(const QString &)> onKeyDown;   // true swallows the key

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void applyLook();
    // Sets the editor's font and places the editor so that every glyph of the text fits the
    // field: where the font's line is taller than the field, the editor is made as tall as the
    // line and placed so that the glyphs' ink is centred in the field (the field clips the
    // rest, which holds no ink); where even the ink is taller, the font is set smaller.
    void placeEditor();
    void designApplied() override;
    QLineEdit *edit_ = nullptr;
    bool lookPending_ = false;   // a look put off while design values are set
    QColor textColor_ = Qt::black;
    QColor backColor_ = Qt::white;
    bool border_ = true;
};

// The one-line borderless text areas of the title and composer.
class TextArea : public TextField {
    Q_OBJECT
public:
    explicit TextArea(QWidget *parent = nullptr);
};

class QSlider;
class QScrollBar;

class Slider : public ControlWidget {
    Q_OBJECT
public:
    explicit Slider(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    int Minimum() const;
    int Maximum() const;
    int Value() const;
    void setMinimum(int v);
    void setMaximum(int v);
    void setValue(int v);   // raises ValueChanged when the value changes

    std::function<void()> onValueChanged;
    std::function<bool(int, int)> onMouseDown;
    std::function<void(int, int)> onMouseMove, onMouseUp;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    QSlider *slider_ = nullptr;
    int wanted_ = 0;          // the design value, kept while the range is still being set
};

class ScrollBar : public ControlWidget {
    Q_OBJECT
public:
    explicit ScrollBar(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    int Minimum() const;
    int Maximum() const;
    int Value() const;
    void setMinimum(int v);
    void setMaximum(int v);
    void setValue(int v);
    int LineStep() const;
    int PageStep() const;

    std::function<void()> onValueChanged, onMouseEnter, onMouseExit;
    std::function<bool(int, int)> onMouseDown;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    QScrollBar *bar_ = nullptr;
    int wanted_ = 0;
};

class QTreeWidget;
class QTreeWidgetItem;
class ListboxDelegate;

// A list of rows with columns.
class Listbox : public ControlWidget {
    Q_OBJECT
public:
    explicit Listbox(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    void AddRow(const QStringList &cells);
    void AddRow(const QString &firstCell);
    void RemoveRow(int row);
    void DeleteAllRows();
    int ListCount() const;
    int LastIndex() const { return lastIndex_; }
    QString Cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    int ListIndex() const;
    void setListIndex(int row);   // -1 selects nothing
    void AcceptFileDrop(const QString &type);
    int RowHeight() const;
    // A text shown in place of the rows while the list has none (why it is empty); an empty
    // text shows nothing.
    void setEmptyText(const QString &text);
    QString EmptyText() const { return emptyText_; }
    int ColumnCount = 1;
    QString ColumnWidths;         // "15%,85%": percent of the width, pixels, or "*"
    int DefaultRowHeight = -1;    // -1: the toolkit's row height for the font
    int GridLinesHorizontal = 0;  // 0 none, else a thin line under every row
    bool EnableDrag = false;
    QString TextFont;
    double TextSize = 0;
    bool Bold = false, Italic = false, Underline = false;
    QTreeWidget *view() const { return list_; }

    std::function<void()> onDoubleClick;
    std::function<bool(DragItem *, int)> onDragRow;
    std::function<bool(QPainter &, int, int)> onCellBackgroundPaint;
    std::function<bool(int, int)> onMouseDown;
    std::function<void(int, int)> onMouseDrag, onMouseUp;
    std::function<void(DragItem *, int)> onDropObject;

    // A row dragged out: asks DragRow and, when it agrees, starts the drag of its files.
    bool startRowDrag(int row);
    // Files dropped on the list (only after AcceptFileDrop).
    void dropFiles(const QStringList &files, int action);
    void dropFiles(const DragItem &item, int action);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void applyColumnWidths();
    void applyFont();
    // The width a cell needs to show its text whole, at the list's font.
    int textWidth(const QString &text) const;
    // Keeps textWidths_ up to date with a row's new texts, widening the columns they need.
    void widenForText(const QTreeWidgetItem *item);
    // Measures every row again (after rows went or the font changed) and lays out the columns.
    void measureTexts();
    friend class ListboxDelegate;
    QTreeWidget *list_ = nullptr;
    QStringList dropTypes_;
    QString emptyText_;
    int lastIndex_ = -1;
    QVector<int> textWidths_;   // per column (the last not measured): its widest text's width
    bool pressStep(const toolkit_detail::PressPairing::Event &e);
    toolkit_detail::PressPairing pairing_;
    bool unclaimedPress_ = false;   // the press just taken was left to the list itself
    bool pressed_ = false;
    bool dragging_ = false;
    int pressRow_ = -1;
    QPoint pressPos_;
};

class Rectangle : public ControlWidget {
    Q_OBJECT
public:
    explicit Rectangle(QWidget *parent = nullptr);
    bool setDesignValue(const QString &property, const QVariant &value) override;
    QColor FillColor = Qt::white;
    int BorderWidth = 1;
    QColor TopLeftColor = Qt::black;
    QColor BottomRightColor = Qt::black;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// A timer: Mode 0 off, 1 fires once, 2 repeats every Period milliseconds.
// A period of 0 never spins: such a timer fires only when its owner wakes it (wake()) with
// work that is due, so an idle window costs nothing.
class Timer : public QObject, public Control {
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);
    QObject *object() override { return this; }
    bool setDesignValue(const QString &property, const QVariant &value);
    int Mode() const { return mode_; }
    void setMode(int m);
    int Period() const { return period_; }
    void setPeriod(int ms);
    // For a period-0 timer: fire once as soon as the event loop turns (while its mode is on),
    // or after delayMs milliseconds.
    void wake(int delayMs = 0);
    // True while a firing is pending (a running period, or a wake not yet delivered).
    bool pending() const;
    std::function<void()> onAction;

private:
    void fire();
    void arm();
    int mode_ = 0;
    int period_ = 1000;
    QTimer *timer_ = nullptr;
};

// A note player: one channel of the sound engine with its own instrument.
class NotePlayer : public QObject, public Control {
    Q_OBJECT
public:
    explicit NotePlayer(QObject *parent = nullptr);
    QObject *object() override { return this; }
    bool setDesignValue(const QString &property, const QVariant &value);
    void setEngine(SoundEngine *engine, int channel);
    SoundEngine *engine() const { return engine_; }
    int channel() const { return channel_; }
    int Instrument() const { return instrument_; }
    void setInstrument(int instrumentNumber);
    // Sounds a key (0..127) at a velocity; velocity 0 releases it. Other keys are ignored.
    void PlayNote(int key, int velocity);
    // While true, PlayNote sounds nothing (the note was already sent by other means).
    bool Silent = false;
    std::function<void()> onOpen;
    void Open();

private:
    SoundEngine *engine_ = nullptr;
    int channel_ = 0;
    int instrument_ = 1;
};

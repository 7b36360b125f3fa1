#pragma once
// The preferences window "環境設定": the computer-keyboard layout and the body style of the
// main window, each a pop-up that takes effect at once. A small dark floating panel with a
// title bar and a close box only; it cannot be resized and can be dragged by its background.
// There is at most one: PrefWindowInstance makes one when none is open, and closing destroys
// it.

#include <QDialog>
#include <QPointer>
#include <QToolBar>

class MW;
class QAction;
class QComboBox;
class QLabel;
class QPushButton;

// The window's toolbar: three tool buttons that only decorate.
class Toolbar1 : public QToolBar {
    Q_OBJECT
public:
    explicit Toolbar1(QWidget *parent = nullptr);
    QAction *ToolItem1 = nullptr;
    QAction *ToolItem2 = nullptr;
    QAction *ToolItem3 = nullptr;
};

class PrefWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the window for the main window (design, controls, then Event_Open). It is not
    // shown: the Preferences command shows it.
    explicit PrefWindow(MW *owner);
    ~PrefWindow() override;

    void Layout();
    void CreateControls();
    void _CreateControls0();
    // Selects the current layout and body style in the pop-ups and applies them again.
    void Event_Open();

    // The controls, looked up by name; nullptr when absent.
    QPushButton *PushButton1() const;
    Toolbar1 *Toolbar11() const;
    QComboBox *keybordPM() const;
    QComboBox *backPM() const;
    QLabel *Label2() const;
    QLabel *Label3() const;

    void PushButton1_Action(QPushButton *c);
    void keybordPM_Change(QComboBox *c);
    void backPM_Change(QComboBox *c);

    // Closes and destroys the window; the next PrefWindowInstance makes a new one.
    void Close();

    static constexpr int kWidth = 350;
    static constexpr int kHeight = 220;

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void release();

    QPointer<MW> owner_;
    QWidget *content_ = nullptr;   // the 350 x 220 area below the toolbar
    QPoint dragOffset_;
    bool dragging_ = false;
};

// The open preferences window, or a new one for the main window when none is open.
PrefWindow *PrefWindowInstance(MW *owner);
// The open preferences window without making one; nullptr when none is open.
PrefWindow *ExistingPrefWindow();

#pragma once
// MW: the main window. It holds the program's state (the properties below) and every
// operation. Each part of the program defines its share of the methods in its own folder:
//   app/      construction, opening, closing, frame, drops, title fields
//   score/    note tokens, staff geometry, rebuilding and clearing the score
//   layout/   control creation and picture items
//   editing/  palette, entering cells, signatures, bar commands, scrolling
//   keyboard/ on-screen piano, KeyPush, the computer-keyboard piano
//   playback/ playback list, timers, transport, tempo, instruments
//   harmony/  chords, patterns, progressions, composition, scales
//   files/    score files, MIDI export, library, preferences, printing
//   menus/    menu bar, preferences window, body styles, slideshow
// Handlers not yet written live as empty bodies in app/mw_pending.cpp.

#include "app/registry.h"
#include "harmony/random_source.h"
#include "platform/platform.h"
#include "platform/input/press_time.h"
#include "platform/toolkit/toolkit.h"

#include <QColor>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRandomGenerator>
#include <QRect>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

class QPainter;
class NoteCV;
class PrefWindow;
class QMenuBar;
class MenuBarView;
namespace scorefile { struct ReadResult; struct TextLimits; }
namespace playback { class PlaybackScheduler; }
namespace score { struct CellState; }
class QKeyEvent;
class QTimer;

class MW : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window with the given platform services. `show` opens it (Event_Open runs
    // after the controls' own Open handlers).
    explicit MW(const Platform &platform, QWidget *parent = nullptr);
    ~MW() override;

    // The single window, made (with the machine's own services) and opened on first use.
    static MW *instance();
    // The window if it exists, without making it.
    static MW *existing();
    // Destroys the single window at exit.
    static void release();

    const Platform &platform() const { return platform_; }
    // The 1420 x 585 body that holds every control (window coordinates are body coordinates).
    QWidget *body() const { return body_; }
    ControlRegistry &registry() { return registry_; }
    const ControlRegistry &registry() const { return registry_; }

    // Opens the window: runs the controls' Open handlers, then Event_Open, then shows it.
    void open();
    bool isOpened() const { return opened_; }

    // The body's backdrop picture (the body style); black shows where it is transparent.
    void setBackdrop(const Picture &p);
    Picture backdrop() const;
    // Reads a score document whole and loads it (the desktop and drops come here); by the
    // path's bytes as the system names the file, or by its text.
    void openDocumentFile(const QByteArray &nativePath);
    void openDocumentFile(const QString &path);
    // Full screen on or off (the window's own button).
    bool FullScreen() const { return windowState() & Qt::WindowFullScreen; }
    void setFullScreen(bool on);
    // The desktop picture is put back at closing only if this program changed it.
    void noteDesktopChanged() { desktopChanged_ = true; }

    // ---- Construction
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void _CreateControls2();
    void _CreateControls3();
    void _CreateControls4();
    void _CreateControls5();
    void _CreateControls6();
    void AddMenuHandlers();

    // ---- Run-time note cells (the array ICV is the score)
    NoteCV *NewICV();

    // ---- Control accessors: looked up afresh in the registry on every call; nullptr when absent
    Canvas *DCanvas(int i) const;
    Label *ST(int i) const;
    GroupBox *GB(int i) const;
    RadioButton *RBL(int i) const;
    RadioButton *RBT(int i) const;
    BevelButton *ChangeBB(int i) const;
    PagePanel *NPP() const;
    BevelButton *NBB(int i) const;
    BevelButton *VBB(int i) const;
    BevelButton *CKBB(int i) const;
    BevelButton *CTBB(int i) const;
    Canvas *PatCV() const;
    BevelButton *CIBB() const;
    Label *CST(int i) const;
    BevelButton *MCBB() const;
    RadioButton *RBN(int i) const;
    TextField *EFC() const;
    RadioButton *RBC(int i) const;
    Canvas *PlayCV(int i) const;
    Canvas *HMCV() const;
    Canvas *KCV() const;
    Canvas *TCV() const;
    Canvas *PCV() const;
    Canvas *MCV() const;
    NoteCV *ICV(int i) const;
    Slider *SL(int i) const;
    ScrollBar *MSB() const;
    Canvas *PianoCV() const;
    BevelButton *BBI0() const;
    BevelButton *BBI1() const;
    Canvas *RMCV() const;
    BevelButton *BBI3() const;
    Timer *Ti2() const;
    NotePlayer *NP(int i) const;
    BevelButton *pBB0() const;
    Label *Data0() const;
    BevelButton *pBB1() const;
    BevelButton *pBB2() const;
    Listbox *LB0() const;
    BevelButton *MBB(int i) const;
    TextArea *EF(int i) const;
    Label *CordData(int i) const;
    BevelButton *pBB3() const;
    Timer *Ti0() const;
    Timer *Ti1() const;
    Timer *Ti5() const;
    Timer *Ti3() const;
    Timer *Ti4() const;
    Timer *Ti21() const;
    Timer *Ti41() const;
    Canvas *SystemCV(int i) const;
    Timer *DelayTimer() const;
    Canvas *SpeakerCV() const;
    Timer *ScreenTimer() const;
    Canvas *BCV() const;
    Rectangle *Rectangle1() const;
    BevelButton *BBI2() const;

    // ---- Control event handlers (named control_event; the first argument is the control)
    bool RBL_MouseDown(RadioButton *c, int x, int y);
    void RBL_MouseEnter(RadioButton *c);
    void RBL_MouseExit(RadioButton *c);
    void RBL_Action(RadioButton *c);
    void RBT_Action(RadioButton *c);
    void RBT_MouseEnter(RadioButton *c);
    void RBT_MouseExit(RadioButton *c);
    bool RBT_MouseDown(RadioButton *c, int x, int y);
    void ChangeBB_Action(BevelButton *c);
    void NBB_Open(BevelButton *c);
    void NBB_Action(BevelButton *c);
    void VBB_Open(BevelButton *c);
    void VBB_Action(BevelButton *c);
    void CKBB_Open(BevelButton *c);
    void CKBB_Action(BevelButton *c);
    void CKBB_MouseExit(BevelButton *c);
    void CTBB_Open(BevelButton *c);
    void CTBB_Action(BevelButton *c);
    void CTBB_MouseExit(BevelButton *c);
    bool PatCV_MouseDown(Canvas *c, int x, int y);
    bool PatCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y);
    bool PatCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem);
    void CIBB_Action(BevelButton *c);
    void MCBB_Action(BevelButton *c);
    void RBN_Open(RadioButton *c);
    void RBN_Action(RadioButton *c);
    void RBN_MouseEnter(RadioButton *c);
    void RBN_MouseExit(RadioButton *c);
    bool RBN_MouseDown(RadioButton *c, int x, int y);
    bool RBN_MouseUp(RadioButton *c, int x, int y);
    void EFC_GotFocus(TextField *c);
    bool EFC_KeyDown(TextField *c, const QString &key);
    void EFC_TextChange(TextField *c);
    void EFC_Open(TextField *c);
    void RBC_Open(RadioButton *c);
    void RBC_Action(RadioButton *c);
    void RBC_MouseEnter(RadioButton *c);
    void RBC_MouseExit(RadioButton *c);
    bool RBC_MouseDown(RadioButton *c, int x, int y);
    void PlayCV_MouseExit(Canvas *c);
    void PlayCV_MouseEnter(Canvas *c);
    void PlayCV_MouseUp(Canvas *c, int x, int y);
    bool PlayCV_MouseDown(Canvas *c, int x, int y);
    void KCV_MouseDrag(Canvas *c, int x, int y);
    bool KCV_MouseDown(Canvas *c, int x, int y);
    bool KCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y);
    bool KCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem);
    void TCV_MouseDrag(Canvas *c, int x, int y);
    bool TCV_MouseDown(Canvas *c, int x, int y);
    bool TCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y);
    bool TCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem);
    void MCV_MouseDrag(Canvas *c, int x, int y);
    bool MCV_MouseDown(Canvas *c, int x, int y);
    void MCV_Paint(Canvas *c, QPainter &g, const QVector<QRect> &areas);
    void MCV_MouseEnter(Canvas *c);
    bool MCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y);
    bool MCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem);
    void MCV_MouseUp(Canvas *c, int x, int y);
    void ICV_MouseExit(NoteCV *c);
    void ICV_MouseEnter(NoteCV *c);
    void SL_Open(Slider *c);
    void SL_ValueChanged(Slider *c);
    bool SL_MouseDown(Slider *c, int x, int y);
    void SL_MouseMove(Slider *c, int x, int y);
    void SL_MouseUp(Slider *c, int x, int y);
    bool MSB_MouseDown(ScrollBar *c, int x, int y);
    void MSB_ValueChanged(ScrollBar *c);
    void MSB_MouseEnter(ScrollBar *c);
    void MSB_MouseExit(ScrollBar *c);
    void MSB_Open(ScrollBar *c);
    void PianoCV_MouseUp(Canvas *c, int x, int y);
    void PianoCV_MouseExit(Canvas *c);
    void PianoCV_MouseEnter(Canvas *c);
    bool PianoCV_MouseDown(Canvas *c, int x, int y);
    void BBI0_Open(BevelButton *c);
    void BBI0_Action(BevelButton *c);
    void BBI1_Open(BevelButton *c);
    void BBI1_Action(BevelButton *c);
    void RMCV_MouseDrag(Canvas *c, int x, int y);
    bool RMCV_MouseDown(Canvas *c, int x, int y);
    bool RMCV_ConstructContextualMenu(Canvas *c, MenuItem *base, int x, int y);
    bool RMCV_ContextualMenuAction(Canvas *c, MenuItem *hitItem);
    void BBI3_Open(BevelButton *c);
    void BBI3_Action(BevelButton *c);
    void Ti2_Action(Timer *c);
    void NP_Open(NotePlayer *c);
    void pBB0_Action(BevelButton *c);
    void pBB1_Action(BevelButton *c);
    void pBB2_Action(BevelButton *c);
    void LB0_DoubleClick(Listbox *c);
    bool LB0_DragRow(Listbox *c, DragItem *drag, int row);
    void LB0_Open(Listbox *c);
    bool LB0_CellBackgroundPaint(Listbox *c, QPainter &g, int row, int column);
    bool LB0_MouseDown(Listbox *c, int x, int y);
    void LB0_MouseDrag(Listbox *c, int x, int y);
    void LB0_MouseUp(Listbox *c, int x, int y);
    void LB0_DropObject(Listbox *c, DragItem *obj, int action);
    void MBB_Action(BevelButton *c);
    void EF_LostFocus(TextArea *c);
    void EF_Open(TextArea *c);
    void EF_GotFocus(TextArea *c);
    void EF_TextChange(TextArea *c);
    void pBB3_Action(BevelButton *c);
    void Ti0_Action(Timer *c);
    void Ti1_Action(Timer *c);
    void Ti5_Action(Timer *c);
    void Ti3_Action(Timer *c);
    void Ti4_Action(Timer *c);
    void Ti21_Action(Timer *c);
    void Ti41_Action(Timer *c);
    void SystemCV_MouseExit(Canvas *c);
    void SystemCV_MouseEnter(Canvas *c);
    void SystemCV_MouseUp(Canvas *c, int x, int y);
    bool SystemCV_MouseDown(Canvas *c, int x, int y);
    void SystemCV_MouseDrag(Canvas *c, int x, int y);
    void DelayTimer_Action(Timer *c);
    void ScreenTimer_Action(Timer *c);
    bool BCV_MouseDown(Canvas *c, int x, int y);
    void BCV_MouseUp(Canvas *c, int x, int y);
    void BCV_MouseEnter(Canvas *c);
    void BCV_MouseExit(Canvas *c);
    void BBI2_Open(BevelButton *c);
    void BBI2_Action(BevelButton *c);

    // ---- Window events
    bool Event_CancelClose(bool appQuitting);
    void Event_Close();
    void Event_EnableMenuItems();
    void Event_MouseDrag(int x, int y);
    bool Event_KeyDown(const QString &key);
    void Event_MouseEnter();
    void Event_DropObject(DragItem *obj, int action);
    bool Event_MouseDown(int x, int y);
    void Event_Open();
    // Once the window has been painted: what need not hold up its first look.
    void afterFirstPaint();
    void rememberDesktopPicture();   // the desktop picture as it was, read once
    // Asks the desktop to put back the picture it had, in its turn after every call asked
    // before, if the program changed it.
    void putBackDesktopPicture();
    void Event_MouseUp(int x, int y);

    // ---- Menu handlers (bound to the menu items of the same name)
    bool _FileOpen_Action();
    bool _FileSave_Action();
    bool _FileSetup_Action();
    bool _FilePrint_Action();
    bool _EditSelectAll_Action();
    bool _EditNote_Action();
    bool _Scales_Action(int index);
    bool _MidiSave_Action();
    bool _cordpatt_Action(int index);
    bool _patt_Action(int index);
    bool _EditBar_Action(int index);
    bool _prefarance_Action();
    bool _help_Action();
    bool _about_Action();

    // ---- Menu-item accessors (menus/mw_menus.cpp): the item of that name (and index for the
    // numbered families) in the menu bar, looked up afresh on every call; nullptr when none.
    // After changing an item's Checked or Enabled, syncMenuBar() shows it at once (the menus
    // also catch up each time they open).
    MenuItem *helpmenu() const;
    MenuItem *prefarance() const;
    MenuItem *about() const;
    MenuItem *help() const;
    MenuItem *cordpatterns() const;
    MenuItem *UntitledMenu3() const;
    MenuItem *cordpatt(int index) const;
    MenuItem *UntitledMenu0() const;
    MenuItem *Scale() const;
    MenuItem *UntitledMenu6() const;
    MenuItem *Scales(int index) const;
    MenuItem *msep(int index) const;
    MenuItem *playpatterns() const;
    MenuItem *UntitledMenu12() const;
    MenuItem *patt(int index) const;
    MenuItem *sep(int index) const;
    MenuItem *editMenu() const;
    MenuItem *UntitledMenu4() const;
    MenuItem *EditBar(int index) const;
    MenuItem *UntitledMenu5() const;
    MenuItem *UntitledItem1() const;
    MenuItem *EditSelectAll() const;
    MenuItem *EditPaste() const;
    MenuItem *EditCopy() const;
    MenuItem *EditCut() const;
    MenuItem *fileMenu() const;
    MenuItem *UntitledSeparator() const;
    MenuItem *FilePrint() const;
    MenuItem *FileSetup() const;
    MenuItem *UntitledMenu9() const;
    MenuItem *MidiSave() const;
    MenuItem *UntitledMenu10() const;
    MenuItem *FileSave() const;
    MenuItem *FileOpen() const;

    // ---- Menu commands (menus/mw_menus.cpp)
    // Runs the handler bound to the item's name (with its index for a family); false when the
    // name has none. Errors stop here.
    bool MenuCommand(MenuItem *item);
    bool hasMenuHandler(const QString &name) const { return menuHandlers_.contains(name); }
    // The window's menu bar, built from the menu table by AddMenuHandlers. It is not placed in
    // the window: install it with setMenuBar() where the frame wants it. Its shortcuts work
    // either way (its actions are also the window's).
    QMenuBar *menuBarWidget() const;
    // Brings every action's check mark, enabled state and text in line with its MenuItem.
    void syncMenuBar();

    // ---- Preferences, appearance and the desktop picture (menus/)
    // Whether the score counts as changed: what the menu enabling reads.
    bool scoreCountsAsChanged() const;
    // The help page among the resources.
    QString helpPagePath() const;
    // The screen-saver button PlayCV(3): switches the desktop slideshow on or off; false when
    // refused (a score being read, the random performance).
    bool ScreenSaverToggle();
    // Fills desktopPictures with every picture of the desktop-pictures folders (full paths).
    void ListDesktopPictures();
    QImage canvasMascMask;             // the mask GlassBrake draws into
    QColor glassMaskColor;             // the mask's drawing colour after GlassBrake

    // ---- Methods through which the parts of the program call one another
    Picture nNotePicture(const QString &a0);
    Picture uNotePicture(const QString &a0);
    Picture rNotePicture(const QString &a0);
    QString MakeTarvo();
    int NotePit(const QString &a0);
    int NoteVel(const QString &a0);
    int NoteDur(const QString &a0);
    void PrefFile(const QString &a0);
    QString ConvertMidi(const QString &a0);
    int NoteLine(int a0);
    void KeyPush(int a0, int a1);
    void InScore(int a0, int a1);
    int NotePosition(int a0);
    void ClearNotes();
    void BBI0Action(int a0);
    void BBI1Action(int a0);
    int NoteSf(const QString &a0);
    int NoteSib(const QString &a0);
    void MoveNotes(int a0);
    QString MadeMidi();
    QString MadeGT(int a0);
    void ChangeTarvo(const QString &a0);
    void KeyPushH(int a0, int a1);
    QString ScoreChange(const QString &a0, const QString &a1);
    void SaveMidi();
    void CordChange(int a0, int a1);
    void InCord(int a0);
    void BarClear();
    QString NoteStr(int a0);
    void ChangeKeyC();
    void SaveFile();
    void OpenFile();
    void InScore1(int a0, int a1, const QString &a2, const QString &a3);
    void ChangeCordToNote(const QString &a0);
    void MakeCordMusic();
    void pChange(int a0);
    void InCord1(int a0);
    void BarDelete();
    void BarCopy();
    void BarAdd();
    void LBList();
    void OpenFile1(const QString &a0);
    void GlassBrake(int a0, int a1);
    void BBI2Action(int a0);
    void BBI3Action(int a0);
    void CopyNote(int a0, int a1, bool a2, int a3, int a4, int a5, int a6, int a7, const QString &a8, const QString &a9, const QString &a10);
    // Loads the score of the selected row of the list; false (logged) when it could not.
    bool SetNotes();
    void PlayNotes();
    void ClearNotes2();
    void noteChangedCheck();
    void ReadNote(int a0);
    // The palette's chord: CordOn sounds kN(1..4) on the score player and lights them;
    // CordOff lets go of the keys the palette sounded and has not let go of yet, and only of
    // those: a key that playback holds at that moment stays, since releasing it would end the
    // score's note too (one instrument sounds both).
    void CordOn();
    void CordOff();
    void InScore2(int a0, int a1, const QString &a2, const QString &a3);
    void BarDouble();
    void NoteDeleteDialog();
    void NoteDeleteDialog2();
    void SetDesktopImage(const QString &a0);
    void DTPicRndSelect();
    // The file name of the desktop picture as the desktop names it (a path or a URI).
    static QString GetDesktopImageName(const QString &picture);
    void SetBodyStyle(int a0);

    // ---- Composition and scales (harmony/mw_composition.cpp, mw_scales.cpp, mw_random.cpp)
    // Ends the random performance if it runs: the timer stops, the sounding triad is released
    // and its keys unlit, the toggle shows not pressed.
    void stopRandomPerformance();
    // True while a composition or a scale is being laid out into the score.
    bool composing() const { return composing_; }
    // The platform's global random function (the random performance's chord lengths); made
    // on first use, replaceable by tests.
    std::unique_ptr<harmony::RandomSource> globalRn;

    // ---- State: the window's properties
    QVector<int> mX = QVector<int>(10);               // not used
    QVector<int> mY = QVector<int>(10);               // not used
    QVector<Picture> offP = QVector<Picture>(10);     // not used
    int timeN = 0;                                     // time signature 0..8
    int keyN = 0;                                      // key signature 0..14
    int XX = 0;                                        // x of the last press on the body
    int YY = 0;                                        // y of that press
    QString tempo;                                     // Set Tempo event as hex text
    float d = 0;                                       // tempo factor
    int inst = 0;                                      // score player's instrument number
    bool NoteChanged = false;                          // the score-changed flag
    bool playflag = false;                             // busy: the score is playing
    QVector<int> pit = QVector<int>(6);               // not used
    int noteNu = 0;                                    // not used
    QVector<double> startTick = QVector<double>(3);   // not used
    int noteCount = 0;                                 // events in the playback list
    QVector<int> vel = QVector<int>(6);               // not used
    QVector<int> dur = QVector<int>(6);               // not used
    QVector<QString> note = QVector<QString>(6);      // not used
    bool midiFlag = false;                             // not used
    QString setupStr;                                  // not used
    Picture printerP;                                  // page picture of the print command
    int focusEF = 0;                                   // title field that last had the focus
    bool sFlag = false;                                // not used
    QVector<QString> noteString = QVector<QString>(1); // not used
    QVector<bool> flag = QVector<bool>(100);          // computer-keyboard piano key state
    int keyboardFlag = 0;                              // 0 JIS, 1 US
    QVector<int> key = QVector<int>(10);              // layout-dependent piano key codes
    QVector<int> notes = QVector<int>(1);             // not used
    QVector<int> preNote = QVector<int>(2);           // insertion point x, y
    QVector<int> oldSBValue = QVector<int>(2);        // score scroll bar's previous value
    float tGT = 0;                                     // gate factor
    int dCT = 0;                                       // tick of the last click on the score (its own time)
    int selectNNum = 0;                                // cell last pressed
    int selectCNum = 0;                                // not used
    int preNBB = 0;                                    // selected note-value button
    QVector<int> preClick = QVector<int>(2);          // window position at the last body press
    int fP = 0;                                        // chord register
    QVector<int> mIndex = QVector<int>(7);            // remembered menu check marks
    QVector<int> kN = QVector<int>(8);                // keys of the current chord
    int stroke = 0;                                    // not used
    int starttime = 0;                                 // not used
    QVector<int> PPlace = QVector<int>(1);            // playback list: cell index
    QVector<int> Pcha = QVector<int>(1);              // resized by PlayNotes only
    QVector<double> Ptime = QVector<double>(1);       // playback list: time in microseconds
    QVector<int> Pnote = QVector<int>(1);             // playback list: key
    QVector<int> Pvel = QVector<int>(1);              // playback list: velocity (0 = off)
    QString instgroup;                                 // instrument numbers of the last group
    int MDPoint = 0;                                   // key pressed on the on-screen piano
    int preCNBB = 0;                                   // current chord type
    int preKNBB = 0;                                   // pressed chord-root button
    int preVBB = 0;                                    // selected velocity button
    harmony::RandomSource *Rn = nullptr;               // the window's random generator
    bool randomP = false;                              // busy: random performance
    int rPitch = 0;                                    // random performance: root key
    double mdNote = 0;                                 // random performance: logistic map
    QString scaleSt;                                   // the current scale's token string
    QVector<int> preCord = QVector<int>(2);           // current bar, remembered bar
    int cordPat = 0;                                   // current accompaniment pattern
    int preNNBB = 0;                                   // root key of the current chord
    int keySF = 0;                                     // chord written with sharps (+1) or flats (-1)
    QString CordString;                                // spelling row of the current chord type
    QString selectDB;                                  // selected score category folder
    Picture vline;                                     // not used
    Picture canvasBP;                                  // not used
    Picture canvasMasc;                                // never assigned
    int repeatT = 0;                                   // not used
    int noteSpace = 0;                                 // insertion-point advance
    QString clearFlag;                                 // not used
    int tCT = 0;                                       // tick of the last body press (its own time)
    bool ScreenSaverON = false;                        // not used
    bool repeatflag = false;                           // busy: the score list is playing
    bool noteReading = false;                          // busy: a score is being read
    int backFlag = 0;                                  // body style 0..10
    QString desktopPicture;                            // desktop picture to put back
    QVector<QString> desktopPictures;                  // names in the desktop pictures folder

    // Unsaved edits: set by every change to the score made since it was last opened or saved
    // (cells made, moved, changed or deleted, bar commands, signatures, texts); cleared by
    // saving and opening. Unlike NoteChanged it does not depend on the number of cells.
    bool unsavedEdits = false;
    void markEdited();

    // True while any of the busy flags is set.
    // A chord progression, a composition or a scale being laid out counts too: nothing else
    // may change the score then.
    bool busy() const
    {
        return noteReading || randomP || playflag || repeatflag || layoutRunning_ || composing_
            || scoreLoads_ > 0;
    }
    // True while a score is being read into the window, by whatever road: only part of it is
    // there yet, so nothing may save, export, print or change it meanwhile.
    bool readingScore() const { return noteReading || scoreLoads_ > 0; }
    // True while a chord progression is being laid out (harmony/mw_progression.cpp).
    bool layoutRunning() const { return layoutRunning_; }

    // ---- Playback (playback/): the scheduler that sends the list on time, the pause between
    // passes, and each instrument pair's own number list.
    QString instgroup2;                                // performance pair's instrument numbers
    int playbackNext() const { return noteNo; }        // noteNo: next event (1-based)
    double playbackStart() const { return startT; }    // startT: clock at list time 0
    int performanceInstrument() const { return inst2; }
    playback::PlaybackScheduler *scheduler() const { return scheduler_.get(); }
    // Whether the score's notes are queued ahead in the synthesizer's engine (when it has a
    // queue) or sounded by the playback thread; taken at the next list built.
    void setUseSoundQueue(bool on) { useSoundQueue_ = on; }
    // True while the pause between two passes (or before the next score of the list) runs.
    bool playbackPausing() const { return pause_.timer != nullptr; }
    // Ends the pause if its time has come (the pause's own timer calls it).
    void PlaybackPauseCheck();

protected:
    double startT = 0;   // clock value at playback time 0
    int noteNo = 0;      // next playback event (1-based)
    int inst2 = 0;       // performance player's instrument number

    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    template <class T> T *lookup(const QString &name) const
    {
        return dynamic_cast<T *>(registry_.byName(name));
    }
    template <class T> T *lookup(const QString &name, int index) const
    {
        return dynamic_cast<T *>(registry_.byNameIndex(name, index));
    }

    // ---- Pianos (keyboard/mw_keyboard.cpp)
    // Lets the computer-keyboard piano hear each key going down or up.
    void listenToKeyboard();
    // Ends every note the computer-keyboard piano holds and draws its key at rest.
    void releaseKeyboardPiano();
    // The notes whose key the computer-keyboard piano has sounded and that is still held; given
    // a key code, only the note of that key.
    QSet<int> keysKeyboardHolds(std::optional<int> macKeyCode = std::nullopt) const;

    // ---- Sound (app/mw_sound.cpp)
    // Lets the sound engine tell the window that no audio output could be opened.
    void listenToSound();
    // Says so over the window, without stopping anything, and whether the sound comes back by
    // itself; it goes at a click or by itself.
    void showNoSoundNotice(SoundEngine::NoOutput why);

    // ---- Score editing (editing/)
    // The press on the staff that dCT holds, with its stamp: the next press is timed against it.
    PressTime dCTPress_;
    // Moves a new cell off every cell on its exact place; false when the cell went meanwhile.
    bool scanOverlap(NoteCV *cell, bool rest);
    // Gives a new cell its fields and picture and shows it.
    void showNewCell(NoteCV *cell, const score::CellState &s);
    // Runs bar command 0..8 of the canvas menu or the Edit menu (they differ in deleting all).
    // A command asked for while another bar command or key change runs (they let the event
    // loop turn) is ignored.
    void runBarCommand(int number, bool fromEditMenu);
    bool scoreCommandRunning_ = false;
    // Closes every cell of the bar; true when there were any.
    bool clearBar(int bar);

    // ---- Frame (app/mw_frame.cpp)
    friend class FrameFilter;
    int pressCount_ = 0;
    PressTime tCTPress_;   // the body press that tCT holds, with its stamp

    Platform platform_;
    ControlRegistry registry_;
    QWidget *body_ = nullptr;
    bool opened_ = false;
    bool closing_ = false;
    bool desktopChanged_ = false;
    QString desktopOriginal_;      // the desktop picture as it was when the window opened
    bool firstPaintDone_ = false;
    bool desktopRead_ = false;
    int desktopSetsWaiting_ = 0;   // pictures asked of the desktop and not yet answered
    QString acceptedDropType_;     // the document type dropped files must have

    // ---- Score (score/mw_score.cpp)
    int scoreGeneration_ = 0;      // counts clears and rebuilds; a loop ends when another starts
    bool closeAllCells();          // false: another clear or rebuild started meanwhile

    // ---- Score file (files/mw_scorefile.cpp)
    int scoreLoads_ = 0;           // loads of a score under way (one may start inside another)
    void loadScore(const scorefile::ReadResult &read);
    // How much of the title, the composer and the chord text their fields hold.
    scorefile::TextLimits textLimits() const;
    // The save dialog for a document type: the path the file will be written to, with the
    // type's extension added when the name lacks it. When that file exists, the user is asked
    // whether to replace it. Empty: cancelled, or not to be replaced.
    QString askSavePath(const QString &typeName, const QString &proposed);
    // Reads a score file whole (a regular file within the size cap; the path in the system's
    // bytes); false, with the user told why, when it cannot be read.
    bool readScoreFile(const QByteArray &path, QByteArray *bytes);
    void tellFileProblem(const QString &message, const QString &explanation);
    // Opens a score file in place of the score: read and understood first, then (when the
    // score has unsaved edits) the save question, then loaded with the loading state shown.
    // Whatever goes wrong is told as the File menu's Open tells it.
    enum class OpenResult { Loaded, Failed, Kept };   // Kept: the user kept the score
    OpenResult openScoreFile(const QByteArray &path);
public:
    // The close prompt's question (save / do not save / cancel) with the given headline.
    // True when the score may be given up: saved, or not to be saved. A cancelled or failed
    // save gives false, and the score stays as it is.
    bool askToSaveChanges(const QString &message);
    // Before a score with unsaved edits is replaced: true when it may be (nothing unsaved,
    // or the user's answer allows it).
    bool mayReplaceScore(const QString &message);
private:

    // ---- Playback (playback/)
    std::unique_ptr<playback::PlaybackScheduler> scheduler_;
    QVector<QPointer<NoteCV>> PCell_;   // each event's cell as it was when the list was built
    int playGeneration_ = 0;            // a stop counts up: pauses and loads of before end
    bool listLoading_ = false;          // the list is loading its next score (Stop may come)
    bool useSoundQueue_ = true;
    struct Pause {
        Timer *timer = nullptr;         // the timer whose end of score began the pause
        int endTicks = 0;
        int generation = 0;
    } pause_;
    QTimer *pauseTimer_ = nullptr;
    void ensureScheduler();
    void startPlaybackTimer(Timer *t);
    void PlaybackTick(Timer *t);
    void followEvent(Timer *t, int index);
    QPointer<NoteCV> markedCell_;       // the cell that shows the sounding note's mark
    void clearNoteMark(NoteCV *refreshed);   // refreshes it unless it is `refreshed`
    void endOfScore(Timer *t);
    void resumeAfterPause(Timer *t);
    NoteCV *eventCell(int index) const;
    Timer *oneScoreTimerOn() const;
    Timer *listTimerOn() const;
    enum class ListLoad { Loaded, Empty, Failed, Stopped };
    ListLoad loadListRow(bool showNotice, int generation);
    bool startListScore(Timer *t, bool showNotice, bool advance);
    void listToIdle();
    void releaseScoreKeys();
    // The keys the playing score holds down now (none while nothing plays).
    QSet<int> keysPlaybackHolds() const;
    Timer *chosenTimer(bool list) const;   // by the live/manual and play/edit buttons
    bool playPress();
    bool stopPress();
    bool listPress();

    // ---- Score library (files/mw_library.cpp)
    QList<QByteArray> libraryFiles_;   // the file behind each row of LB0, in the system's bytes
    QString libraryFolder() const;
    // The path of a row's file in the system's bytes; empty for no row.
    QByteArray libraryRowFile(int row) const;
    bool keyHeld(int macKeyCode) const;
    bool loadLibraryFile(const QByteArray &path, QString *errorText);
    QString listLoadError_;        // why SetNotes last failed

    // ---- MIDI export (files/mw_midi.cpp)
    QByteArray midiFileBytes();    // the whole file of the current score
    bool midiButtonDown();         // PlayCV(4): export when the score has a cell
    void midiButtonUp();

    // ---- Composition and scales
    bool composing_ = false;
    harmony::RandomSource &globalRandom();
    // The note page forward, with its page button pressed.
    void showNotePage();
    // A melody composition: refused (false) while busy; otherwise marks the window busy, shows
    // the note page, starts an empty score, draws the melody's TokenString with `compose`,
    // writes the titles, rebuilds the score from it and checks the changed flag.
    bool composeMelody(const std::function<QString(harmony::RandomSource &)> &compose,
                       const std::function<void()> &titles);

    // ---- Harmony (harmony/)
    bool layoutRunning_ = false;   // a chord progression is being laid out
    QVector<int> paletteKeys_;     // keys the chord palette sounds, in the order it sounded them
    int lastScoreBar() const;      // the last bar the score view can be scrolled to
    bool barInReach(int viewBar) const;
    // Lays the current chord kN with pattern p into the current bar and makes the next bar
    // current; false (nothing written) when the current bar lies past the score's last bar.
    bool layChord(int p);
    // Moves the check mark of a numbered menu family (patt, cordpatt, ...) from the item
    // remembered in mIndex[slot] to item `index`, and remembers that.
    void moveMenuMark(MenuItem *(MW::*family)(int) const, int slot, int index);
    void showChordPage();              // the chord page forward, the text fields enabled

    // ---- Menus (menus/mw_menus.cpp)
    QHash<QString, std::function<bool(int)>> menuHandlers_;   // item name -> handler
    MenuBarView *menuView_ = nullptr;
};

// The control accessors: every call asks the registry afresh.

#include "app/mw.h"
#include "score/notecv.h"

// Fetches the window's controls by name: each accessor hands a fixed string, and an index where
// several controls share that name, to lookup, which returns a pointer of the requested type. No
// pointer is kept here, so a caller holds one only for as long as it chooses. The result can be
// null, and callers such as Event_Open and DelayTimer_Action test it before use. The string is the
// key of the search, so renaming a method leaves the lookup intact, while changing the string
// makes it ask for another control.
Canvas *MW::DCanvas(int i) const { return lookup<Canvas>(QStringLiteral("DCanvas"), i); }
Label *MW::ST(int i) const { return lookup<Label>(QStringLiteral("ST"), i); }
// DelayTimer_Action makes indexes 1, 2 and 3 visible at the reveal.
GroupBox *MW::GB(int i) const { return lookup<GroupBox>(QStringLiteral("GB"), i); }
RadioButton *MW::RBL(int i) const { return lookup<RadioButton>(QStringLiteral("RBL"), i); }
// Event_Open switches play mode on by setting index 0 to true.
RadioButton *MW::RBT(int i) const { return lookup<RadioButton>(QStringLiteral("RBT"), i); }
BevelButton *MW::ChangeBB(int i) const { return lookup<BevelButton>(QStringLiteral("ChangeBB"), i); }
// A control that stands alone passes no index.
PagePanel *MW::NPP() const { return lookup<PagePanel>(QStringLiteral("NPP")); }
BevelButton *MW::NBB(int i) const { return lookup<BevelButton>(QStringLiteral("NBB"), i); }
BevelButton *MW::VBB(int i) const { return lookup<BevelButton>(QStringLiteral("VBB"), i); }
BevelButton *MW::CKBB(int i) const { return lookup<BevelButton>(QStringLiteral("CKBB"), i); }
BevelButton *MW::CTBB(int i) const { return lookup<BevelButton>(QStringLiteral("CTBB"), i); }
Canvas *MW::PatCV() const { return lookup<Canvas>(QStringLiteral("PatCV")); }
BevelButton *MW::CIBB() const { return lookup<BevelButton>(QStringLiteral("CIBB")); }
Label *MW::CST(int i) const { return lookup<Label>(QStringLiteral("CST"), i); }
BevelButton *MW::MCBB() const { return lookup<BevelButton>(QStringLiteral("MCBB")); }
RadioButton *MW::RBN(int i) const { return lookup<RadioButton>(QStringLiteral("RBN"), i); }
TextField *MW::EFC() const { return lookup<TextField>(QStringLiteral("EFC")); }
RadioButton *MW::RBC(int i) const { return lookup<RadioButton>(QStringLiteral("RBC"), i); }
// The index selects the action in PlayCV_MouseDown: 1 ends the random performance, 4 goes to
// midiButtonDown.
Canvas *MW::PlayCV(int i) const { return lookup<Canvas>(QStringLiteral("PlayCV"), i); }
Canvas *MW::HMCV() const { return lookup<Canvas>(QStringLiteral("HMCV")); }
Canvas *MW::KCV() const { return lookup<Canvas>(QStringLiteral("KCV")); }
Canvas *MW::TCV() const { return lookup<Canvas>(QStringLiteral("TCV")); }
Canvas *MW::PCV() const { return lookup<Canvas>(QStringLiteral("PCV")); }
Canvas *MW::MCV() const { return lookup<Canvas>(QStringLiteral("MCV")); }
NoteCV *MW::ICV(int i) const { return lookup<NoteCV>(QStringLiteral("ICV"), i); }
Slider *MW::SL(int i) const { return lookup<Slider>(QStringLiteral("SL"), i); }
ScrollBar *MW::MSB() const { return lookup<ScrollBar>(QStringLiteral("MSB")); }
Canvas *MW::PianoCV() const { return lookup<Canvas>(QStringLiteral("PianoCV")); }
// The digit belongs to the name and is no index: BBI0 to BBI3 are four separate names, so they
// can't be reached in a loop over i.
BevelButton *MW::BBI0() const { return lookup<BevelButton>(QStringLiteral("BBI0")); }
BevelButton *MW::BBI1() const { return lookup<BevelButton>(QStringLiteral("BBI1")); }
Canvas *MW::RMCV() const { return lookup<Canvas>(QStringLiteral("RMCV")); }
BevelButton *MW::BBI3() const { return lookup<BevelButton>(QStringLiteral("BBI3")); }
Timer *MW::Ti2() const { return lookup<Timer>(QStringLiteral("Ti2")); }
NotePlayer *MW::NP(int i) const { return lookup<NotePlayer>(QStringLiteral("NP"), i); }
BevelButton *MW::pBB0() const { return lookup<BevelButton>(QStringLiteral("pBB0")); }
Label *MW::Data0() const { return lookup<Label>(QStringLiteral("Data0")); }
BevelButton *MW::pBB1() const { return lookup<BevelButton>(QStringLiteral("pBB1")); }
BevelButton *MW::pBB2() const { return lookup<BevelButton>(QStringLiteral("pBB2")); }
Listbox *MW::LB0() const { return lookup<Listbox>(QStringLiteral("LB0")); }
BevelButton *MW::MBB(int i) const { return lookup<BevelButton>(QStringLiteral("MBB"), i); }
// Index 0 is the title and 1 the composer or description. The reveal writes its placeholder texts
// only into those that are still empty.
TextArea *MW::EF(int i) const { return lookup<TextArea>(QStringLiteral("EF"), i); }
Label *MW::CordData(int i) const { return lookup<Label>(QStringLiteral("CordData"), i); }
BevelButton *MW::pBB3() const { return lookup<BevelButton>(QStringLiteral("pBB3")); }
Timer *MW::Ti0() const { return lookup<Timer>(QStringLiteral("Ti0")); }
Timer *MW::Ti1() const { return lookup<Timer>(QStringLiteral("Ti1")); }
Timer *MW::Ti5() const { return lookup<Timer>(QStringLiteral("Ti5")); }
Timer *MW::Ti3() const { return lookup<Timer>(QStringLiteral("Ti3")); }
Timer *MW::Ti4() const { return lookup<Timer>(QStringLiteral("Ti4")); }
// Ti21 is a whole name of its own, not element 1 of Ti2.
Timer *MW::Ti21() const { return lookup<Timer>(QStringLiteral("Ti21")); }
Timer *MW::Ti41() const { return lookup<Timer>(QStringLiteral("Ti41")); }
// Indexes 0, 1 and 2 are close, minimise and full screen; the SystemCV handlers do nothing for
// other values.
Canvas *MW::SystemCV(int i) const { return lookup<Canvas>(QStringLiteral("SystemCV"), i); }
// Event_Open starts the 1.5 second wait by setting this timer's mode to 1 as its last step. If the
// lookup gives null, that step is skipped.
Timer *MW::DelayTimer() const { return lookup<Timer>(QStringLiteral("DelayTimer")); }
Canvas *MW::SpeakerCV() const { return lookup<Canvas>(QStringLiteral("SpeakerCV")); }
Timer *MW::ScreenTimer() const { return lookup<Timer>(QStringLiteral("ScreenTimer")); }
Canvas *MW::BCV() const { return lookup<Canvas>(QStringLiteral("BCV")); }
Rectangle *MW::Rectangle1() const { return lookup<Rectangle>(QStringLiteral("Rectangle1")); }
BevelButton *MW::BBI2() const { return lookup<BevelButton>(QStringLiteral("BBI2")); }

#pragma once
// The picture families, each drawing its items into the sink.

#include "draw.h"

namespace family {

void noteGlyphs(draw::Sink &sink);          // n0..nF, u0..uF, r0..rF, Sh, Fl, Nt, nOn, Te
void signatures(draw::Sink &sink);          // T1..T9, S0..S7, F1..F7
void staffSheets(draw::Sink &sink);         // Sheet, Sheet1, Sheet2, PSheet, Repeat
void piano(draw::Sink &sink);               // pianoB, Key1..Key7, Keys1..Keys6, KeyS7
// PT00..PT40 from the pattern figures file.
bool patterns(draw::Sink &sink, const QString &figuresFile);
void controls(draw::Sink &sink);            // transport, window buttons, displays, icons
void backdrops(draw::Sink &sink);           // PianoBack0..PianoBack10

}  // namespace family

namespace icon {

// The application icon for the desktop (no picture item of the program), drawn for a square
// of that many pixels.
QImage application(int size);

}  // namespace icon

#pragma once
// NoteCV: the note cell, one per note or rest of the score, a 15 x 35 canvas on the score
// canvas MCV. Its x is its place in time, its y its staff row.

#include "platform/toolkit/toolkit.h"

class NoteCV : public Canvas {
    Q_OBJECT
public:
    explicit NoteCV(QWidget *parent = nullptr);

    int mX = 0;
    int mY = 0;
    QString dr;          // duration digit
    QString ve;          // velocity digit, "0" for a rest
    int doubleCT = 0;
    int sib = 0;         // sign drawn: 0 none, 1 sharp, 2 flat, 3 natural
    QString note;        // its NoteToken
    int noteNo = 0;      // sounding MIDI key
    int sf = 0;          // +1, -1 or 0
    bool position = false;
    int nline = 0;       // MIDI key of the row's natural note
    int ks = 0;          // key-signature alteration
    int oldNoteNo = 0;

    // Removes the cell from the score: later cells move down one index.
    void Close();
};

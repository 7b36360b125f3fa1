// The composition buttons, the Scale menu and the random performance on a real window built
// offscreen with fake platform services; the window's random draws are scripted.

#include "harmony/composition.h"
#include "harmony/random_source.h"
#include "harmony/scales.h"
#include "keyboard/pianokeys.h"
#include "layout/pictures.h"
#include "score/notecv.h"
#include "support/window_fixture.h"

#include <QFile>
#include <QTest>
#include <QTimer>

using harmony::ScriptedSource;

namespace {

double cellReal(int k)
{
    return (k - 1) / 8.0 + 0.01;
}

// The commands that put a generated score in place of the one on screen.
enum Command { PiButton, ScaleButton, ChordButton, TemplateMenu, ScaleMenu };

// What a generated score may replace: the score, its texts and signatures, the menus' marks,
// the insertion point, the pages and the settings the commands write.
struct ScoreState {
    QStringList cells;   // "left:top:token" in index order
    QString title, composer, chords;
    int keyN = 0, timeN = 0;
    QList<int> preNote, mIndex;
    int bar = 0;
    QList<int> scalesChecked, templatesChecked, patternsChecked;
    int page = 0, tempoStep = 0, pattern = 0, scroll = 0;
    QString scale;
};

} // namespace

class TestMwComposition : public QObject, WindowFixture {
    Q_OBJECT

    ScriptedSource *rn = nullptr;      // the window's generator, scripted
    ScriptedSource *global = nullptr;  // the global random function, scripted

    // The cells' tokens; a rest as "000" and its duration (a painted rest names middle C).
    QStringList cellTokens() const
    {
        QStringList out;
        for (int i = 1; w->ICV(i); ++i) {
            const NoteCV *c = w->ICV(i);
            out << (c->ve == QLatin1String("0") ? QStringLiteral("000") + c->dr : c->note);
        }
        return out;
    }

    // Key and velocity of every note sounded on the score player, in order.
    QList<QPair<int, int>> scoreNotes() const
    {
        QList<QPair<int, int>> out;
        for (const auto &n : fakes.sound->notes)
            if (n.channel == w->NP(1)->channel())
                out.append({n.key, n.velocity});
        return out;
    }

    // True when the on-screen piano shows the key lit (or at rest).
    bool keyShown(int note, bool lit) const
    {
        const auto look = keyboard::pianoKey(note);
        const QImage &surface = w->PianoCV()->Surface();
        if (!look || surface.isNull())
            return false;
        const QImage p = PictureItem::byName(lit ? look->lit : look->normal)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return !p.isNull() && surface.copy(look->x, 0, p.width(), p.height()) == p;
    }

    // Scripted draws for one pi composition of 17 half notes starting at character 1.
    void scriptPi()
    {
        for (int i = 0; i < 17; ++i)
            rn->reals << cellReal(1);
        rn->reals << 1.5 / double(65536 - 17);
    }

    ScoreState state() const
    {
        ScoreState s;
        for (int i = 1; const NoteCV *c = w->ICV(i); ++i)
            s.cells << QStringLiteral("%1:%2:%3").arg(c->Left()).arg(c->Top()).arg(c->note);
        s.title = w->EF(0)->Text();
        s.composer = w->EF(1)->Text();
        s.chords = w->EFC()->Text();
        s.keyN = w->keyN;
        s.timeN = w->timeN;
        s.preNote = QList<int>(w->preNote.cbegin(), w->preNote.cend());
        s.mIndex = QList<int>(w->mIndex.cbegin(), w->mIndex.cend());
        s.bar = w->preCord[0];
        for (int i = 0; i < 36; ++i)
            if (w->Scales(i)->Checked)
                s.scalesChecked << i;
        for (int i = 0; i < 18; ++i)
            if (w->cordpatt(i)->Checked)
                s.templatesChecked << i;
        for (int i = 0; i < 41; ++i)
            if (w->patt(i)->Checked)
                s.patternsChecked << i;
        s.page = w->NPP()->Value();
        s.tempoStep = w->SL(1)->Value();
        s.pattern = w->cordPat;
        s.scroll = w->MSB()->Value();
        s.scale = w->scaleSt;
        return s;
    }

    // Scripts the draws of one run of the command, and runs it by the user's road.
    void scriptDraws(int command)
    {
        switch (command) {
        case PiButton:
            scriptPi();
            break;
        case ScaleButton:
            for (int g = 0; g < 17; ++g)
                rn->reals << 0.0;
            for (int s = 0; s < 10; ++s)
                rn->wholes << 0 << 0;
            for (int i = 0; i < 36; ++i)
                rn->reals << 0.0;
            break;
        case ChordButton:
            rn->wholes << 0 << 0 << 1 << 2 << 3 << 0;
            break;
        case TemplateMenu:
            rn->wholes << 0;
            break;
        case ScaleMenu:
            break;
        }
    }
    void run(int command)
    {
        switch (command) {
        case PiButton:
            w->pBB0()->onAction();
            break;
        case ScaleButton:
            w->pBB2()->onAction();
            break;
        case ChordButton:
            w->pBB3()->onAction();
            break;
        case TemplateMenu:
            w->MenuCommand(w->cordpatt(3));
            break;
        case ScaleMenu:
            w->MenuCommand(w->Scales(3));
            break;
        }
    }

    void setBusy(int which, bool on)
    {
        bool *flags[] = {&w->noteReading, &w->randomP, &w->playflag, &w->repeatflag};
        *flags[which] = on;
    }

private slots:
    void init()
    {
        makeFolders();
        build();
        delete w->Rn;
        w->Rn = rn = new ScriptedSource;
        auto g = std::make_unique<ScriptedSource>();
        global = g.get();
        w->globalRn = std::move(g);
        w->d = 1.0f;
        fakes.sound->clear();
        // The menu bar outlives the windows of earlier tests: only the opening's mark stays.
        for (int i = 0; i < 36; ++i)
            w->Scales(i)->Checked = i == 0;
    }
    void cleanup()
    {
        rn = nullptr;
        global = nullptr;
        destroyWindow();
    }

    // ---- pi composition

    void piCompositionFillsTheScore()
    {
        w->NPP()->setValue(1);
        w->EFC()->setText(QStringLiteral("C F G"));
        w->keyN = 3;
        scriptPi();
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits above are not saved
        w->pBB0()->onAction();   // as the button's click raises it
        QCOMPARE(rn->unscripted, 0);
        QVERIFY(rn->reals.isEmpty());
        QCOMPARE(w->NPP()->Value(), 0);
        QVERIFY(w->ChangeBB(0)->Value() && !w->ChangeBB(1)->Value());
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("πの音楽001"));
        QCOMPARE(w->EF(1)->Text(), QStringLiteral("円周率πの 1 〜 18 桁"));
        QCOMPARE(w->EFC()->Text(), QString());
        QCOMPARE(w->keyN, 0);
        const QStringList tokens = cellTokens();
        QCOMPARE(tokens.size(), 17);
        QCOMPARE(tokens.mid(0, 8).join(' '), QStringLiteral("C492 D492 C4#92 C5#92 E492 G4#92 F4#92 F4#92"));
        QVERIFY(!w->NoteChanged);   // 17 cells: fewer than 20
        QCOMPARE(w->ScoreChange("4", "f"), QStringLiteral("D5#"));
    }

    // Each busy flag refuses every composition button and the Scale menu: no draw, no change.
    void refusedWhileBusy_data()
    {
        QTest::addColumn<int>("flag");
        QTest::newRow("a score is read") << 0;
        QTest::newRow("random performance") << 1;
        QTest::newRow("the score plays") << 2;
        QTest::newRow("the list plays") << 3;
    }
    void refusedWhileBusy()
    {
        QFETCH(int, flag);
        w->ChangeTarvo(QStringLiteral("C498 D498"));
        w->EF(0)->setText(QStringLiteral("元の曲"));
        w->NPP()->setValue(1);
        w->SL(1)->setValue(3);
        scriptPi();
        rn->wholes << 0 << 0 << 0 << 0 << 0 << 0;
        const QString scale = w->scaleSt;
        setBusy(flag, true);
        w->pBB0_Action(w->pBB0());
        w->pBB2_Action(w->pBB2());
        w->pBB3_Action(w->pBB3());
        QCOMPARE(w->_Scales_Action(3), false);
        setBusy(flag, false);
        QCOMPARE(rn->reals.size(), 18);
        QCOMPARE(rn->wholes.size(), 6);
        QCOMPARE(cellTokens(), (QStringList{"C498", "D498"}));
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("元の曲"));
        QCOMPARE(w->NPP()->Value(), 1);
        QCOMPARE(w->SL(1)->Value(), 3);
        QCOMPARE(w->scaleSt, scale);
        QVERIFY(w->Scales(0)->Checked);
        QVERIFY(!w->Scales(3)->Checked);
    }

    // Each command that puts a generated score in place of the one on screen asks first while
    // that score has unsaved edits, as opening another score does; nothing changes before the
    // answer. Cancel, and a save whose dialog is cancelled, keep everything as it was; "do not
    // save" and a save that wrote the file go ahead; with nothing unsaved nothing is asked.
    void generatedScoreAsksFirst_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("title");    // the generated score's title
        QTest::addColumn<int>("answer");       // -1: the score was saved, nothing is asked
        QTest::addColumn<bool>("saveWrites");  // a save answer whose dialog writes the file
        QTest::addColumn<bool>("generated");
        const QString compose = QStringLiteral("作曲する前に、変更した楽譜を保存しますか？");
        const struct {
            int command;
            const char *name;
            QString question;
            QString title;
        } commands[] = {
            {PiButton, "pi", compose, QStringLiteral("πの音楽001")},
            {ScaleButton, "scale composition", compose, QStringLiteral("メージャー(イオニアン)スケールの曲")},
            {ChordButton, "chord composition", compose, QStringLiteral("基本的なコード進行(メジャー)")},
            {TemplateMenu, "template", QStringLiteral("テンプレートを読み込む前に、変更した楽譜を保存しますか？"),
             QStringLiteral("マイナーダイアトニック(シバの女王)")},
            {ScaleMenu, "scale menu", QStringLiteral("スケールを読み込む前に、変更した楽譜を保存しますか？"),
             QStringLiteral("メロディックマイナースケール")},
        };
        const struct {
            const char *name;
            int answer;
            bool saveWrites;
            bool generated;
        } answers[] = {
            {"cancel", int(Dialogs::Cancel), false, false},
            {"don't save", int(Dialogs::Alternate), false, true},
            {"save, dialog cancelled", int(Dialogs::Action), false, false},
            {"save, written", int(Dialogs::Action), true, true},
            {"nothing unsaved", -1, false, true},
        };
        for (const auto &c : commands)
            for (const auto &a : answers)
                QTest::addRow("%s, %s", c.name, a.name)
                    << c.command << c.question << c.title << a.answer << a.saveWrites << a.generated;
    }
    void generatedScoreAsksFirst()
    {
        QFETCH(int, command);
        QFETCH(QString, question);
        QFETCH(QString, title);
        QFETCH(int, answer);
        QFETCH(bool, saveWrites);
        QFETCH(bool, generated);
        for (int i = 0; i < 18; ++i)
            w->cordpatt(i)->Checked = i == 0;
        // Chords entered by hand in the bars of a 3/4 score in A major, with its texts.
        w->ChangeBB_Action(w->ChangeBB(1));
        w->CIBB_Action(w->CIBB());
        w->CIBB_Action(w->CIBB());
        QVERIFY(w->ICV(1));
        w->EF(0)->setText(QStringLiteral("元の曲"));
        w->EF(1)->setText(QStringLiteral("作曲者"));
        w->EFC()->setText(QStringLiteral("C F G"));
        w->keyN = 3;
        w->timeN = 2;
        w->preNote[0] = 408;
        w->preNote[1] = 150;
        w->SL(1)->setValue(3);
        w->MenuCommand(w->patt(5));
        const QString kept = app->filePath(QStringLiteral("kept.note"));
        if (answer < 0) {
            fakes.dialogs->saveAnswers.enqueue(kept);
            w->SaveFile();
            QVERIFY(QFile::exists(kept));
            QFile::remove(kept);
        }
        QCOMPARE(w->unsavedEdits, answer >= 0);
        fakes.dialogs->messagesShown.clear();
        fakes.dialogs->saveRequests.clear();
        const ScoreState before = state();
        scriptDraws(command);
        const qsizetype reals = rn->reals.size(), wholes = rn->wholes.size();
        if (answer >= 0)
            fakes.dialogs->messageAnswers.enqueue(Dialogs::Answer(answer));
        if (saveWrites)
            fakes.dialogs->saveAnswers.enqueue(kept);

        run(command);

        QCOMPARE(fakes.dialogs->messagesShown.size(), answer >= 0 ? 1 : 0);
        if (answer >= 0) {
            const MessageSpec &m = fakes.dialogs->messagesShown.first();
            QCOMPARE(m.message, question);
            QCOMPARE(m.actionCaption, QStringLiteral("保存"));
            QCOMPARE(m.alternateCaption, QStringLiteral("保存しない"));
            QVERIFY(m.cancelVisible);
        }
        QCOMPARE(fakes.dialogs->saveRequests.size(), answer == int(Dialogs::Action) ? 1 : 0);
        // A save that wrote the file wrote the score as it was before the command.
        QCOMPARE(QFile::exists(kept), saveWrites);
        if (saveWrites) {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("元の曲")));
        }
        QVERIFY(!w->busy());
        const ScoreState after = state();
        if (generated) {
            QCOMPARE(rn->unscripted, 0);
            QVERIFY(rn->reals.isEmpty() && rn->wholes.isEmpty());
            QCOMPARE(after.title, title);
            QVERIFY(after.cells != before.cells);
            return;
        }
        // Kept: not a draw made, and nothing of the score or the window changed.
        QCOMPARE(rn->reals.size(), reals);
        QCOMPARE(rn->wholes.size(), wholes);
        QCOMPARE(after.cells, before.cells);
        QCOMPARE(after.title, before.title);
        QCOMPARE(after.composer, before.composer);
        QCOMPARE(after.chords, before.chords);
        QCOMPARE(after.keyN, 3);
        QCOMPARE(after.timeN, 2);
        QCOMPARE(after.preNote, before.preNote);
        QCOMPARE(after.bar, before.bar);
        QCOMPARE(after.mIndex, before.mIndex);
        QCOMPARE(after.scalesChecked, QList<int>{0});
        QCOMPARE(after.templatesChecked, QList<int>{0});
        QCOMPARE(after.patternsChecked, QList<int>{5});
        QCOMPARE(after.page, 1);
        QCOMPARE(after.tempoStep, 3);
        QCOMPARE(after.pattern, 5);
        QCOMPARE(after.scroll, before.scroll);
        QCOMPARE(after.scale, before.scale);
        QVERIFY(w->unsavedEdits);
    }

    // A second composition asked for while the first is still laying out is refused: the
    // score is the first one's alone.
    void secondCompositionRefusedWhileLayingOut()
    {
        scriptPi();
        bool tried = false;
        QTimer::singleShot(0, w, [&] {
            tried = true;
            QVERIFY(w->composing());
            w->pBB2_Action(w->pBB2());
            w->pBB3_Action(w->pBB3());
            w->_Scales_Action(9);
        });
        w->pBB0_Action(w->pBB0());
        QVERIFY(tried);
        QVERIFY(!w->composing());
        QCOMPARE(rn->unscripted, 0);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("πの音楽001"));
        const QStringList tokens = cellTokens();
        QCOMPARE(tokens.size(), 17);
        QVERIFY(std::all_of(tokens.cbegin(), tokens.cend(), [](const QString &t) { return t.endsWith("92"); }));
        QVERIFY(w->Scales(0)->Checked);
    }

    // ---- chord-phrase composition

    // Each category draws from its own pool: the draw below the pool's phrase count tells it.
    void chordCompositionPools_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("0") << 0 << 35 << "基本的なコード進行(メジャー)";
        QTest::newRow("1") << 1 << 27 << "基本的なコード進行(マイナー)";
        QTest::newRow("2") << 2 << 32 << "モダンなコード進行(メジャー)";
        QTest::newRow("3") << 3 << 23 << "モダンなコード進行(マイナー)";
        QTest::newRow("4") << 4 << 35 << "ポピュラーなコード進行(メジャー)";
        QTest::newRow("5") << 5 << 10 << "ポピュラーなコード進行(マイナー)";
        QTest::newRow("6") << 6 << 80 << "フュージョンなコード進行(メジャー)";
        QTest::newRow("7") << 7 << 38 << "フュージョンなコード進行(マイナー)";
    }
    void chordCompositionPools()
    {
        QFETCH(int, category);
        QFETCH(int, count);
        QFETCH(QString, title);
        rn->wholes << category << 0 << count - 1 << 0 << 0 << 1;
        w->MakeCordMusic();
        QCOMPARE(rn->bounds, (QList<int>{8, count, count, count, count, 4}));
        QCOMPARE(w->EF(0)->Text(), title);
        const QStringList phrases = w->CordData(category)->Text().split(',');
        QCOMPARE(w->EFC()->Text(), phrases.first() + ' ' + phrases.last() + ' ' + phrases.first() + ' ' + phrases.last());
    }

    // The button: chord page, fields enabled, tempo step 11, the composer line kept, and a
    // phrase with the full-width letter kept as written.
    void chordCompositionButton()
    {
        w->EF(1)->setText(QStringLiteral("作曲者"));
        w->EF(0)->setEnabledFlag(false);
        w->EFC()->setEnabledFlag(false);
        w->keyN = 2;
        rn->wholes << 0 << 17 << 17 << 0 << 0 << 1;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits above are not saved
        w->pBB3_Action(w->pBB3());
        QCOMPARE(rn->unscripted, 0);
        QCOMPARE(w->NPP()->Value(), 1);
        QVERIFY(!w->ChangeBB(0)->Value() && w->ChangeBB(1)->Value());
        QVERIFY(w->EF(0)->Enabled() && w->EF(1)->Enabled() && w->EFC()->Enabled());
        QCOMPARE(w->SL(1)->Value(), 11);
        QCOMPARE(w->EF(1)->Text(), QStringLiteral("作曲者"));
        QCOMPARE(w->keyN, 2);
        QCOMPARE(w->EF(0)->Text(), QStringLiteral("基本的なコード進行(メジャー)"));
        QCOMPARE(w->EFC()->Text(), QString::fromUtf8("C Dｍ C G7 C Dｍ C G7 C Dｍ C G7 C Dｍ C G7"));
        QCOMPARE(w->MSB()->Value(), 0);
        // Laid out one bar per chord: 16 bars, the first from the score's first bar.
        QVERIFY(w->ICV(1));
        int first = INT_MAX, last = 0;
        for (int i = 1; w->ICV(i); ++i) {
            first = std::min(first, w->ICV(i)->Left());
            last = std::max(last, w->ICV(i)->Left());
        }
        QCOMPARE((first - 120) / 144, 0);
        QCOMPARE((last - 120) / 144, 15);
        QVERIFY(w->NoteChanged);
        QVERIFY(!w->busy());
    }

    // ---- the Scale menu

    void scaleMenuItemsAreTheTable()
    {
        for (const harmony::ScaleEntry &s : harmony::scaleTable()) {
            QVERIFY(w->Scales(s.index));
            QCOMPARE(w->Scales(s.index)->Text, s.name);
        }
        QCOMPARE(w->scaleSt, harmony::scaleAt(0)->rangeText + ' ');
    }

    void choosingAScale_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("cells");
        QTest::newRow("0") << 0 << 18;
        QTest::newRow("3") << 3 << 18;
        QTest::newRow("9") << 9 << 14;
        QTest::newRow("19") << 19 << 22;
        QTest::newRow("20") << 20 << 14;
        QTest::newRow("35") << 35 << 18;
    }
    void choosingAScale()
    {
        QFETCH(int, index);
        QFETCH(int, cells);
        w->EF(1)->setText(QStringLiteral("作曲者"));
        w->NPP()->setValue(1);
        w->timeN = 2;
        w->keyN = 4;
        w->NoteChanged = false;
        MenuItem *item = w->Scales(index);
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits above are not saved
        w->MenuCommand(item);   // the menu's own road to the handler
        QCOMPARE(w->NPP()->Value(), 0);
        QCOMPARE(w->mIndex[0], index);
        for (int i = 0; i < 36; ++i)
            QCOMPARE(w->Scales(i)->Checked, i == index);
        const harmony::ScaleEntry *s = harmony::scaleAt(index);
        QCOMPARE(w->scaleSt, s->rangeText);
        QCOMPARE(cellTokens().join(' '), s->octaveText);
        QCOMPARE(cellTokens().size(), cells);
        QCOMPARE(w->EF(0)->Text(), s->name + QStringLiteral("スケール"));
        QCOMPARE(w->EF(1)->Text(), QStringLiteral("作曲者"));
        QCOMPARE(w->timeN, 2);
        QCOMPARE(w->keyN, 0);
        QVERIFY(w->NoteChanged);
        // Chosen again, it stays checked and is laid out again.
        w->ClearNotes();
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits above are not saved
        w->_Scales_Action(index);
        QVERIFY(w->Scales(index)->Checked);
        QCOMPARE(cellTokens().size(), cells);
    }

    // ---- scale composition

    void scaleComposition_data()
    {
        QTest::addColumn<int>("scale");   // -1: none chosen since opening
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("notes");
        QTest::newRow("at start") << -1 << "メージャー(イオニアン)スケールの曲" << 48;
        QTest::newRow("melodic minor") << 3 << "メロディックマイナースケールの曲" << 49;
        QTest::newRow("tcherepnin") << 19 << "チェレプニン９音音階スケールの曲" << 62;
    }
    void scaleComposition()
    {
        QFETCH(int, scale);
        QFETCH(QString, title);
        QFETCH(int, notes);
        if (scale >= 0)
            w->_Scales_Action(scale);
        const QString current = w->scaleSt;
        w->EF(1)->setText(QStringLiteral("作曲者"));
        w->EFC()->setText(QStringLiteral("C F"));
        // Every group empties its first place; no swap moves; all cells are half notes.
        for (int g = 0; g < 21; ++g)
            rn->reals << 0.0;
        const int swaps = (notes - 1) / 5 + 1;
        for (int s = 0; s < swaps; ++s)
            rn->wholes << 0 << 0;
        for (int i = 0; i < 36; ++i)
            rn->reals << 0.0;
        // The same draws, made by the rule alone, give the score the window must show.
        ScriptedSource same;
        same.reals = rn->reals;
        same.wholes = rn->wholes;
        const QString expected = harmony::composeFromScale(current, same).tokens;
        fakes.dialogs->messageAnswers.enqueue(Dialogs::Alternate);   // the edits above are not saved
        w->pBB2_Action(w->pBB2());
        QCOMPARE(cellTokens().join(' '), expected);
        QCOMPARE(cellTokens().size(), notes);
        QCOMPARE(w->EF(0)->Text(), title);
        QCOMPARE(w->EF(1)->Text(), QString());
        QCOMPARE(w->EFC()->Text(), QString());
        QCOMPARE(w->scaleSt, current);
        QVERIFY(w->NoteChanged);
        // The rhythm is 36 half notes: the notes after the 36th keep the last digit, "2".
        const QStringList tokens = cellTokens();
        QVERIFY(std::all_of(tokens.cbegin(), tokens.cend(), [](const QString &t) { return t.endsWith('2'); }));
    }

    // ---- random performance

    // Seed 0.5: C6 first, then F2 for ever; the period of each tick is the length of its chord
    // at the tempo of that tick.
    void randomPerformanceTicks()
    {
        rn->reals << 0.5;
        global->reals << 0.0 << 0.85 << 0.95;
        BevelButton *b = w->pBB1();
        b->setValue(true);   // the toggle's own look
        w->pBB1_Action(b);
        QVERIFY(w->randomP);
        QCOMPARE(w->Ti5()->Mode(), 2);
        QVERIFY(w->Ti5()->pending());   // the first tick comes at once
        // The start releases the triad on rPitch 0.
        QCOMPARE(scoreNotes(), (QList<QPair<int, int>>{{0, 0}, {4, 0}, {7, 0}}));
        fakes.sound->clear();

        w->Ti5_Action(w->Ti5());
        QCOMPARE(w->Ti5()->Period(), 96);
        QCOMPARE(w->rPitch, 84);
        QCOMPARE(scoreNotes(), (QList<QPair<int, int>>{{0, 0}, {4, 0}, {7, 0}, {84, 100}, {88, 100}, {91, 100}}));
        QVERIFY(keyShown(84, true) && keyShown(88, true) && keyShown(91, true));
        fakes.sound->clear();

        w->d = 0.6f;   // the fastest step
        w->Ti5_Action(w->Ti5());
        QCOMPARE(w->Ti5()->Period(), 921);
        QCOMPARE(w->rPitch, 41);
        QCOMPARE(scoreNotes(), (QList<QPair<int, int>>{{84, 0}, {88, 0}, {91, 0}, {41, 100}, {45, 100}, {48, 100}}));
        QVERIFY(keyShown(84, false) && keyShown(88, false) && keyShown(91, false));
        QVERIFY(keyShown(41, true) && keyShown(45, true) && keyShown(48, true));

        w->d = 1.5f;   // the slowest
        w->Ti5_Action(w->Ti5());
        QCOMPARE(w->Ti5()->Period(), 4608);
        QCOMPARE(w->rPitch, 41);
        QCOMPARE(global->unscripted, 0);
        QCOMPARE(rn->unscripted, 0);
    }

    // However it is ended — the toggle, the stop picture, the window closing — the sounding
    // triad is released and the timer stops; a later tick sounds nothing.
    void randomPerformanceStops_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("the toggle") << 0;
        QTest::newRow("the stop picture") << 1;
        QTest::newRow("the window closes") << 2;
    }
    void randomPerformanceStops()
    {
        QFETCH(int, how);
        rn->reals << 0.75;
        global->reals << 0.2;
        BevelButton *b = w->pBB1();
        b->setValue(true);
        w->pBB1_Action(b);
        w->Ti5_Action(w->Ti5());
        QCOMPARE(w->rPitch, 74);
        QVERIFY(keyShown(74, true) && keyShown(78, true) && keyShown(81, true));
        fakes.sound->clear();
        if (how == 0) {
            b->setValue(false);
            w->pBB1_Action(b);
        } else if (how == 1) {
            w->PlayCV_MouseDown(w->PlayCV(1), 5, 5);
        } else {
            w->Event_Close();
        }
        QVERIFY(!w->randomP);
        QCOMPARE(w->Ti5()->Mode(), 0);
        QVERIFY(!w->Ti5()->pending());
        QVERIFY(!b->Value());
        QCOMPARE(scoreNotes(), (QList<QPair<int, int>>{{74, 0}, {78, 0}, {81, 0}}));
        QVERIFY(keyShown(74, false) && keyShown(78, false) && keyShown(81, false));
        fakes.sound->clear();
        w->Ti5_Action(w->Ti5());
        QVERIFY(scoreNotes().isEmpty());
        QCOMPARE(w->Ti5()->Period(), 384);   // kept for the next start
    }

    void randomPerformanceRefusedWhilePlaying_data()
    {
        QTest::addColumn<int>("flag");
        QTest::newRow("a score is read") << 0;
        QTest::newRow("the score plays") << 2;
        QTest::newRow("the list plays") << 3;
    }
    void randomPerformanceRefusedWhilePlaying()
    {
        QFETCH(int, flag);
        setBusy(flag, true);
        BevelButton *b = w->pBB1();
        b->setValue(true);
        w->pBB1_Action(b);
        QVERIFY(!b->Value());
        QVERIFY(!w->randomP);
        QCOMPARE(w->Ti5()->Mode(), 0);
        QVERIFY(scoreNotes().isEmpty());
        QCOMPARE(rn->reals.size() + rn->unscripted, 0);
        setBusy(flag, false);
    }
};

QTEST_MAIN(TestMwComposition)
#include "test_mw_composition.moc"

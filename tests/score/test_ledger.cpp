// Ledger lines: the rows a note cell draws them on, and the cells painting them.

#include "score/ledger.h"
#include "score/notecv.h"
#include "support/window_fixture.h"

#include <QPainter>
#include <QTest>

// Checks ledger lines twice: as numbers from score::ledgerLineRows, then as dark pixels in a
// painted NoteCV. Rows count down from the cell's top edge, so a line fixed on the staff gets a
// larger row as the cell moves up. The two number tests need no window. The paint test builds one
// for each data row, and cleanup() takes it down before the next.
class TestLedger : public QObject, WindowFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, also those of the number tests, where build() never
    // ran.
    void cleanup() { destroyWindow(); }

    void rows_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<QVector<int>>("rows");
        // Window rows: C4 144, 3 per step; the head is on the cell's row 17.
        QTest::newRow("C4, between the staves") << 144 << QVector<int>{17};
        QTest::newRow("D4, below the treble staff") << 141 << QVector<int>{};
        QTest::newRow("B3, above the bass staff") << 147 << QVector<int>{};
        QTest::newRow("E4, on the staff") << 138 << QVector<int>{};
        QTest::newRow("F5, top line") << 114 << QVector<int>{};
        QTest::newRow("G5, above the top line") << 111 << QVector<int>{};
        QTest::newRow("A5, first ledger") << 108 << QVector<int>{17};
        QTest::newRow("B5, on top of it") << 105 << QVector<int>{20};
        QTest::newRow("C6") << 102 << QVector<int>{23, 17};
        QTest::newRow("E6") << 96 << QVector<int>{29, 23, 17};
        // The lines here are at tops 84, 90, 96, 102 and 108, each with its head row 17 lower.
        // From top 81 they fall on 20, 26, 32, 38 and 44, and a cell 35 high keeps the first
        // three.
        QTest::newRow("C7: the lines near the staff are off the cell") << 81 << QVector<int>{32, 26, 20};
        QTest::newRow("C8, top row, on its own line") << 60 << QVector<int>{17, 23, 29};
        QTest::newRow("G2, bottom line") << 174 << QVector<int>{};
        QTest::newRow("F2, below it") << 177 << QVector<int>{};
        QTest::newRow("E2, first ledger below") << 180 << QVector<int>{17};
        QTest::newRow("C2") << 186 << QVector<int>{11, 17};
        QTest::newRow("F1") << 198 << QVector<int>{5, 11, 17};
        QTest::newRow("A0, bottom row") << 213 << QVector<int>{2, 8, 14};
        // Staff rows lie a multiple of 3 from 144, and 145 does not. The next two are one step
        // past the ends, 60 and 213.
        QTest::newRow("not a staff row") << 145 << QVector<int>{};
        QTest::newRow("above the staff rows") << 57 << QVector<int>{};
        QTest::newRow("below the staff rows") << 216 << QVector<int>{};
    }
    void rows()
    {
        QFETCH(int, top);
        QFETCH(QVector<int>, rows);
        QVector<int> got = score::ledgerLineRows(top);
        std::sort(got.begin(), got.end());
        // Both sides are sorted because the lists above are written in either direction; only the
        // set of rows matters.
        std::sort(rows.begin(), rows.end());
        QCOMPARE(got, rows);
    }

    // Asked for rows beyond the cell (the printed page has no guides), every line out to the
    // staff is given, above the cell as negative rows.
    void rowsBeyondTheCell_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<QVector<int>>("rows");
        QTest::newRow("C8") << 60 << QVector<int>{17, 23, 29, 35, 41, 47, 53, 59, 65};
        QTest::newRow("A0") << 213 << QVector<int>{-16, -10, -4, 2, 8, 14};
        QTest::newRow("C4") << 144 << QVector<int>{17};
        QTest::newRow("B4, on the staff") << 126 << QVector<int>{};
    }
    void rowsBeyondTheCell()
    {
        QFETCH(int, top);
        QFETCH(QVector<int>, rows);
        // The expected lists must be ascending, since only the result is sorted here.
        QVector<int> got = score::ledgerLineRows(top, -200, 400);
        std::sort(got.begin(), got.end());
        QCOMPARE(got, rows);
    }

    void cellsPaintThem_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<QString>("ve");
        QTest::addColumn<QVector<int>>("darkRows");
        QTest::newRow("middle C") << 144 << "9" << QVector<int>{17};
        QTest::newRow("B5") << 105 << "9" << QVector<int>{20};
        QTest::newRow("F1") << 198 << "5" << QVector<int>{5, 11, 17};
        QTest::newRow("on the staff") << 126 << "9" << QVector<int>{};
        QTest::newRow("a rest on a ledger row") << 144 << "0" << QVector<int>{};
    }
    void cellsPaintThem()
    {
        QFETCH(int, top);
        QFETCH(QString, ve);
        QFETCH(QVector<int>, darkRows);
        makeFolders();
        build();
        NoteCV *c = w->NewICV();
        c->setLeft(200);
        c->setTop(top);
        c->ve = ve;
        c->dr = QStringLiteral("4");
        // The pitch field is 0 for every data row, so the expected lines have to follow from the
        // cell's top.
        c->nline = 0;
        c->setVisibleFlag(true);
        // The cell's own drawing on white: left of the head, only ledger lines are dark.
        QImage img(c->width(), c->height(), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The painter's scope ends before the pixels are read, so the drawing is finished by
            // then.
            QPainter p(&img);
            c->Paint(p, {});
        }
        QVector<int> dark;
        for (int y = 0; y < img.height(); ++y) {
            // Both ends of the line are tested because the blue velocity digit, starting at x 7,
            // also has a gray below 100 and could darken column 12 alone.
            if (qGray(img.pixel(2, y)) < 100 && qGray(img.pixel(12, y)) < 100)
                dark << y;
        }
        QCOMPARE(dark, darkRows);
    }
};

QTEST_MAIN(TestLedger)
#include "test_ledger.moc"

// The registry's membership rules, on which every loop over the score rests.

#include "app/registry.h"

#include <QObject>
#include <QTest>

#include <memory>
#include <vector>

namespace {
// A control backed by a bare QObject, so the registry can be tested without widgets.
struct Item : Control {
    QObject obj;
    QObject *object() override { return &obj; }
};
}

class TestRegistry : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<Item>> items;
    // The vector owns the item and the registry gets a plain pointer. The pointer stays good as
    // the vector grows, since only the unique_ptr moves, and lasts until init() clears the items
    // before the next test.
    Item *make(const QString &name, int index = kNoIndex)
    {
        items.push_back(std::make_unique<Item>());
        items.back()->Name = name;
        items.back()->Index = index;
        return items.back().get();
    }

private slots:
    void init() { items.clear(); }

    void singlesAndFixedArraysWithGaps()
    {
        ControlRegistry r;
        Item *npp = make("NPP");
        r.add(npp);
        for (int i = 0; i <= 30; ++i)
            if (i != 18)
                r.add(make("ST", i));
        QCOMPARE(r.byName("NPP"), npp);
        // A control added without an index is not found as element 0, just as an array is not
        // found by its bare name below.
        QVERIFY(r.byNameIndex("NPP", 0) == nullptr);
        QVERIFY(r.byNameIndex("ST", 18) == nullptr);
        QVERIFY(r.byNameIndex("ST", 31) == nullptr);
        QVERIFY(r.byNameIndex("ST", -1) == nullptr);
        QVERIFY(r.byNameIndex("ST", 19) != nullptr);
        QCOMPARE(r.byNameIndex("ST", 19)->Index, 19);
        QVERIFY(r.byName("ST") == nullptr);
        QVERIFY(r.byName("MCV") == nullptr);
        // NPP and the 30 elements left of ST 0 to 30 once 18 is skipped.
        QCOMPARE(r.all().size(), 31);
    }

    void appendAndCloseKeepIndexesWithoutGaps()
    {
        ControlRegistry r;
        Item *t = make("ICV", 0);
        r.add(t);
        QVERIFY(r.byNameIndex("ICV", 1) == nullptr);
        Item *a = make("ICV"), *b = make("ICV"), *c = make("ICV");
        // Numbering goes on from the template at 0, and append also writes the new index into the
        // control.
        QCOMPARE(r.append("ICV", a), 1);
        QCOMPARE(r.append("ICV", b), 2);
        QCOMPARE(r.append("ICV", c), 3);
        QCOMPARE(c->Index, 3);
        QVERIFY(r.byNameIndex("ICV", 4) == nullptr);

        // Closing the second cell moves the third down into its place.
        r.remove(b);
        QCOMPARE(r.byNameIndex("ICV", 2), c);
        QCOMPARE(c->Index, 2);
        QVERIFY(r.byNameIndex("ICV", 3) == nullptr);
        Item *d = make("ICV");
        QCOMPARE(r.append("ICV", d), 3);

        // Closing ICV(1) until it is gone empties the score and keeps the template cell.
        int guard = 0;
        // Each removal moves the next cell down to index 1, so a, c and d go in turn. The guard
        // ends the test if a removal ever leaves index 1 filled for good.
        while (Control *first = r.byNameIndex("ICV", 1)) {
            r.remove(first);
            QVERIFY(++guard < 10);
        }
        QCOMPARE(guard, 3);
        QCOMPARE(r.byNameIndex("ICV", 0), t);
        QCOMPARE(r.members("ICV").size(), 1);
    }

    void closingAGroupByRevisitingTheSameIndex()
    {
        // Cells marked x are closed; after each close the same index is looked at again.
        ControlRegistry r;
        r.add(make("ICV", 0));
        const QString pattern = "axxbxc";
        for (QChar ch : pattern) {
            Item *it = make("ICV");
            it->obj.setObjectName(QString(ch));
            r.append("ICV", it);
        }
        int i = 1;
        // With "axxbxc", a moves i to 2, both x are closed there, b moves i to 3, the last x is
        // closed there, c moves i to 4, and the empty place ends the loop. Stepping i after a
        // close would skip the second x.
        while (Control *cell = r.byNameIndex("ICV", i)) {
            if (cell->object()->objectName() == "x")
                r.remove(cell);
            else
                ++i;
        }
        QString left;
        for (Control *c : r.members("ICV"))
            if (c->Index > 0)
                left += c->object()->objectName();
        QCOMPARE(left, QString("abc"));
        // The stored indexes must agree with the lookup for the template as well as the cells
        // left.
        for (Control *c : r.members("ICV"))
            QCOMPARE(r.byNameIndex("ICV", c->Index), c);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"

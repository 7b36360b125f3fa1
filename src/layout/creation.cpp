#include "layout/creation.h"

#include "app/mw.h"
#include "layout/picture_table.h"
#include "layout/pictures.h"
#include "score/notecv.h"

#include <QColor>
#include <QDir>
#include <QFile>

#include <array>

namespace layout {

namespace {

bool named(const QString &property, const char *name)
{
    return property.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString readUtf8File(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? QString::fromUtf8(f.readAll()) : QString();
}

// The container named by an "InitialParent" value: "" the window's body, "NPP" a single
// control, "GB$2" a member of an array. nullptr when no such container exists yet.
QWidget *findContainer(MW *mw, const QString &prompt)
{
    if (prompt.isEmpty())
        return mw->body();
    Control *c = nullptr;
    const int dollar = prompt.indexOf(QLatin1Char('$'));
    if (dollar < 0) {
        c = mw->registry().byName(prompt);
    } else {
        bool ok = false;
        const int index = prompt.mid(dollar + 1).toInt(&ok);
        if (ok)
            c = mw->registry().byNameIndex(prompt.left(dollar), index);
    }
    return c ? c->widget() : nullptr;
}

Control *findAgain(MW *mw, const DesignRow &row)
{
    return row.index ? mw->registry().byNameIndex(row.name, *row.index)
                     : mw->registry().byName(row.name);
}

// Makes the bare instance of the row's class on its container.
Control *makeInstance(MW *mw, const QString &cls, QWidget *container)
{
    if (cls == QLatin1String("Canvas")) return new Canvas(container);
    if (cls == QLatin1String("NoteCV")) return new NoteCV(container);
    if (cls == QLatin1String("Label")) return new Label(container);
    if (cls == QLatin1String("GroupBox")) return new GroupBox(container);
    if (cls == QLatin1String("RadioButton")) return new RadioButton(container);
    if (cls == QLatin1String("BevelButton")) return new BevelButton(container);
    if (cls == QLatin1String("PagePanel")) return new PagePanel(container);
    if (cls == QLatin1String("TextField")) return new TextField(container);
    if (cls == QLatin1String("TextArea")) return new TextArea(container);
    if (cls == QLatin1String("Slider")) return new Slider(container);
    if (cls == QLatin1String("ScrollBar")) return new ScrollBar(container);
    if (cls == QLatin1String("Listbox")) return new Listbox(container);
    if (cls == QLatin1String("Rectangle")) return new Rectangle(container);
    if (cls == QLatin1String("Timer")) return new Timer(mw);
    if (cls == QLatin1String("NotePlayer")) return new NotePlayer(mw);
    return nullptr;
}

// Stacking: a control made later lies above the earlier ones of its container. A group box
// is only a frame round other controls, so it lies below them and never takes their clicks.
void stack(Control *c)
{
    QWidget *w = c->widget();
    if (!w)
        return;
    if (dynamic_cast<GroupBox *>(c))
        w->lower();
    else
        w->raise();
}

void setPicture(MW *mw, const DesignRow &row, QStringList *errors)
{
    auto fail = [&](const QString &why) {
        *errors << QStringLiteral("line %1 (%2): %3").arg(row.line).arg(row.label(), why);
    };
    if (PictureTable::indexOf(row.picture) < 0) {
        fail(QStringLiteral("unknown picture item \"%1\"").arg(row.picture));
        return;
    }
    Control *c = findAgain(mw, row);
    const Picture p = PictureItem::byName(row.picture);
    if (auto *canvas = dynamic_cast<Canvas *>(c))
        canvas->setBackdrop(p);
    else if (auto *button = dynamic_cast<BevelButton *>(c))
        button->setIcon(p);
    else
        fail(QStringLiteral("a %1 takes no picture").arg(row.cls));
}

// A String value may name a text kept beside the tables or a file of the resources folder.
QString resolveText(MW *mw, const QString &text, QString *error)
{
    bool ok = true;
    if (text.startsWith(QLatin1String("@file:"))) {
        const QString name = text.mid(6);
        const QString out = readUtf8File(QStringLiteral(":/layout/") + name, &ok);
        if (!ok)
            *error = QStringLiteral("no table text \"%1\"").arg(name);
        return out;
    }
    if (text.startsWith(QLatin1String("@resource:"))) {
        const QString name = text.mid(10);
        const QString out =
            readUtf8File(QDir(mw->platform().resourcesFolder).filePath(name), &ok);
        if (!ok)
            *error = QStringLiteral("no resource file \"%1\"").arg(name);
        return out;
    }
    return text;
}

bool setCellField(NoteCV *cell, const QString &property, const QVariant &v)
{
    const QString p = property.toLower();
    if (p == QLatin1String("mx")) cell->mX = v.toInt();
    else if (p == QLatin1String("my")) cell->mY = v.toInt();
    else if (p == QLatin1String("dr")) cell->dr = v.toString();
    else if (p == QLatin1String("ve")) cell->ve = v.toString();
    else if (p == QLatin1String("doublect")) cell->doubleCT = v.toInt();
    else if (p == QLatin1String("sib")) cell->sib = v.toInt();
    else if (p == QLatin1String("note")) cell->note = v.toString();
    else if (p == QLatin1String("noteno")) cell->noteNo = v.toInt();
    else if (p == QLatin1String("sf")) cell->sf = v.toInt();
    else if (p == QLatin1String("position")) cell->position = v.toBool();
    else if (p == QLatin1String("nline")) cell->nline = v.toInt();
    else if (p == QLatin1String("ks")) cell->ks = v.toInt();
    else if (p == QLatin1String("oldnoteno")) cell->oldNoteNo = v.toInt();
    else return false;
    return true;
}

// Applies the row's design values to the control, one entry after another in record order.
// Name and Index were given at creation and the container chosen before it; their entries are
// only recorded.
void applyValues(MW *mw, Control *c, const DesignRow &row, QStringList *errors)
{
    auto fail = [&](const QString &why) {
        *errors << QStringLiteral("line %1 (%2): %3").arg(row.line).arg(row.label(), why);
    };
    for (const DesignEntry &e : row.entries) {
        const auto kind = propertyKind(row.cls, e.property);
        if (!kind) {
            fail(QStringLiteral("%1 has no property \"%2\"").arg(row.cls, e.property));
            continue;
        }
        QString why;
        QVariant v = convertValue(*kind, e.raw, &why);
        if (v.isValid() && *kind == ValueKind::String)
            v = resolveText(mw, v.toString(), &why);
        if (!why.isEmpty()) {
            fail(QStringLiteral("%1: %2").arg(e.property, why));
            continue;
        }
        if (*kind == ValueKind::Color) {
            const uint rgb = v.toUInt();
            v = QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
        if (named(e.property, "Name") || named(e.property, "Index"))
            continue;
        if (auto *timer = dynamic_cast<Timer *>(c)) {
            timer->setDesignValue(e.property, v);
        } else if (auto *player = dynamic_cast<NotePlayer *>(c)) {
            player->setDesignValue(e.property, v);
        } else if (auto *w = dynamic_cast<ControlWidget *>(c)) {
            if (named(e.property, "InitialParent")) {
                w->InitialParent = v.toString();
                continue;
            }
            auto *cell = dynamic_cast<NoteCV *>(c);
            if (cell && setCellField(cell, e.property, v))
                continue;
            w->setDesignValue(e.property, v);
        }
    }
    if (auto *w = dynamic_cast<ControlWidget *>(c))
        w->updateShown();
}

void attachEvents(MW *mw, const DesignRow &row, QStringList *errors)
{
    for (const QString &event : row.events) {
        const QString handler = row.name + QLatin1Char('_') + event;
        const HandlerBinder *bind = findHandler(handler);
        if (!bind) {
            *errors << QStringLiteral("line %1 (%2): MW has no handler %3")
                           .arg(row.line)
                           .arg(row.label(), handler);
            continue;
        }
        if (!(*bind)(mw, findAgain(mw, row)))
            *errors << QStringLiteral("line %1 (%2): %3 does not take a %4")
                           .arg(row.line)
                           .arg(row.label(), handler, row.cls);
    }
}

// The seven creation steps, one row after another.
void createRow(MW *mw, const DesignRow &row, QStringList *errors)
{
    auto fail = [&](const QString &why) {
        *errors << QStringLiteral("line %1 (%2): %3").arg(row.line).arg(row.label(), why);
    };
    if (findAgain(mw, row)) {
        fail(QStringLiteral("a control of that name and index is made already"));
        return;
    }
    QWidget *container = nullptr;
    if (row.cls != QLatin1String("Timer") && row.cls != QLatin1String("NotePlayer")) {
        const QString prompt = row.entry(QStringLiteral("InitialParent")).value_or(QString());
        container = findContainer(mw, prompt);
        if (!container) {
            fail(QStringLiteral("container \"%1\" is not made yet").arg(prompt));
            container = mw->body();
        }
    }
    // 1-3: the instance of the class, with its index.
    Control *c = makeInstance(mw, row.cls, container);
    if (!c) {
        fail(QStringLiteral("unknown class \"%1\"").arg(row.cls));
        return;
    }
    c->Name = row.name;
    c->Index = row.index ? *row.index : kNoIndex;
    c->Window = mw;
    if (auto *player = dynamic_cast<NotePlayer *>(c))
        player->setEngine(mw->platform().sound.get(), row.index.value_or(0));
    stack(c);
    // 4: registration, in effect at once.
    mw->registry().add(c);
    // 5: the picture, before the design values.
    if (!row.picture.isEmpty())
        setPicture(mw, row, errors);
    // 6: the design values in record order.
    applyValues(mw, findAgain(mw, row), row, errors);
    // 7: the events in attachment order.
    attachEvents(mw, row, errors);
}

// The first-made member of an array: the prototype of the members made at run time.
const DesignRow *prototypeRow(const QString &arrayName)
{
    for (int step = 0; step < 7; ++step)
        for (const DesignRow &row : creationRows(step))
            if (row.name == arrayName && row.index)
                return &row;
    return nullptr;
}

}  // namespace

QString creationTableText(int step)
{
    bool ok = false;
    return readUtf8File(QStringLiteral(":/layout/create%1.tsv").arg(step), &ok);
}

const QVector<DesignRow> &creationRows(int step)
{
    static std::array<QVector<DesignRow>, 7> rows;
    static std::array<bool, 7> read{};
    static const QVector<DesignRow> none;
    if (step < 0 || step >= 7)
        return none;
    if (!read[step]) {
        read[step] = true;
        rows[step] = parseCreationTable(creationTableText(step)).rows;
    }
    return rows[step];
}

QStringList runCreationTable(MW *mw, const QString &tableText)
{
    const ParsedTable table = parseCreationTable(tableText);
    QStringList errors = table.errors;
    for (const DesignRow &row : table.rows)
        createRow(mw, row, &errors);
    return errors;
}

QStringList runCreationStep(MW *mw, int step)
{
    const QString text = creationTableText(step);
    if (text.isEmpty())
        return {QStringLiteral("creation table %1 is missing").arg(step)};
    QStringList errors = runCreationTable(mw, text);
    for (QString &e : errors)
        e.prepend(QStringLiteral("create%1.tsv ").arg(step));
    return errors;
}

void openControls(MW *mw)
{
    const QVector<Control *> controls = mw->registry().all();
    for (Control *c : controls) {
        if (auto *w = dynamic_cast<ControlWidget *>(c))
            w->Open();
        else if (auto *player = dynamic_cast<NotePlayer *>(c))
            player->Open();
    }
}

QStringList applyPrototype(MW *mw, Control *control, const QString &arrayName)
{
    const DesignRow *row = prototypeRow(arrayName);
    if (!row)
        return {QStringLiteral("no prototype for \"%1\"").arg(arrayName)};
    QStringList errors;
    if (auto *w = dynamic_cast<ControlWidget *>(control)) {
        const QString prompt = row->entry(QStringLiteral("InitialParent")).value_or(QString());
        if (QWidget *container = findContainer(mw, prompt))
            w->setContainer(container);
        stack(control);
    }
    control->Name = arrayName;
    control->Window = mw;
    if (!row->picture.isEmpty()) {
        const Picture p = PictureItem::byName(row->picture);
        if (auto *canvas = dynamic_cast<Canvas *>(control))
            canvas->setBackdrop(p);
        else if (auto *button = dynamic_cast<BevelButton *>(control))
            button->setIcon(p);
    }
    applyValues(mw, control, *row, &errors);
    for (const QString &event : row->events) {
        const QString handler = row->name + QLatin1Char('_') + event;
        const HandlerBinder *bind = findHandler(handler);
        if (!bind || !(*bind)(mw, control))
            errors << QStringLiteral("%1: cannot attach %2").arg(arrayName, handler);
    }
    return errors;
}

}  // namespace layout

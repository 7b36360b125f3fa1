#include "layout/creation.h"

#include "app/mw.h"
#include "layout/picture_table.h"
#include "layout/pictures.h"
#include "score/notecv.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>

#include <array>
#include <iterator>
#include <map>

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
    else if (!w->parentWidget() || w->parentWidget()->children().constLast() != w)
        w->raise();   // (one made last on its container lies above its siblings already)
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

// The note cell's own fields, set by design values of these names.
struct CellField {
    const char *name;   // in lower case
    void (*set)(NoteCV *, const QVariant &);
};

const CellField kCellFields[] = {
    {"mx", [](NoteCV *c, const QVariant &v) { c->mX = v.toInt(); }},
    {"my", [](NoteCV *c, const QVariant &v) { c->mY = v.toInt(); }},
    {"dr", [](NoteCV *c, const QVariant &v) { c->dr = v.toString(); }},
    {"ve", [](NoteCV *c, const QVariant &v) { c->ve = v.toString(); }},
    {"doublect", [](NoteCV *c, const QVariant &v) { c->doubleCT = v.toInt(); }},
    {"sib", [](NoteCV *c, const QVariant &v) { c->sib = v.toInt(); }},
    {"note", [](NoteCV *c, const QVariant &v) { c->note = v.toString(); }},
    {"noteno", [](NoteCV *c, const QVariant &v) { c->noteNo = v.toInt(); }},
    {"sf", [](NoteCV *c, const QVariant &v) { c->sf = v.toInt(); }},
    {"position", [](NoteCV *c, const QVariant &v) { c->position = v.toBool(); }},
    {"nline", [](NoteCV *c, const QVariant &v) { c->nline = v.toInt(); }},
    {"ks", [](NoteCV *c, const QVariant &v) { c->ks = v.toInt(); }},
    {"oldnoteno", [](NoteCV *c, const QVariant &v) { c->oldNoteNo = v.toInt(); }},
};

int cellFieldOf(const QString &lowerName)
{
    for (int i = 0; i < int(std::size(kCellFields)); ++i)
        if (lowerName == QLatin1String(kCellFields[i].name))
            return i;
    return -1;
}

// One design value made ready to apply: its kind looked up and its text converted once, so
// a row applied again and again (the prototype of the cells made at run time) costs only the
// setting of its values.
struct ReadyValue {
    QString property;          // as the record writes it
    QString key;               // the same, trimmed and in lower case
    QVariant value;
    QString problem;           // the whole problem line when the entry cannot be applied
    bool reference = false;    // a String naming a text kept elsewhere: read when applied
    bool given = false;        // Name and Index: given at creation, only recorded
    bool initialParent = false;
    int cellField = -1;        // a field of the note cell, when the control is one
};

struct ReadyValues {
    QString where;             // "line 12 (NBB(4)): ", before every problem of the row
    QVector<ReadyValue> values;
};

ReadyValues prepareValues(const DesignRow &row)
{
    ReadyValues ready;
    ready.where = QStringLiteral("line %1 (%2): ").arg(row.line).arg(row.label());
    ready.values.reserve(row.entries.size());
    // The rows share their property names: so do their keys.
    thread_local QHash<QString, QString> keys;
    for (const DesignEntry &e : row.entries) {
        ReadyValue r;
        r.property = e.property;
        auto key = keys.constFind(e.property);
        if (key == keys.cend())
            key = keys.insert(e.property, e.property.trimmed().toLower());
        r.key = *key;
        // Looked up as written: a name with blanks around it names no property.
        const QString lower = e.property.size() == r.key.size() ? r.key : e.property.toLower();
        const auto kind = lowerPropertyKind(row.cls, lower);
        if (!kind) {
            r.problem = ready.where + QStringLiteral("%1 has no property \"%2\"").arg(row.cls, e.property);
            ready.values.append(r);
            continue;
        }
        QString why;
        QVariant v = convertValue(*kind, e.raw, &why);
        if (!why.isEmpty()) {
            r.problem = ready.where + QStringLiteral("%1: %2").arg(e.property, why);
            ready.values.append(r);
            continue;
        }
        if (*kind == ValueKind::String) {
            const QString text = v.toString();
            r.reference = text.startsWith(QLatin1String("@file:")) || text.startsWith(QLatin1String("@resource:"));
        }
        if (*kind == ValueKind::Color) {
            const uint rgb = v.toUInt();
            v = QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
        r.value = v;
        r.given = named(e.property, "Name") || named(e.property, "Index");
        r.initialParent = named(e.property, "InitialParent");
        r.cellField = cellFieldOf(lower);
        ready.values.append(r);
    }
    return ready;
}

// Applies a row's design values to the control, one entry after another in record order.
// Name and Index were given at creation and the container chosen before it; their entries are
// only recorded.
void applyValues(MW *mw, Control *c, const ReadyValues &ready, QStringList *errors)
{
    auto *timer = dynamic_cast<Timer *>(c);
    auto *player = timer ? nullptr : dynamic_cast<NotePlayer *>(c);
    auto *w = timer || player ? nullptr : dynamic_cast<ControlWidget *>(c);
    auto *cell = w ? qobject_cast<NoteCV *>(w) : nullptr;
    struct Batch {
        ControlWidget *w;
        explicit Batch(ControlWidget *c) : w(c) { if (w) w->beginDesign(); }
        ~Batch() { if (w) w->endDesign(); }
    } batch(w);
    for (const ReadyValue &r : ready.values) {
        if (!r.problem.isEmpty()) {
            *errors << r.problem;
            continue;
        }
        QVariant v = r.value;
        if (r.reference) {
            QString why;
            v = resolveText(mw, v.toString(), &why);
            if (!why.isEmpty()) {
                *errors << ready.where + r.property + QStringLiteral(": ") + why;
                continue;
            }
        }
        if (r.given)
            continue;
        if (timer) {
            timer->setDesignValue(r.key, v);
        } else if (player) {
            player->setDesignValue(r.key, v);
        } else if (w) {
            if (r.initialParent)
                w->InitialParent = v.toString();
            else if (cell && r.cellField >= 0)
                kCellFields[r.cellField].set(cell, v);
            else
                w->setDesignValue(r.key, v);
        }
    }
    if (w)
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
    applyValues(mw, findAgain(mw, row), prepareValues(row), errors);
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

struct ReadyEvent {
    QString handler;                     // "ICV_MouseExit"
    const HandlerBinder *bind = nullptr;  // none when MW has no such handler
};

// A prototype row made ready once: its container's name, its design values converted and the
// binders of its events found. The creation tables are read once and never change, so what is
// made ready from them holds for the life of the program, whichever window uses it.
struct ReadyPrototype {
    const DesignRow *row = nullptr;
    QString container;   // its "InitialParent" value
    ReadyValues values;
    bool setsVisible = false;   // one of its values is Visible
    QVector<ReadyEvent> events;
};

const ReadyPrototype *readyPrototype(const QString &arrayName)
{
    // Controls are made on the window's thread only. A map keeps every entry where it is.
    static std::map<QString, ReadyPrototype> ready;
    auto it = ready.find(arrayName);
    if (it != ready.end())
        return &it->second;
    const DesignRow *row = prototypeRow(arrayName);
    if (!row)
        return nullptr;
    ReadyPrototype p;
    p.row = row;
    p.container = row->entry(QStringLiteral("InitialParent")).value_or(QString());
    p.values = prepareValues(*row);
    for (const ReadyValue &v : std::as_const(p.values.values))
        p.setsVisible = p.setsVisible || (v.problem.isEmpty() && v.key == QLatin1String("visible"));
    for (const QString &event : row->events) {
        ReadyEvent e;
        e.handler = row->name + QLatin1Char('_') + event;
        e.bind = findHandler(e.handler);
        p.events.append(e);
    }
    return &ready.emplace(arrayName, std::move(p)).first->second;
}

}  // namespace

QString creationTableText(int step)
{
    bool ok = false;
    return readUtf8File(QStringLiteral(":/layout/create%1.tsv").arg(step), &ok);
}

namespace {

struct StepTable {
    bool missing = true;
    ParsedTable parsed;
};

// The tables are read and parsed once: for the window's controls, the prototypes and the
// pictures read ahead.
const StepTable &stepTable(int step)
{
    static const std::array<StepTable, 7> tables = [] {
        std::array<StepTable, 7> all;
        for (int i = 0; i < 7; ++i) {
            const QString text = creationTableText(i);
            all[i].missing = text.isEmpty();
            all[i].parsed = parseCreationTable(text);
        }
        return all;
    }();
    static const StepTable none;
    return step >= 0 && step < 7 ? tables[step] : none;
}

}  // namespace

const QVector<DesignRow> &creationRows(int step)
{
    return stepTable(step).parsed.rows;
}

QStringList creationPictures()
{
    QStringList names;
    for (int step = 0; step < 7; ++step)
        for (const DesignRow &row : creationRows(step))
            if (!row.picture.isEmpty() && !names.contains(row.picture))
                names << row.picture;
    return names;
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
    const StepTable &table = stepTable(step);
    if (table.missing)
        return {QStringLiteral("creation table %1 is missing").arg(step)};
    QStringList errors = table.parsed.errors;
    for (const DesignRow &row : table.parsed.rows)
        createRow(mw, row, &errors);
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
    const ReadyPrototype *ready = readyPrototype(arrayName);
    if (!ready)
        return {QStringLiteral("no prototype for \"%1\"").arg(arrayName)};
    const DesignRow *row = ready->row;
    QStringList errors;
    auto *w = dynamic_cast<ControlWidget *>(control);
    const bool wasVisible = w && w->Visible();
    if (w) {
        // Out of sight while it moves into its container and takes its values: a control that
        // appears on a container on the screen costs a trip to the display server, and this
        // one would mostly appear only to be hidden or moved at once. Its own Visible value, or
        // else the flag it came with, decides at the end.
        w->setVisibleFlag(false);
        if (QWidget *container = findContainer(mw, ready->container))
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
    applyValues(mw, control, ready->values, &errors);
    if (w && !ready->setsVisible)
        w->setVisibleFlag(wasVisible);
    for (const ReadyEvent &event : ready->events)
        if (!event.bind || !(*event.bind)(mw, control))
            errors << QStringLiteral("%1: cannot attach %2").arg(arrayName, event.handler);
    return errors;
}

}  // namespace layout

#pragma once
// The progression templates of the progression menu: 18 families, each one to six templates
// with a title, a chord text and an accompaniment pattern, drawn at random.

#include <QString>
#include <QVector>

namespace harmony {

constexpr int kTemplateFamilies = 18;
constexpr int kTemplateDraws = 6;   // a draw is a whole number 0..5

struct ProgressionTemplate {
    int family = 0;
    int firstDraw = 0, lastDraw = 0;   // the draws that take it
    QString title;
    int pattern = 0;
    int bars = 0;                      // the bars its chord text lays out
    QString text;                      // the chord text, exact
};

const QVector<ProgressionTemplate> &progressionTemplates();
// The template of family `family` (0..17) for draw `draw` (0..5); nullptr when there is none.
const ProgressionTemplate *templateFor(int family, int draw);

} // namespace harmony

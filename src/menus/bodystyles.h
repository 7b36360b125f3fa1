#pragma once
// The eleven body styles of the main window, indexed by MW::backFlag: style n shows the body
// picture "PianoBack<n>" and is named in the stage caption and the preferences window. The
// names are the table tables/bodystyles.txt, one a line in style order.

#include <QString>
#include <QStringList>

namespace bodystyles {

constexpr int kCount = 11;

// The names of a style table's text: one a line, blank lines skipped.
QStringList parseNames(const QString &text);
// The eleven names in style order (the preferences window's popup rows).
const QStringList &names();
// The name of style n; a style outside 0..10 shows the last style's picture and so its name.
QString name(int n);
// The picture item of style n: "PianoBack0".."PianoBack10"; "PianoBack10" outside 0..10.
QString pictureName(int n);
// The style the body-style button steps to: 0..9 up by one, 10 back to 0.
int nextStyle(int n);

} // namespace bodystyles

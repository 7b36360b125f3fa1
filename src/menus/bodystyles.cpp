#include "menus/bodystyles.h"

namespace bodystyles {

namespace {

// Style 0 is the keyboard; styles 1 to 10 are concert halls with their cities.
const char *const kNames[kCount] = {
    "キーボード",
    "コンセルトヘボウ (アムステルダム)",
    "シンフォニーホール (ボストン)",
    "カタルーニャコンサートホール (バルセロナ)",
    "コロンシアター (ブエノスアイレス)",
    "シャンゼリゼシアター (パリ)",
    "ロイヤルアルバートホール (ロンドン)",
    "ルドルフィヌム (プラハ)",
    "ベルリンフィルハーモニー (ベルリン)",
    "ハンガリーオペラハウス (ハンガリー)",
    "ムジークフェライン (ウィーン)",
};

int clamped(int n)
{
    return (n >= 0 && n < kCount) ? n : kCount - 1;
}

} // namespace

const QStringList &names()
{
    static const QStringList list = [] {
        QStringList l;
        for (const char *n : kNames)
            l << QString::fromUtf8(n);
        return l;
    }();
    return list;
}

QString name(int n)
{
    return names().at(clamped(n));
}

QString pictureName(int n)
{
    return QStringLiteral("PianoBack%1").arg(clamped(n));
}

} // namespace bodystyles

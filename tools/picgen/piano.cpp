// The on-screen piano: its backdrop and the key pictures drawn over it at rest and lit.
// Keys are drawn from the top edge at the positions of the key table. A white key's picture
// is cut out (alpha 0) wherever a black key lies over it, so drawing it lit never paints over
// a neighbouring black key; every picture is fully opaque inside its own key, so drawing the
// normal picture restores exactly what the lit one changed.

#include "families.h"
#include "geometry.h"

#include <QList>
#include <QPair>

#include <array>

using namespace draw;

namespace {

// Pitch classes of the white keys and the picture number of each (1..5; C7 uses 6).
// C and F: 1, G: 2, A: 3, E and B: 4, D: 5.
int whitePictureOf(int pitchClass)
{
    switch (pitchClass) {
    case 0: case 5: return 1;
    case 7: return 2;
    case 9: return 3;
    case 4: case 11: return 4;
    default: return 5;
    }
}

constexpr std::array<int, 7> kWhitePitchClasses = {0, 2, 4, 5, 7, 9, 11};

struct WhiteKey {
    int x;
    int picture;
};

QList<WhiteKey> whiteKeys()
{
    QList<WhiteKey> keys;
    for (int i = 0; i < 36; ++i) {
        const int pc = kWhitePitchClasses[i % 7];
        keys.append({1 + geo::kWhiteKeyPitch * i, i == 35 ? 6 : whitePictureOf(pc)});
    }
    return keys;
}

QList<int> blackKeyXs()
{
    QList<int> xs;
    for (int k = 0; k < 5; ++k)
        for (int off : geo::kBlackOffsets)
            xs.append(1 + geo::kOctave * k + off);
    return xs;
}

using Interval = QPair<int, int>;   // [first, last) in key-relative x

// The parts of each white picture that black keys cover, over every key that uses it.
QList<Interval> notchesOf(int picture)
{
    QList<Interval> out;
    for (const WhiteKey &w : whiteKeys()) {
        if (w.picture != picture)
            continue;
        for (int bx : blackKeyXs()) {
            const int a = qMax(bx, w.x);
            const int b = qMin(bx + geo::kBlackKeyW, w.x + geo::kWhiteKeyW);
            if (a < b) {
                const Interval iv(a - w.x, b - w.x);
                bool merged = false;
                for (Interval &o : out) {
                    if (iv.first <= o.second && o.first <= iv.second) {
                        o = Interval(qMin(o.first, iv.first), qMax(o.second, iv.second));
                        merged = true;
                    }
                }
                if (!merged)
                    out.append(iv);
            }
        }
    }
    return out;
}

QImage whiteKey(int picture, bool lit)
{
    const int w = geo::kWhiteKeyW;
    const int h = geo::kWhiteKeyH;
    QImage img = blank(w, h);
    QPainter p(&img);
    setupPainter(p);
    const QColor top = lit ? QColor(0xA6, 0xDA, 0xFF) : QColor(0xF8, 0xF6, 0xEE);
    const QColor bottom = lit ? QColor(0x6C, 0xB8, 0xF2) : QColor(0xE6, 0xE1, 0xD4);
    const QColor lip = lit ? QColor(0x4E, 0x98, 0xD6) : QColor(0xCF, 0xC9, 0xBA);
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0.0, top.darker(160));
    body.setColorAt(0.04, top);
    body.setColorAt(0.93, bottom);
    body.setColorAt(1.0, bottom);
    p.fillRect(0, 0, w, h, body);
    // The front lip of the key.
    p.fillRect(0, h - 7, w, 7, lip);
    p.fillRect(0, h - 8, w, 1, lit ? QColor(0xC8, 0xEA, 0xFF) : QColor(0xFF, 0xFD, 0xF6));
    p.fillRect(0, h - 1, w, 1, lip.darker(130));
    // Side shading: a light left edge and a darker right edge.
    p.fillRect(0, 0, 1, h, QColor(255, 255, 255, 70));
    p.fillRect(w - 1, 0, 1, h, QColor(0, 0, 0, 40));
    if (lit) {
        QRadialGradient glow(w / 2.0, h * 0.72, w * 1.1);
        glow.setColorAt(0, QColor(255, 255, 255, 90));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(0, 0, w, h, glow);
    }
    p.end();
    // Cut out where the black keys lie.
    for (const Interval &iv : notchesOf(picture)) {
        for (int y = 0; y < geo::kBlackKeyH; ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = iv.first; x < iv.second; ++x)
                line[x] = 0;
        }
    }
    return img;
}

QImage blackKey(bool lit)
{
    const int w = geo::kBlackKeyW;
    const int h = geo::kBlackKeyH;
    // The whole rectangle is opaque: below the rounded key the white keys' shaded surface.
    QImage img = filled(w, h, QColor(0x77, 0x73, 0x6A));
    QPainter p(&img);
    setupPainter(p);
    QLinearGradient shade(0, h - 6, 0, h);
    shade.setColorAt(0, QColor(0x5A, 0x57, 0x50));
    shade.setColorAt(1, QColor(0xB8, 0xB3, 0xA6));
    p.fillRect(0, h - 6, w, 6, shade);
    const QColor base = lit ? QColor(0x1B, 0x4F, 0x8A) : QColor(0x12, 0x12, 0x15);
    const QColor face = lit ? QColor(0x3A, 0x86, 0xD0) : QColor(0x2C, 0x2C, 0x32);
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    p.drawRoundedRect(QRectF(0.5, -4, w - 1, h - 3 + 4), 2.5, 2.5);
    // The top face, narrower than the key, and the slope towards the player.
    QLinearGradient faceGrad(0, 0, w, 0);
    faceGrad.setColorAt(0, face.darker(120));
    faceGrad.setColorAt(0.5, face.lighter(lit ? 115 : 135));
    faceGrad.setColorAt(1, face.darker(120));
    p.setBrush(faceGrad);
    p.drawRoundedRect(QRectF(3.5, -2, w - 7, h - 17), 1.5, 1.5);
    QLinearGradient slope(0, h - 17, 0, h - 4);
    slope.setColorAt(0, face.lighter(lit ? 120 : 160));
    slope.setColorAt(1, base);
    p.setBrush(slope);
    p.drawRoundedRect(QRectF(2.0, h - 17, w - 4, 12), 2, 2);
    // A soft highlight along the top face.
    p.setBrush(QColor(255, 255, 255, lit ? 60 : 28));
    p.drawRoundedRect(QRectF(6, 2, 3, h - 26), 1.5, 1.5);
    return img;
}

}  // namespace

namespace family {

void piano(Sink &sink)
{
    QImage normal[7];
    for (int k = 1; k <= 6; ++k) {
        normal[k - 1] = whiteKey(k, false);
        sink.opaque(QStringLiteral("Key%1").arg(k), normal[k - 1]);
        sink.opaque(QStringLiteral("Keys%1").arg(k), whiteKey(k, true));
    }
    normal[6] = blackKey(false);
    sink.opaque(QStringLiteral("Key7"), normal[6]);
    sink.opaque(QStringLiteral("KeyS7"), blackKey(true));

    // The backdrop is the keyboard at rest: the normal pictures at their places over a dark bed.
    QImage bed = filled(geo::kPianoW, geo::kPianoH, QColor(0x0C, 0x0C, 0x0E));
    QPainter p(&bed);
    for (const WhiteKey &w : whiteKeys())
        p.drawImage(w.x, 0, normal[w.picture - 1]);
    for (int bx : blackKeyXs())
        p.drawImage(bx, 0, normal[6]);
    p.end();
    sink.opaque(QStringLiteral("pianoB"), bed.convertToFormat(QImage::Format_RGB32));
}

}  // namespace family

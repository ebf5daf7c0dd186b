// TextInk: where a picture of a window shows dark text, read off its pixels.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

struct TextInk {
    QRect bounds;          // every dark pixel of the area (empty: no text at all)
    double background = 0; // the share of the area's most common colour
    QColor backgroundColor;
};

// Dark: well below the light face colour the windows are painted in, as text's core
// pixels are, antialiased or not.
inline TextInk ReadInk(const QImage& picture, const QRect& area)
{
    TextInk ink;
    QHash<QRgb, int> counts;
    const QRect inside = area & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y) | 0xff000000;
            ++counts[pixel];
            if (qGray(pixel) < 100)
                ink.bounds |= QRect(x - area.left(), y - area.top(), 1, 1);
        }
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ink.backgroundColor = QColor(it.key());
        }
    ink.background = inside.isEmpty() ? 0 : double(most) / (double(inside.width()) * inside.height());
    return ink;
}

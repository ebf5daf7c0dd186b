// The windows' font: 8-point "MS Sans Serif", or the system's sans font in its place.
#pragma once

#include <QFont>

inline QFont WindowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

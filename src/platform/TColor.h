// TColor: a colour as one integer, named by identifiers such as clRed or clWindow.
#pragma once

#include <QObject>

// A colour is 0x00BBGGRR for a fixed colour, or 0x80000000 plus a system colour index
// for a colour that follows the desktop's palette. It is its own registered type (not
// plain int), so that code reaching properties by name can tell a colour from a number
// and show it by identifier.
//
//     edit->SetColor(clYellow);              // fixed
//     edit->SetColorDis(clBtnFace);          // follows the palette's button face
namespace Graphics {
Q_NAMESPACE

enum TColor : int {
    clScrollBar = int(0x80000000u),
    clBackground = int(0x80000001u),
    clActiveCaption = int(0x80000002u),
    clInactiveCaption = int(0x80000003u),
    clMenu = int(0x80000004u),
    clWindow = int(0x80000005u),
    clWindowFrame = int(0x80000006u),
    clMenuText = int(0x80000007u),
    clWindowText = int(0x80000008u),
    clCaptionText = int(0x80000009u),
    clActiveBorder = int(0x8000000Au),
    clInactiveBorder = int(0x8000000Bu),
    clAppWorkSpace = int(0x8000000Cu),
    clHighlight = int(0x8000000Du),
    clHighlightText = int(0x8000000Eu),
    clBtnFace = int(0x8000000Fu),
    clBtnShadow = int(0x80000010u),
    clGrayText = int(0x80000011u),
    clBtnText = int(0x80000012u),
    clInactiveCaptionText = int(0x80000013u),
    clBtnHighlight = int(0x80000014u),
    cl3DDkShadow = int(0x80000015u),
    cl3DLight = int(0x80000016u),
    clInfoText = int(0x80000017u),
    clInfoBk = int(0x80000018u),
    clBlack = 0x000000,
    clMaroon = 0x000080,
    clGreen = 0x008000,
    clOlive = 0x008080,
    clNavy = 0x800000,
    clPurple = 0x800080,
    clTeal = 0x808000,
    clGray = 0x808080,
    clSilver = 0xC0C0C0,
    clRed = 0x0000FF,
    clLime = 0x00FF00,
    clYellow = 0x00FFFF,
    clBlue = 0xFF0000,
    clFuchsia = 0xFF00FF,
    clAqua = 0xFFFF00,
    clWhite = 0xFFFFFF,
    clNone = 0x1FFFFFFF,
    clDefault = 0x20000000,
};
Q_ENUM_NS(TColor)

} // namespace Graphics

using Graphics::TColor;
using namespace Graphics;

// A fixed colour from its red, green and blue parts.
constexpr TColor RGBColor(int red, int green, int blue)
{
    return TColor((blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF));
}

constexpr bool IsSystemColor(TColor color)
{
    return (unsigned(color) & 0xFF000000u) == 0x80000000u;
}

// TfNast.
#include "app/TfNast.h"

#include "app/WindowFont.h"

TfNast::TfNast(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fNast"));
    setWindowTitle(QStringLiteral("Nastavení"));
    setFont(WindowFont());
    setGeometry(99, 170, 320, 318);
}

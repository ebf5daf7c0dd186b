// TStringsCont.
#include "controls/TStringsCont.h"

TStringsCont::TStringsCont(QObject* parent) : QObject(parent) {}

void TStringsCont::SetStrings(const QStringList& lines)
{
    m_strings = TStrs(lines); // value semantics: later changes of `lines` stay there
}

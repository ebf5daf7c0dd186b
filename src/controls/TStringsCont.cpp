// TStringsCont.
#include "controls/TStringsCont.h"

TStringsCont::TStringsCont(QObject* parent) : QObject(parent) {}

void TStringsCont::SetStrings(const QStringList& lines)
{
    m_strings.clear();
    for (const QString& line : lines)
        m_strings.append(QString(line.constData(), line.size())); // a deep copy, not a shared one
}

// IniFile over a list of lines that keeps everything it does not understand.
#include "platform/IniFile.h"

#include "platform/Exception.h"
#include "platform/Variant.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace {

// Holds an INI file in memory as an ordered list of lines and answers reads by scanning that list,
// with no index beside it. The constructor splits the raw bytes into lines, and the helpers below
// take header names, keys and values out of a line's decoded text on demand. Lookups go through
// FindKey, which narrows the search to one section with FindSection and SectionEnd. Writes change
// or insert lines in the list and then call Save, which puts the whole list back on disk.
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool IsComment(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// The section name of a header line, or a null text when the line is no header.
QString HeaderName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
    const QString name = t.mid(1, close - 1).trimmed();
    // An empty name, as in "[]", must come back empty but not null: callers take null to mean "no
    // header" and would let the section above run on past this line.
    return name.isNull() ? QStringLiteral("") : name;
}

// The trimmed text before the first "=", so "Port = 3306" gives "Port". Blank lines, comments,
// lines without "=" and lines that start with "=" give a null text.
QString KeyOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || IsComment(t))
        return {};
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    return eq <= 0 ? QString() : t.left(eq).trimmed();
}

QString ValueOf(const QString& line)
{
    // Only the first "=" separates, so "a=b=c" has the value "b=c".
    QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    // Both ends must be the same quote character, and the size test keeps a lone quote from
    // counting as its own partner.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

IniFile::IniFile(const QString& fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return; // a missing file reads as empty and is created by the first write
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(kUtf8Bom)) {
        m_bom = kUtf8Bom;
        bytes.remove(0, m_bom.size());
    }
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // From here `end` lies just past the line feed, or at the end of the bytes for a last line
        // without one.
        end = end < 0 ? bytes.size() : end + 1;
        QByteArray content = bytes.mid(start, end - start);
        QByteArray lineEnd;
        if (content.endsWith('\n')) {
            const qsizetype endSize = content.endsWith("\r\n") ? 2 : 1;
            lineEnd = content.right(endSize);
            content.chop(endSize);
        }
        if (start == 0 && lineEnd == "\r\n")
            m_newline = "\r\n"; // new lines follow the first line's end
        // The raw bytes are kept beside the decoded text because decoding loses what is not valid
        // UTF-8.
        m_lines.append({QString::fromUtf8(content), content, lineEnd, false});
        start = end;
    }
}

// The first matching header wins, so keys under a later section of the same name are not found.
qsizetype IniFile::FindSection(const QString& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString name = HeaderName(m_lines[i].text);
        if (!name.isNull() && name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype IniFile::SectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && HeaderName(m_lines[i].text).isNull())
        ++i;
    return i;
}

qsizetype IniFile::FindKey(const QString& section, const QString& key) const
{
    const qsizetype header = FindSection(section);
    if (header < 0)
        return -1;
    const qsizetype end = SectionEnd(header);
    // KeyOf gives a null text for comments and blank lines, which would compare equal to an empty
    // `key`; the second test keeps them from matching.
    for (qsizetype i = header + 1; i < end; ++i)
        if (KeyOf(m_lines[i].text).compare(key, Qt::CaseInsensitive) == 0 && !KeyOf(m_lines[i].text).isEmpty())
            return i;
    return -1;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindKey(section, key) >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const qsizetype i = FindKey(section, key);
    return i < 0 ? defaultValue : ValueOf(m_lines[i].text);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    int value = 0;
    // A missing key reads as a null text, which TextToInt refuses, so a missing value and an
    // unreadable one both give the default.
    return Variant::TextToInt(ReadString(section, key, QString()), value) ? value : defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadDate(const QString& section, const QString& key, double defaultValue) const
{
    double days = 0;
    return Variant::TextToDate(ReadString(section, key, QString()), days) ? days : defaultValue;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const qsizetype at = FindKey(section, key);
    if (at >= 0) {
        Line& line = m_lines[at];
        // The key keeps the spelling it has in the file, while blanks around "=" and quotes around
        // the old value go.
        line.text = KeyOf(line.text) + QLatin1Char('=') + value;
        line.changed = true;
    } else {
        const qsizetype header = FindSection(section);
        if (header < 0) {
            // A blank line sets the new section apart, unless the list is empty or already ends
            // with one.
            if (!m_lines.isEmpty() && !m_lines.back().text.trimmed().isEmpty())
                m_lines.append(NewLine(QString()));
            m_lines.append(NewLine(QLatin1Char('[') + section + QLatin1Char(']')));
            m_lines.append(NewLine(key + QLatin1Char('=') + value));
        } else {
            // After the section's last non-blank line, so blank separators stay below it.
            qsizetype insert = SectionEnd(header);
            // The bound stops the walk just below the header, so a section of nothing but blank
            // lines gets its key directly under the header.
            while (insert > header + 1 && m_lines[insert - 1].text.trimmed().isEmpty())
                --insert;
            m_lines.insert(insert, NewLine(key + QLatin1Char('=') + value));
        }
    }
    Save();
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteDate(const QString& section, const QString& key, double days)
{
    WriteString(section, key, Variant::DateToText(days));
}

IniFile::Line IniFile::NewLine(const QString& text) const
{
    // `bytes` stays empty here, so `changed` has to be true for Save to write the text.
    return {text, {}, m_newline, true};
}

void IniFile::Save()
{
    QSaveFile file(m_fileName);
    // Lines this object did not change go out as they came in, encoding and line end
    // included; new and changed lines are UTF-8.
    QByteArray bytes = m_bom;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines.at(i);
        bytes += line.changed ? line.text.toUtf8() : line.bytes;
        // The old last line may lack a line end; it needs one once a line follows.
        bytes += line.end.isEmpty() && i + 1 < m_lines.size() ? m_newline : line.end;
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Unable to write to %1").arg(m_fileName), QStringLiteral("EIniFileException"));
}

// IniFile: an INI file read and written with the profile-function rules.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Sections "[name]" and "key=value" lines; sections and keys match without regard to
// letter case; blanks around keys and values and one pair of quotes around a value are
// dropped on reading; every other line (comments, blank lines, foreign text) is kept
// where it stands, byte for byte (a line in another encoding than UTF-8 included).
// Each write goes to disk at once, through a temporary file and a rename, so a failed
// write leaves the old file whole.
//
//     IniFile ini("/etc/dumpero/site.ini");
//     ini.WriteInteger("setup", "port", 3306);
//     int port = ini.ReadInteger("setup", "port", 0);
class IniFile {
public:
    explicit IniFile(const QString& fileName);

    const QString& FileName() const { return m_fileName; }

    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const; // also 0x / $ hex
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;  // any integer but 0: true
    double ReadDate(const QString& section, const QString& key, double defaultValue) const;

    // Raise Exception (class "EIniFileException") when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);  // 1 or 0
    void WriteDate(const QString& section, const QString& key, double days); // the locale's date text

private:
    qsizetype FindSection(const QString& section) const;
    qsizetype SectionEnd(qsizetype header) const;
    qsizetype FindKey(const QString& section, const QString& key) const;
    void Save();

    struct Line {
        QString text;     // decoded (UTF-8), without its line end
        QByteArray bytes; // as read, without the line end
        QByteArray end;   // "\n", "\r\n", or nothing for a last line without one
        bool changed;     // written from `text` as UTF-8 instead of `bytes`
    };
    Line NewLine(const QString& text) const;

    QString m_fileName;
    QList<Line> m_lines;
    QByteArray m_bom;
    QByteArray m_newline = "\n";
};

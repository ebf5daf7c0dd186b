// TStringsCont and TStrs: a component that owns one list of lines.
#pragma once

#include <QObject>
#include <QStringList>

// The list class of TStringsCont; a string list under its own name.
class TStrs : public QStringList {
public:
    using QStringList::QStringList;
    TStrs() = default;
    TStrs(const QStringList& other) : QStringList(other) {}
};

// Owns its lines; writing Strings copies the given lines into them.
//
//     TStringsCont cont;
//     cont.SetStrings(lines);       // later changes of `lines` do not reach `cont`
class TStringsCont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Strings READ Strings WRITE SetStrings)

public:
    explicit TStringsCont(QObject* parent = nullptr);

    const TStrs& Strings() const { return m_strings; }
    TStrs& Strings() { return m_strings; }
    void SetStrings(const QStringList& lines);

private:
    TStrs m_strings;
};

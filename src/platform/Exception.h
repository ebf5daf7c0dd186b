// The one exception type of the kit: a message text, shown to the user as it stands.
#pragma once

#include <QString>
#include <exception>
#include <string>

// Raised by every part of the kit. The message is the user-facing text;
// `ClassName` keeps the kind of failure ("EInvalidOperation", "EConvertError" ...)
// for callers and tests that care which kind of failure it was.
class Exception : public std::exception {
public:
    explicit Exception(QString message, QString className = QStringLiteral("Exception"));

    const QString& Message() const noexcept { return m_message; }
    const QString& ClassName() const noexcept { return m_className; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    QString m_className;
    std::string m_utf8;
};

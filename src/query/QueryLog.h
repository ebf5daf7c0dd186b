// QueryLog: the text of one log record of the query component.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The facts one log record carries.
struct TQueryLogFacts {
    QString QueryName;
    QDateTime When;
    quint32 ExecTime = 0; // milliseconds
    QString ErrMsg;
    QString Remark;
    QString SQLText;
    QString Records; // record count in decimal, or "n/a"
};

// The record: twelve lines joined by CR LF, without a line end after the last one.
// The SQL text's lines each end in CR LF, so an empty line comes before the closing
// rule. Date, time and decimal separators are those of the default locale (QLocale()).
//
//     AppendLineToFile(dir + "Q1.log", QueryLogRecord(facts));
QString QueryLogRecord(const TQueryLogFacts& facts);

// "dd.mm.yyyy / hh:nn:ss" with the slash replaced by the locale's date separator and
// each colon by its time separator: "14.12.2026 . 09:05:07" under a Czech locale.
QString QueryLogDateTime(const QDateTime& when, const QLocale& locale);

// The SQL text as a list of lines, each followed by CR LF.
QString QueryLogSQLLines(const QString& sql);

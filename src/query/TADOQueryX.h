// TADOQueryX: a query that times, logs and reports its statements; the unit-level switches.
#pragma once

#include "platform/DataSet.h"
#include "query/TQCentral.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class TADOQueryX;

// Process-wide switches and hooks shared by every query; all off by default.
extern QString G_Connection;       // connection name given to a query that has none
extern QString G_LogDir;           // folder of the log files; empty: no log files
extern bool G_LogAll;              // a log record after every OpenLogged and ExecLogged
extern bool G_Simulation;          // ExecLogged runs no statement
extern bool G_SkipErrorMsg;        // one-shot: the next failure shows no error box
extern bool G_NoErrorMsg;          // failures never show an error box
extern quint32 G_SlowLimit;        // slow threshold in milliseconds; 0: off
extern QString G_LogRemark;        // remark for the next record written to a file
extern std::function<void(TADOQueryX*)> G_AfterOpen; // after every OpenLogged
extern std::function<void(TADOQueryX*)> G_AfterExec; // after every ExecLogged

// A DataSet that watches its own traffic. Every OpenLogged and ExecLogged is timed and
// leaves the last-operation state (LastExecTime, LastErrMsg, LastQueryOK,
// LastAffectCnt). A failure (an Exception of the data layer) goes no further: it is
// remembered, logged and shown in the error box "CHYBA" unless G_SkipErrorMsg (once)
// or G_NoErrorMsg suppresses it. Log records go to files in G_LogDir named after the
// query (Q.log, Q.slowlog, Q.log.err, Q.slowlog.err) and to OnLog.
//
//     TADOQueryX q;
//     q.setObjectName("Q1"); q.SetConnectionName("main");
//     q.OpenSQLFmt("SELECT * FROM %0:s WHERE id = ?", {table}, {Variant(7)});
//     if (q.HasRecords()) name = q.ReadField("name").ToText();
//
// The connection is a QSqlDatabase name; an empty name takes G_Connection when the
// query opens or executes.
class TADOQueryX : public DataSet {
    Q_OBJECT
    Q_PROPERTY(QStringList SQLFormat READ SQLFormat WRITE SetSQLFormat)
    Q_PROPERTY(TThreadPriority ThrPriority READ ThrPriority WRITE SetThrPriority)
    Q_PROPERTY(TQCentral* QCentral READ QCentral WRITE SetQCentral)
    Q_PROPERTY(QObject* StringsContysh READ StringsContysh WRITE SetStringsContysh)

public:
    enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
    Q_ENUM(TThreadPriority)

    using TDataSetNotifyEvent = std::function<void(DataSet* dataSet)>;
    using TMessageEvent = std::function<void(DataSet* dataSet, qint32& index1, qint32& index2)>;
    using TLogEvent = std::function<void(DataSet* dataSet, quint32 execTime, bool queryOK, qint32 affectCnt,
                                         const QString& sqlCom, const QString& errMsg)>;

    explicit TADOQueryX(QObject* owner = nullptr);
    ~TADOQueryX() override;

    // Stored with the query; nothing here reads them.
    const QStringList& SQLFormat() const { return m_sqlFormat; }
    void SetSQLFormat(const QStringList& lines) { m_sqlFormat = lines; }
    TThreadPriority ThrPriority() const { return m_thrPriority; }
    void SetThrPriority(TThreadPriority priority) { m_thrPriority = priority; }
    // A string container (TStringsCont) of the control pack, held but not owned.
    QObject* StringsContysh() const { return m_stringsContysh; }
    void SetStringsContysh(QObject* container) { m_stringsContysh = container; }

    // The registry the query belongs to. Joining one registry, leaving it, or moving
    // straight to another keeps both lists right.
    TQCentral* QCentral() const;
    void SetQCentral(TQCentral* registry);

    TDataSetNotifyEvent BeforeOpen;
    TDataSetNotifyEvent AfterOpen;
    TDataSetNotifyEvent BeforeClose;   // nothing fires it
    TDataSetNotifyEvent AfterClose;    // nothing fires it
    TDataSetNotifyEvent BeforeRequery;
    TDataSetNotifyEvent AfterRequery;
    TMessageEvent OnMessage;
    TLogEvent OnLog;

    quint32 LastExecTime = 0;
    QString LastErrMsg;
    bool LastQueryOK = false;
    qint32 LastAffectCnt = 0;

    // After being set up from a stored description: a query without a connection
    // takes G_Connection.
    void Loaded();

    void OpenLogged();
    void OpenSQL(const QString& sql, const QList<Variant>& params = {});
    void OpenSQLFmt(const QString& pattern, const QList<Variant>& args, const QList<Variant>& params = {});
    qint32 ExecLogged();
    qint32 ExecSQLText(const QString& sql, const QList<Variant>& params = {});
    void RequeryLogged(); // raises what the requery raises

    bool IsEditing() const;
    bool HasRecords() const;
    Variant ReadField(const QString& fieldName) const;
    void WriteField(const QString& fieldName, const Variant& value);
    void WriteFieldInt(const QString& fieldName, qint32 value);

protected:
    bool event(QEvent* e) override;

private:
    friend class TQCentral;
    void ResetLastOperation();
    void WriteDueRecord();
    void WriteLog(bool slow);

    QStringList m_sqlFormat;
    TThreadPriority m_thrPriority = tpNormal;
    QPointer<TQCentral> m_qcentral;
    QPointer<QObject> m_stringsContysh;
};

// Runs one statement on a temporary query named "G_CommSQL" on G_Connection, with
// `params` bound to its `?` marks; rows affected, -1 when it failed (and was reported).
qint32 ExecCommand(const QString& sql, const QList<Variant>& params = {});
// Formats `pattern` with `args` (Format's %0:s directives) first. Values belong in
// `params`, never in `args`: the arguments are pasted into the SQL text.
qint32 ExecCommandFmt(const QString& pattern, const QList<Variant>& args, const QList<Variant>& params = {});

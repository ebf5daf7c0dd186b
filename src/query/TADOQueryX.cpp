// TADOQueryX: timing, logging and reporting around the data set's open and execute.
#include "query/TADOQueryX.h"

#include "platform/Exception.h"
#include "platform/Format.h"
#include "query/QueryClock.h"
#include "query/QueryEvents.h"
#include "query/QueryLog.h"
#include "query/QueryReport.h"
#include "util/FileHelpers.h"
#include "util/Utils.h"

#include <QDir>

#include <exception>

// Wraps the data set's open, execute and requery so that statements are timed and, where due,
// logged. The calls that take SQL text set it and pass on to OpenLogged or ExecLogged, which reset
// the last-operation state, run the statement, turn an Exception into LastErrMsg, a log record and
// an error box, and then write a slow or log-all record if one is due. The globals below are
// shared by the queries and read during each call, so a change takes effect without touching the
// query objects.
QString G_Connection;
QString G_LogDir;
bool G_LogAll = false;
bool G_Simulation = false;
bool G_SkipErrorMsg = false;
bool G_NoErrorMsg = false;
quint32 G_SlowLimit = 0;
QString G_LogRemark;
std::function<void(TADOQueryX*)> G_AfterOpen;
std::function<void(TADOQueryX*)> G_AfterExec;

namespace {

// The busy cursor while an open runs; put back on every way out.
class BusyCursor {
public:
    BusyCursor() : m_set(QueryReport::ShowBusy(true)) {}
    ~BusyCursor()
    {
        // Taken back only if the constructor's mark was made, so the two ShowBusy calls stay
        // paired.
        if (m_set)
            QueryReport::ShowBusy(false);
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set = false;
};

void Fire(const TADOQueryX::TDataSetNotifyEvent& event, DataSet* dataSet)
{
    if (event)
        event(dataSet);
}

bool IsSlow(quint32 execTime)
{
    // The limit itself counts as slow: with 500, a run of 499 ms is not slow and one of 500 ms is.
    return G_SlowLimit > 0 && execTime >= G_SlowLimit;
}

} // namespace

TADOQueryX::TADOQueryX(QObject* owner) : DataSet(owner)
{
    TQueryNotifyEvent::Post(qmQueryCreated, nullptr, 0);
}

TADOQueryX::~TADOQueryX()
{
    // The QPointer is null when the registry was destroyed first, so Forget is called only on a
    // living one.
    if (m_qcentral)
        m_qcentral->Forget(this);
}

TQCentral* TADOQueryX::QCentral() const
{
    return m_qcentral.data();
}

void TADOQueryX::SetQCentral(TQCentral* registry)
{
    TQCentral* old = m_qcentral.data();
    // Setting the same registry again must not leave and rejoin it; null only leaves the old one.
    if (registry == old)
        return;
    if (old)
        old->UnregisterQuery(this);
    if (registry)
        registry->RegisterQuery(this);
    m_qcentral = registry;
}

void TADOQueryX::Loaded()
{
    if (ConnectionName().isEmpty())
        SetConnectionName(G_Connection);
}

void TADOQueryX::ResetLastOperation()
{
    LastExecTime = 0;
    LastErrMsg.clear();
    LastQueryOK = true;
    // -1 means no count is known; a failed open keeps it and passes it on in qmOpenFinished.
    LastAffectCnt = -1;
}

// Writes the file record if there is a log folder, then calls OnLog in either case. An exception
// from the file part leaves before OnLog is reached.
void TADOQueryX::WriteLog(bool slow)
{
    if (!G_LogDir.isEmpty()) {
        if (!QDir(G_LogDir).exists() && !QDir().mkpath(G_LogDir))
            throw Exception(QStringLiteral("Nelze vytvořit složku %1").arg(G_LogDir), QStringLiteral("EInOutError"));
        TQueryLogFacts facts;
        facts.QueryName = objectName();
        facts.When = QDateTime::currentDateTime();
        facts.ExecTime = LastExecTime;
        facts.ErrMsg = LastErrMsg;
        facts.Remark = G_LogRemark;
        facts.SQLText = SQL();
        facts.Records = Active() ? IntToText(RecordCount()) : QStringLiteral("n/a");
        // The two suffixes combine: a slow run of Q1 that left an error text goes to
        // Q1.slowlog.err, a plain one to Q1.log.
        const QString file = WithTrailingBackslash(G_LogDir) + objectName() + (slow ? QStringLiteral(".slowlog") : QStringLiteral(".log")) +
                             (LastErrMsg.isEmpty() ? QString() : QStringLiteral(".err"));
        AppendLineToFile(file, QueryLogRecord(facts));
        // Cleared only after the append returned, so a remark outlives a failed write and waits
        // while no folder is set.
        G_LogRemark.clear();
    }
    if (OnLog)
        OnLog(this, LastExecTime, LastQueryOK, LastAffectCnt, SQL(), LastErrMsg);
}

// The record that every OpenLogged and ExecLogged may owe at its end: a slow one, or
// else one for G_LogAll.
void TADOQueryX::WriteDueRecord()
{
    // Slow is tested first, so one run gets a single due record even with G_LogAll on.
    if (IsSlow(LastExecTime))
        WriteLog(true);
    else if (G_LogAll)
        WriteLog(false);
}

void TADOQueryX::OpenLogged()
{
    ResetLastOperation();
    if (ConnectionName().isEmpty())
        SetConnectionName(G_Connection);
    Fire(BeforeOpen, this);

    // Taken after BeforeOpen, so that handler's time is not counted.
    const quint32 start = QueryTickCount();
    TQueryNotifyEvent::Post(qmOpenStarting, this, 0);
    std::exception_ptr pending;
    {
        BusyCursor cursor;
        try {
            try {
                Open();
                // Unsigned subtraction survives the counter's wrap: start 4294967290 and now 10
                // give 16 ms. If Open() throws, this line is skipped and the time stays 0.
                LastExecTime = QueryTickCount() - start;
                if (Active())
                    LastAffectCnt = RecordCount();
            } catch (const Exception& e) {
                LastErrMsg = e.Message();
                LastQueryOK = false;
                WriteLog(false); // a failure to log takes the place of the open's failure
                if (!G_SkipErrorMsg && !G_NoErrorMsg)
                    QueryReport::ErrorBox(LastErrMsg);
            }
        } catch (...) {
            // Holds what the inner catch does not take, or what logging and the box raise, until
            // the flag is reset and the due record written.
            pending = std::current_exception();
        }
        // Runs on every way out; an error raised here replaces the pending one.
        G_SkipErrorMsg = false;
        WriteDueRecord();
    }
    if (pending)
        std::rethrow_exception(pending);

    // A failed open whose Exception was handled also gets here, so AfterOpen and G_AfterOpen must
    // check LastQueryOK.
    TQueryNotifyEvent::Post(qmOpenFinished, this, LastAffectCnt);
    Fire(AfterOpen, this);
    if (G_AfterOpen)
        G_AfterOpen(this);
}

void TADOQueryX::OpenSQL(const QString& sql, const QList<Variant>& params)
{
    SetSQL(sql, params);
    OpenLogged();
}

void TADOQueryX::OpenSQLFmt(const QString& pattern, const QList<Variant>& args, const QList<Variant>& params)
{
    OpenSQL(Format(pattern, args), params);
}

// Returns the affected rows, or -1 after a handled Exception; LastAffectCnt is 0 in that case,
// since it takes rows and not result.
qint32 TADOQueryX::ExecLogged()
{
    ResetLastOperation();
    qint32 rows = 0;
    qint32 result = -1;
    if (ConnectionName().isEmpty())
        SetConnectionName(G_Connection);

    const quint32 start = QueryTickCount();
    std::exception_ptr pending;
    try {
        try {
            // A simulated run counts as a success with 0 rows, and the remark marks its next file
            // record.
            if (G_Simulation)
                G_LogRemark = QStringLiteral("SIMULATION");
            else
                rows = ExecSQL();
            result = rows;
            LastExecTime = QueryTickCount() - start;
        } catch (const Exception& e) {
            LastErrMsg = e.Message();
            LastQueryOK = false;
            WriteLog(false);
            // The one-shot flag is used up only by a failure here, while OpenLogged clears it
            // after a successful open too.
            if (G_SkipErrorMsg || G_NoErrorMsg)
                G_SkipErrorMsg = false;
            else
                QueryReport::ErrorBox(LastErrMsg);
        }
    } catch (...) {
        pending = std::current_exception();
    }
    LastAffectCnt = rows;
    // The due record and G_AfterExec come on every way out, also when a log write
    // failed; the first error raised is the one that reaches the caller.
    try {
        WriteDueRecord();
    } catch (...) {
        if (!pending)
            pending = std::current_exception();
    }
    if (G_AfterExec) {
        try {
            G_AfterExec(this);
        } catch (...) {
            if (!pending)
                pending = std::current_exception();
        }
    }
    if (pending)
        std::rethrow_exception(pending);
    return result;
}

qint32 TADOQueryX::ExecSQLText(const QString& sql, const QList<Variant>& params)
{
    SetSQL(sql, params);
    return ExecLogged();
}

// Not governed by G_LogAll: only a slow requery is logged. If Requery() throws, neither the time
// nor AfterRequery follows.
void TADOQueryX::RequeryLogged()
{
    Fire(BeforeRequery, this);
    const quint32 start = QueryTickCount();
    Requery();
    LastExecTime = QueryTickCount() - start;
    if (IsSlow(LastExecTime))
        WriteLog(true);
    Fire(AfterRequery, this);
}

bool TADOQueryX::IsEditing() const
{
    return GetState() == State::Edit || GetState() == State::Insert;
}

bool TADOQueryX::HasRecords() const
{
    return Active() && RecordCount() > 0;
}

Variant TADOQueryX::ReadField(const QString& fieldName) const
{
    return FieldValue(fieldName);
}

void TADOQueryX::WriteField(const QString& fieldName, const Variant& value)
{
    // A row already in edit or insert state stays in it, so several writes in a row share one
    // edit.
    if (!IsEditing())
        Edit();
    SetFieldValue(fieldName, value);
}

void TADOQueryX::WriteFieldInt(const QString& fieldName, qint32 value)
{
    WriteField(fieldName, Variant(static_cast<int>(value)));
}

bool TADOQueryX::event(QEvent* e)
{
    // The type number alone justifies the cast, so only a TQueryMessageEvent may be sent under it.
    // It counts as handled even without OnMessage.
    if (e->type() == QueryEventType(qmQueryMessage)) {
        auto* message = static_cast<TQueryMessageEvent*>(e);
        if (OnMessage)
            OnMessage(this, message->Index1, message->Index2);
        return true;
    }
    return DataSet::event(e);
}

qint32 ExecCommand(const QString& sql, const QList<Variant>& params)
{
    // Lives only for this call, so the caller gets the row count but not the error text; OnLog is
    // unset, leaving the globals to log and report.
    TADOQueryX query;
    query.setObjectName(QStringLiteral("G_CommSQL"));
    query.SetConnectionName(G_Connection);
    return query.ExecSQLText(sql, params);
}

qint32 ExecCommandFmt(const QString& pattern, const QList<Variant>& args, const QList<Variant>& params)
{
    return ExecCommand(Format(pattern, args), params);
}

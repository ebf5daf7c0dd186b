// ServerConnection: the C client library's connection, its options and its errors.
#include "restore/ServerConnection.h"

#include "platform/Exception.h"

#include <mysql.h>
#include <errmsg.h>

#include <mutex>

namespace {

// The library's global set-up, once, before the first connection of any thread.
void InitLibrary()
{
    static std::once_flag once;
    // Threads that arrive during the set-up wait here until it is done, so none reaches mysql_init
    // with the library half prepared.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// A statement of a dump may be as large as the server allows (a row with a big blob);
// the server's max_allowed_packet is the limit that counts.
constexpr unsigned long kLargestStatement = 1024ul * 1024 * 1024;
constexpr unsigned kConnectSeconds = 30;

} // namespace

QString ServerLogin::Shown() const
{
    const QString name = host.isEmpty() ? QStringLiteral("localhost") : QString::fromUtf8(host);
    // Host "db" with port 3307 gives "db:3307"; port 0 leaves the bare name, as the library picks
    // the port.
    return port == 0 ? name : QStringLiteral("%1:%2").arg(name).arg(port);
}

ServerConnection::ServerConnection(const ServerLogin& login, const QByteArray& database)
{
    InitLibrary();
    m_mysql = mysql_init(nullptr);
    if (!m_mysql)
        throw Exception(QStringLiteral("Nelze připravit spojení se serverem: nedostatek paměti."), QStringLiteral("EServer"));
    const unsigned timeout = kConnectSeconds;
    const my_bool off = 0;
    const unsigned localInfile = 0;
    mysql_optionsv(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(m_mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    // A silent reconnect would open a fresh session without the replayed variables, and m_id would
    // name a dead connection.
    mysql_optionsv(m_mysql, MYSQL_OPT_RECONNECT, &off);
    // Besides the text sent and received, this sets the character set by which Literal escapes.
    mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Raises the client's own limit to 1 GiB, so that a large row is not rejected before the
    // server sees it.
    mysql_optionsv(m_mysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &kLargestStatement);
    const QByteArray host = login.host.isEmpty() ? QByteArrayLiteral("localhost") : login.host;
    // One statement per query: a text that holds two (behind a DELIMITER of its own)
    // fails as a whole instead of running a second statement the restore never sorted
    // and checked. A routine's body is one statement, however many `;` it holds.
    if (!mysql_real_connect(m_mysql, host.constData(), login.user.isEmpty() ? nullptr : login.user.constData(),
                            login.password.constData(), database.isEmpty() ? nullptr : database.constData(), login.port,
                            nullptr, CLIENT_MULTI_RESULTS)) {
        // The error lives in the handle, so it is read before mysql_close frees it. The handle
        // must be closed here because the destructor does not run when a constructor throws.
        const SqlError error = LastError();
        mysql_close(m_mysql);
        m_mysql = nullptr;
        throw Exception(QStringLiteral("Nelze se připojit k serveru %1 jako %2: %3")
                            .arg(login.Shown(), login.user.isEmpty() ? QStringLiteral("(výchozí uživatel)") : QString::fromUtf8(login.user),
                                 error.text),
                        QStringLiteral("EServer"));
    }
    m_id = mysql_thread_id(m_mysql);
}

ServerConnection::~ServerConnection()
{
    if (m_mysql)
        mysql_close(m_mysql);
}

SqlError ServerConnection::LastError() const
{
    // The library keeps only the latest call's error, so this has to run before another call on
    // the handle.
    const unsigned code = mysql_errno(m_mysql);
    return {code, QStringLiteral("chyba %1: %2").arg(code).arg(QString::fromUtf8(mysql_error(m_mysql)))};
}

bool ServerConnection::Run(const QByteArray& sql, SqlError& error)
{
    if (mysql_real_query(m_mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        error = LastError();
        return false;
    }
    // A CALL may return several results and a final status. Each must be taken, or the next query
    // fails as out of sync; an error in a later one also makes the statement fail.
    for (;;) {
        // A null result means either a statement without rows or a failed read; a non-zero field
        // count tells that columns were due, hence a failure.
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
        else if (mysql_field_count(m_mysql) != 0) {
            error = LastError();
            return false;
        }
        // The library answers 0 when another result follows, -1 when there is none, and a positive
        // number on an error.
        const int next = mysql_next_result(m_mysql);
        if (next < 0)
            return true;
        if (next > 0) {
            error = LastError();
            return false;
        }
    }
}

void ServerConnection::RunOrRaise(const QByteArray& sql)
{
    SqlError error;
    if (!Run(sql, error))
        throw Exception(error.text, QStringLiteral("EServer"));
}

QList<QList<QByteArray>> ServerConnection::Rows(const QByteArray& sql)
{
    if (mysql_real_query(m_mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        throw Exception(LastError().text, QStringLiteral("EServer"));
    MYSQL_RES* result = mysql_store_result(m_mysql);
    // A statement that yields no result set, such as an INSERT, ends here too, so this method is
    // for queries only.
    if (!result)
        throw Exception(LastError().text, QStringLiteral("EServer"));
    QList<QList<QByteArray>> rows;
    const unsigned fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the row just fetched and are asked for each time; without them a
        // value would be cut at its first zero byte.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        QList<QByteArray> values;
        // NULL becomes a null QByteArray, which isEmpty() cannot tell from an empty string but
        // isNull() can.
        for (unsigned i = 0; i < fields; ++i)
            values << (row[i] ? QByteArray(row[i], static_cast<qsizetype>(lengths[i])) : QByteArray());
        rows << values;
    }
    mysql_free_result(result);
    // Takes what is left after the first result, so that the connection accepts the next query.
    while (mysql_next_result(m_mysql) == 0)
        if (MYSQL_RES* more = mysql_store_result(m_mysql))
            mysql_free_result(more);
    return rows;
}

QByteArray ServerConnection::Literal(const QByteArray& text)
{
    // At worst each byte gains a backslash, and the library adds a closing zero: 5 bytes need 11.
    // The truncate below cuts the buffer to the length really written.
    QByteArray escaped(text.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long n = mysql_real_escape_string(m_mysql, escaped.data(), text.constData(), static_cast<unsigned long>(text.size()));
    escaped.truncate(static_cast<qsizetype>(n));
    return '\'' + escaped + '\'';
}

void ServerConnection::ResetSession()
{
    // The server also rolls back an open transaction, drops temporary tables and releases table
    // locks, so session statements have to be replayed afterwards.
    if (mysql_reset_connection(m_mysql) != 0)
        throw Exception(LastError().text, QStringLiteral("EServer"));
}

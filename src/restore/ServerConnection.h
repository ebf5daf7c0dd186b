// ServerConnection: one session with the MariaDB server through its C client library.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct st_mysql;

// Where the server is and who logs in. The password travels to the library in memory:
// it is on no command line, in no environment and in no file.
struct ServerLogin {
    QByteArray host;     // empty or "localhost": the server's socket on this machine
    unsigned port = 0;   // 0: the library's default
    QByteArray user;
    QByteArray password;
    // "host:port" or "localhost", for messages.
    QString Shown() const;
};

// What the server (or the library) said of a statement that failed.
struct SqlError {
    unsigned code = 0;
    QString text; // "chyba 1062: Duplicate entry …"
};

// One connection, used by one thread at a time. Statements go as bytes with their
// length (mysql_real_query), so binary literals and zero bytes reach the server as the
// dump has them; every result a statement returns is read and dropped. Files of this
// machine are never sent (LOAD DATA LOCAL is off), and the library reads no option file.
//
//     ServerConnection db(login, "shop");               // raises when it cannot connect
//     SqlError error;
//     if (!db.Run("INSERT INTO t VALUES (1)", error)) report(error.text);
//     const QList<QList<QByteArray>> rows = db.Rows("SELECT COUNT(*) FROM t");
class ServerConnection {
public:
    // Connects to `database` (empty: none); raises Exception with the server's reason.
    ServerConnection(const ServerLogin& login, const QByteArray& database = {});
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Runs `sql` and reads whatever it returns; false with `error` set.
    bool Run(const QByteArray& sql, SqlError& error);
    // Runs `sql`, raising Exception with the error.
    void RunOrRaise(const QByteArray& sql);
    // The rows of a small result, NULL as an empty value; raises on an error.
    QList<QList<QByteArray>> Rows(const QByteArray& sql);
    // `text` as a string literal of this connection's character set, quotes included.
    QByteArray Literal(const QByteArray& text);
    // Back to a session as new (variables, character set), on the same connection.
    void ResetSession();
    // The server's id of this connection (KILL CONNECTION takes it).
    unsigned long Id() const { return m_id; }

private:
    SqlError LastError() const;

    st_mysql* m_mysql = nullptr;
    unsigned long m_id = 0;
};

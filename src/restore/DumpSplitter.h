// DumpSplitter: cuts the text of a dump into whole statements, as the command-line client
// would send them to the server, and says what each statement does.
#pragma once

#include <QByteArray>

#include <array>
#include <functional>

// What a statement of a dump does, as the restore sorts them.
enum class StatementKind {
    Session,  // SET of the session (character set, checks, SQL mode, time zone, user
              // variables) and transaction control: every connection replays these
    Table,    // DROP / CREATE TABLE, CREATE SEQUENCE and its SETVAL
    View,     // DROP / CREATE VIEW
    Data,     // INSERT, REPLACE
    Lock,     // LOCK TABLES
    Unlock,   // UNLOCK TABLES
    Keys,     // ALTER TABLE ... DISABLE KEYS / ENABLE KEYS
    Trigger,  // DROP / CREATE TRIGGER
    Routine,  // DROP / CREATE PROCEDURE, FUNCTION, PACKAGE
    Event,    // DROP / CREATE / ALTER EVENT
    Database, // USE, CREATE / DROP DATABASE: the dump picks its database itself
              // (ALTER DATABASE … CHARACTER SET, around routines and triggers, is a
              // Routine without a name, its database's name taken out)
    Other,    // anything else (also BEGIN NOT ATOMIC, SET STATEMENT … FOR, SET GLOBAL,
              // SET PASSWORD): no dump of a database writes it
};

// One statement, without its delimiter.
struct DumpStatement {
    QByteArray text;
    StatementKind kind = StatementKind::Other;
    QByteArray object;   // the table, view, trigger, routine or event, unquoted; may be empty
    QByteArray engine;   // Table, a CREATE: the ENGINE it names (empty: the server's default)
    bool creates = false; // a CREATE (not a DROP) of `object`
    bool oneTable = true; // Lock: it locks `object` alone, for writing
    bool sequence = false; // Table: CREATE SEQUENCE (one row of state, no data statements)
    bool qualified = false; // a name it acts on names its database too (`db`.`t`), which a dump never writes
    qint64 line = 0;     // of its first byte, from 1
    qint64 rows = 0;     // Data: the rows of its VALUES
    qint64 index = 0;    // its place among the dump's statements, from 0
};

// A streaming reader of the dump text: feed it the bytes in chunks of any size, and it
// hands each complete statement to the sink, in order. It reads the text as the MariaDB
// client does: statements end at the delimiter outside string literals ('…', "…" with
// backslash escapes), quoted names (`…`) and comments (-- …, # …, /* … */);
// "/*!NNNNN … */" and "/*M!NNNNNN … */" are code for the server, read as such; a line
// "DELIMITER xx" at the start of a statement changes the delimiter (routines and
// triggers are written between "DELIMITER ;;" and "DELIMITER ;"); the sandbox line
// that mariadb-dump writes first is the client's own and is left out. Any other client
// command at the start of a statement (a line starting with a backslash, "\! cmd") is
// refused: a restore runs SQL on the server and nothing on this machine. Bytes are
// passed as they are (zero bytes and invalid UTF-8 too): the server gets what the
// client would have sent.
//
//     DumpSplitter splitter([&](DumpStatement&& s) { plan.Add(std::move(s)); });
//     splitter.Feed(chunk.constData(), chunk.size());   // as often as there are chunks
//     splitter.Finish();                                 // raises on a dump cut short
//
// A dump that the client would not read (a text ending inside a string or comment,
// a client command) raises Exception naming its line.
class DumpSplitter {
public:
    using Sink = std::function<void(DumpStatement&& statement)>;

    // Texts::NoRows hands data statements on without their text, for a reader that only
    // counts them (the rows are most of a dump, and not copying them is most of the speed).
    enum class Texts { All, NoRows };

    // `firstLine`: the number of the first line fed, for the lines in statements and
    // messages (2 when the text reaches its reader after a line that is not fed).
    explicit DumpSplitter(Sink sink, qint64 firstLine = 1, Texts texts = Texts::All);

    void Feed(const char* data, qint64 size);
    // The end of the dump: a last statement without its delimiter is handed on, as the
    // client runs it; a dump that ends inside a literal or a comment raises.
    void Finish();

    // The longest statement held whole, kLongestStatement unless a test sets less: the
    // server takes no longer one (max_allowed_packet is at most 1 GiB), and a crafted
    // dump must not make the reader hold a line of many gigabytes.
    static constexpr qint64 kLongestStatement = qint64(1) << 30;
    void SetLongestStatement(qint64 bytes) { m_longest = bytes; }

    // Bytes fed so far.
    qint64 BytesFed() const { return m_fed; }
    // The number of statements handed on so far.
    qint64 Statements() const { return m_index; }

private:
    enum class State { Code, Single, Double, Backtick, LineComment, BlockComment };

    void Lex(const char* data, qint64 size);
    qint64 HoldLine(const char* data, qint64 at, qint64 size);
    qint64 SkipLiteral(const char* data, qint64 at, qint64 size);
    qint64 SkipName(const char* data, qint64 at, qint64 size);
    qint64 SkipLineComment(const char* data, qint64 at, qint64 size);
    qint64 StepComment(char c, qint64 at);
    qint64 StepCode(const char* data, qint64 at, qint64 size);
    bool ResolvePending(char c);
    void ReadCodeByte(char c, qint64 offset);
    void MarkStart(qint64 offset, qint64 line);
    void Append(const char* data, qint64 from, qint64 to);
    void EndStatement(const char* data, qint64 from, qint64 to);
    void Emit();
    void EndLineCommand();
    void Reset();
    void SetDelimiter(const QByteArray& delimiter);

    Sink m_sink;
    bool m_keepRows;
    State m_state = State::Code;
    QByteArray m_delimiter;
    std::array<bool, 256> m_plain{}; // bytes of code with no meaning of their own (digits, commas)
    qsizetype m_matched = 0;      // bytes of the delimiter matched so far
    QByteArray m_text;            // the statement so far, from its first significant byte
    qint64 m_longest = kLongestStatement;
    qint64 m_seg = 0;             // the chunk's bytes from here on are the statement's, not yet in m_text
    bool m_started = false;       // its first significant byte has been seen
    qint64 m_startLine = 0;
    bool m_conditional = false;   // inside "/*! … */", which is code until "*/"
    char m_pending = 0;           // '-', '/' or '*' waiting for the byte after it
    int m_dashes = 0;             // '-' waiting: "-" or "--"
    qint64 m_pendingOffset = 0;   // where the waiting byte lies, counted as in m_text
    qint64 m_pendingLine = 0;
    int m_commentOpened = 0;      // right after "/*" (1) or "/*M" (2): a "!" makes it code
    bool m_star = false;          // in a comment, the last byte was '*'
    bool m_escape = false;        // in a literal, after a backslash
    int m_depth = 0;              // parentheses open outside literals
    qint64 m_openings = 0;        // "(" opened at depth 0: the rows of a VALUES list and more
    qint64 m_line;                // the line being read
    qint64 m_literalLine = 0;     // where the open literal began
    qint64 m_index = 0;
    qint64 m_fed = 0;
    // A line that starts a statement with "d"/"D", "/" or "\" may be a client command
    // (DELIMITER, the sandbox line): it is held whole, then taken as the command or
    // read as SQL (m_noCommandCheck).
    bool m_lineCommand = false;
    bool m_noCommandCheck = false;
    QByteArray m_held;
};

// A name as it stands in SQL (`a``b`, "a", a) without its quotes.
QByteArray UnquotedName(const QByteArray& name);
// `name` quoted for SQL: in backticks, a backtick doubled.
QByteArray QuotedName(const QByteArray& name);

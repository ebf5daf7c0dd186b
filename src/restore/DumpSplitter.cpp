// DumpSplitter: the client's reading of a dump, byte by byte, and the sorting of each
// statement by its first words.
//
// The lexer keeps every byte since the last delimiter in m_text (leading blanks and
// comments too, which are cut off when the statement is handed on) and appends the
// bytes of a chunk in one piece when the statement ends or the chunk does; a literal
// is skipped in a tight loop, as nearly all of a dump's bytes are rows. A byte whose
// meaning depends on the next ("-" of "-- ", "/" of "/*", "*" of "*/") waits in
// m_pending for it, also across chunks.
#include "restore/DumpSplitter.h"

#include "platform/Exception.h"

#include <QString>

#include <cstring>

namespace {

const QByteArray kSandboxCommand = QByteArrayLiteral("/*M!999999\\- enable the sandbox mode */");

[[noreturn]] void Refuse(qint64 line, const QString& why)
{
    throw Exception(QStringLiteral("Výpis nelze obnovit: na řádku %1 %2").arg(line).arg(why),
                    QStringLiteral("EDumpSyntax"));
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' || u == '@' ||
           u == '.' || u >= 0x80;
}

// The words of a statement as the server reads them: comments skipped, the markers of
// "/*!NNNNN" and "*/" too, so that "/*!50003 CREATE*/ /*!50017 DEFINER=…*/ TRIGGER t"
// reads as CREATE DEFINER = … TRIGGER t.
struct Token {
    enum Type { End, Word, Name, Literal, Punct } type = End;
    QByteArray text;  // a Word in upper case, a Name unquoted, a Punct its byte
    QByteArray raw;   // as written
    int depth = 0;    // parentheses open before it
};

class Tokens {
public:
    explicit Tokens(const QByteArray& text) : m_text(text) {}

    Token Next()
    {
        SkipIgnored();
        Token t;
        t.depth = m_depth;
        if (m_at >= m_text.size())
            return t;
        const qsizetype start = m_at;
        const char c = m_text[m_at];
        if (c == '`' || c == '"' || c == '\'') {
            t.type = c == '\'' ? Token::Literal : Token::Name;
            t.text = Quoted(c);
        } else if (IsWordByte(c)) {
            while (m_at < m_text.size() && IsWordByte(m_text[m_at]))
                ++m_at;
            t.type = Token::Word;
            t.text = m_text.mid(start, m_at - start).toUpper();
        } else {
            ++m_at;
            t.type = Token::Punct;
            t.text = QByteArray(1, c);
            if (c == '(')
                ++m_depth;
            else if (c == ')' && m_depth > 0)
                t.depth = --m_depth;
        }
        t.raw = m_text.mid(start, m_at - start);
        return t;
    }

    // Where the next token is looked for: the end of the last one.
    qsizetype Offset() const { return m_at; }

private:
    // Whether the text at the current place starts with `what` (no copy: statements of
    // rows are large).
    bool At(const char* what) const { return QByteArrayView(m_text).sliced(m_at).startsWith(what); }

    void SkipIgnored()
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (IsBlank(c)) {
                ++m_at;
            } else if (At("/*!") || At("/*M!")) {
                m_at = m_text.indexOf('!', m_at) + 1;
                while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                    ++m_at;
            } else if (At("/*")) {
                const qsizetype end = m_text.indexOf("*/", m_at + 2);
                m_at = end < 0 ? m_text.size() : end + 2;
            } else if (At("*/")) {
                m_at += 2;
            } else if (c == '#' || (At("--") && (m_at + 2 >= m_text.size() || static_cast<unsigned char>(m_text[m_at + 2]) <= ' '))) {
                const qsizetype end = m_text.indexOf('\n', m_at);
                m_at = end < 0 ? m_text.size() : end + 1;
            } else {
                return;
            }
        }
    }

    QByteArray Quoted(char quote)
    {
        QByteArray value;
        ++m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '\\' && quote != '`' && m_at < m_text.size()) {
                value += m_text[m_at++];
            } else if (c == quote) {
                if (m_at < m_text.size() && m_text[m_at] == quote) {
                    value += quote;
                    ++m_at;
                } else {
                    break;
                }
            } else {
                value += c;
            }
        }
        return value;
    }

    const QByteArray& m_text;
    qsizetype m_at = 0;
    int m_depth = 0;
};

bool Is(const Token& t, const char* word)
{
    return t.type == Token::Word && t.text == word;
}

// A name, which may be qualified (`db`.`t`, db.t, `db`.t): the last part; `qualified`
// is set when it has more than one. The dot between two parts may come as a word of its
// own or on the end of a word.
QByteArray ReadName(Tokens& tokens, Token& t, bool* qualified = nullptr)
{
    QByteArray name;
    const auto dotted = [&] {
        if (qualified)
            *qualified = true;
    };
    for (;;) {
        if (t.type == Token::Name)
            name = t.text;
        else if (t.type == Token::Word && !t.raw.endsWith('.'))
            name = t.raw.mid(t.raw.lastIndexOf('.') + 1);
        else if (t.type != Token::Word)
            return name;
        if (t.type == Token::Word && t.raw.contains('.'))
            dotted();
        const bool dotAfter = t.type == Token::Word && t.raw.endsWith('.');
        t = tokens.Next();
        if (dotAfter)
            continue;
        if (t.type == Token::Punct && t.text == ".") {
            dotted();
            t = tokens.Next();
        } else if (!(t.type == Token::Word && t.raw.startsWith('.'))) {
            return name;
        }
    }
}

// After "IF", "IF EXISTS" / "IF NOT EXISTS": the token after it.
Token SkipIfExists(Tokens& tokens, Token t)
{
    if (!Is(t, "IF"))
        return t;
    t = tokens.Next();
    if (Is(t, "NOT"))
        t = tokens.Next();
    return Is(t, "EXISTS") ? tokens.Next() : t;
}

// CREATE TABLE t (…) ENGINE=InnoDB …: the first ENGINE outside the column list (a
// partition's own "ENGINE = InnoDB" lies inside the list of partitions).
QByteArray EngineOf(Tokens& tokens, Token t)
{
    bool bodySeen = false;
    for (; t.type != Token::End; t = tokens.Next()) {
        if (t.type == Token::Punct && t.text == ")" && t.depth == 0)
            bodySeen = true;
        if (bodySeen && t.depth == 0 && (Is(t, "ENGINE") || Is(t, "TYPE"))) {
            t = tokens.Next();
            if (t.type == Token::Punct && t.text == "=")
                t = tokens.Next();
            return t.type == Token::Word || t.type == Token::Name ? t.raw.toUpper().replace('`', "") : QByteArray();
        }
    }
    return QByteArray();
}

// INSERT [LOW_PRIORITY | DELAYED | HIGH_PRIORITY] [IGNORE] [INTO] t [PARTITION (…)]
// [(columns)] VALUES (…), (…): the parentheses at depth 0 before VALUES, which are not
// rows; -1 when the rows cannot be told (INSERT … SELECT).
qint64 OpeningsBeforeValues(Tokens& tokens, Token t)
{
    qint64 openings = 0;
    for (; t.type != Token::End; t = tokens.Next()) {
        if (t.depth == 0 && (Is(t, "VALUES") || Is(t, "VALUE")))
            return openings;
        if (t.depth == 0 && Is(t, "SET"))
            return -2; // one row
        if (t.depth == 0 && (Is(t, "SELECT") || Is(t, "WITH") || Is(t, "TABLE")))
            return -1;
        if (t.type == Token::Punct && t.text == "(" && t.depth == 0)
            ++openings;
    }
    return -1;
}

void ClassifyInsert(Tokens& tokens, DumpStatement& s, qint64 openings)
{
    s.kind = StatementKind::Data;
    Token t = tokens.Next();
    while (Is(t, "LOW_PRIORITY") || Is(t, "DELAYED") || Is(t, "HIGH_PRIORITY") || Is(t, "IGNORE") || Is(t, "INTO"))
        t = tokens.Next();
    s.object = ReadName(tokens, t, &s.qualified);
    const qint64 before = OpeningsBeforeValues(tokens, t);
    s.rows = before == -2 ? 1 : before < 0 ? -1 : openings - before;
}

void ClassifyCreate(Tokens& tokens, DumpStatement& s)
{
    s.creates = true;
    // OR REPLACE, ALGORITHM = …, DEFINER = …, SQL SECURITY …, AGGREGATE, TEMPORARY:
    // up to the word that says what is made.
    Token t = tokens.Next();
    for (int i = 0; i < 24 && t.type != Token::End; ++i, t = tokens.Next()) {
        if (Is(t, "TABLE") || Is(t, "SEQUENCE")) {
            s.kind = StatementKind::Table;
            s.sequence = Is(t, "SEQUENCE");
            t = SkipIfExists(tokens, tokens.Next());
            s.object = ReadName(tokens, t, &s.qualified);
            s.engine = EngineOf(tokens, t);
            return;
        }
        const StatementKind kind = Is(t, "VIEW")                                            ? StatementKind::View
                                   : Is(t, "TRIGGER")                                       ? StatementKind::Trigger
                                   : Is(t, "PROCEDURE") || Is(t, "FUNCTION") || Is(t, "PACKAGE") ? StatementKind::Routine
                                   : Is(t, "EVENT")                                         ? StatementKind::Event
                                   : Is(t, "DATABASE") || Is(t, "SCHEMA")                   ? StatementKind::Database
                                                                                            : StatementKind::Other;
        if (kind != StatementKind::Other) {
            s.kind = kind;
            t = tokens.Next();
            if (Is(t, "BODY")) // PACKAGE BODY
                t = tokens.Next();
            t = SkipIfExists(tokens, t);
            s.object = ReadName(tokens, t, &s.qualified);
            if (kind == StatementKind::Trigger) { // … BEFORE INSERT ON t: the table it is made on
                while (t.type != Token::End && !(Is(t, "ON") && t.depth == 0))
                    t = tokens.Next();
                t = tokens.Next();
                ReadName(tokens, t, &s.qualified);
            }
            return;
        }
        if (Is(t, "INDEX") || Is(t, "USER") || Is(t, "ROLE") || Is(t, "SERVER"))
            return; // Other
    }
}

void ClassifyDrop(Tokens& tokens, DumpStatement& s)
{
    Token t = tokens.Next();
    if (Is(t, "TEMPORARY"))
        t = tokens.Next();
    s.kind = Is(t, "TABLE") || Is(t, "SEQUENCE")                         ? StatementKind::Table
             : Is(t, "VIEW")                                             ? StatementKind::View
             : Is(t, "TRIGGER")                                          ? StatementKind::Trigger
             : Is(t, "PROCEDURE") || Is(t, "FUNCTION") || Is(t, "PACKAGE") ? StatementKind::Routine
             : Is(t, "EVENT")                                            ? StatementKind::Event
             : Is(t, "DATABASE") || Is(t, "SCHEMA")                      ? StatementKind::Database
                                                                         : StatementKind::Other;
    if (s.kind == StatementKind::Other)
        return;
    t = tokens.Next();
    if (Is(t, "BODY"))
        t = tokens.Next();
    t = SkipIfExists(tokens, t);
    s.object = ReadName(tokens, t, &s.qualified);
}

void ClassifyLock(Tokens& tokens, DumpStatement& s)
{
    s.kind = StatementKind::Lock;
    Token t = tokens.Next();
    if (Is(t, "TABLES") || Is(t, "TABLE"))
        t = tokens.Next();
    s.object = ReadName(tokens, t, &s.qualified);
    if (Is(t, "AS")) {
        t = tokens.Next();
        ReadName(tokens, t);
    }
    s.oneTable = Is(t, "WRITE") && tokens.Next().type == Token::End;
}

void ClassifySet(Tokens& tokens, DumpStatement& s)
{
    s.kind = StatementKind::Session;
    Token t = tokens.Next();
    // SET STATEMENT … FOR runs a statement of its own; a password or a role is the server's.
    if (Is(t, "STATEMENT") || Is(t, "PASSWORD") || Is(t, "ROLE") || Is(t, "DEFAULT")) {
        s.kind = StatementKind::Other;
        return;
    }
    for (; t.type != Token::End; t = tokens.Next())
        if (t.type == Token::Word && (t.text == "GLOBAL" || t.text == "PERSIST" || t.text.startsWith("@@GLOBAL.") ||
                                      t.text.startsWith("@@PERSIST."))) {
            s.kind = StatementKind::Other; // the server's, once
            return;
        }
}

// ALTER DATABASE `shop` CHARACTER SET latin1 COLLATE latin1_swedish_ci: mariadb-dump
// writes it before the routines and triggers that were made under another character
// set than the database has now, and again after them. It names the database dumped,
// which is not the one restored into (and may be another database of the same server):
// the name is taken out, so that it sets the database the connection uses, and it runs
// where the routines and triggers do. Any other ALTER DATABASE stays Other.
void ClassifyAlterDatabase(Tokens& tokens, DumpStatement& s)
{
    Token t = tokens.Next();
    if (t.type == Token::Name || (t.type == Token::Word && !Is(t, "DEFAULT") && !Is(t, "CHARACTER") && !Is(t, "CHARSET") && !Is(t, "COLLATE")))
        t = tokens.Next(); // the database dumped
    QByteArray settings;
    for (;;) {
        if (Is(t, "DEFAULT"))
            t = tokens.Next();
        if (Is(t, "CHARACTER")) {
            settings += " CHARACTER";
            t = tokens.Next();
            if (!Is(t, "SET"))
                return;
            settings += " SET";
        } else if (Is(t, "CHARSET") || Is(t, "COLLATE")) {
            settings += ' ' + t.text;
        } else {
            break;
        }
        t = tokens.Next();
        if (t.type == Token::Punct && t.text == "=")
            t = tokens.Next();
        if (t.type == Token::End || t.type == Token::Punct || t.raw.contains('.'))
            return;
        settings += ' ' + t.raw;
        t = tokens.Next();
    }
    if (t.type != Token::End || settings.isEmpty())
        return; // Other
    s.kind = StatementKind::Routine;
    s.text = "ALTER DATABASE" + settings;
}

void Classify(const QByteArray& text, DumpStatement& s, qint64 openings)
{
    Tokens tokens(text);
    Token t = tokens.Next();
    if (Is(t, "SET")) {
        ClassifySet(tokens, s);
    } else if (Is(t, "BEGIN") || Is(t, "START")) {
        // A transaction's start; BEGIN NOT ATOMIC … END is a program of its own.
        const bool begin = Is(t, "BEGIN");
        t = tokens.Next();
        s.kind = (begin && (t.type == Token::End || Is(t, "WORK"))) || (!begin && Is(t, "TRANSACTION")) ? StatementKind::Session
                                                                                                           : StatementKind::Other;
    } else if (Is(t, "COMMIT") || Is(t, "ROLLBACK")) {
        s.kind = StatementKind::Session;
    } else if (Is(t, "INSERT") || Is(t, "REPLACE")) {
        ClassifyInsert(tokens, s, openings);
    } else if (Is(t, "LOCK")) {
        ClassifyLock(tokens, s);
    } else if (Is(t, "UNLOCK")) {
        s.kind = StatementKind::Unlock;
    } else if (Is(t, "CREATE")) {
        ClassifyCreate(tokens, s);
    } else if (Is(t, "DROP")) {
        ClassifyDrop(tokens, s);
    } else if (Is(t, "USE")) {
        s.kind = StatementKind::Database;
        t = tokens.Next();
        s.object = ReadName(tokens, t);
    } else if (Is(t, "ALTER")) {
        t = tokens.Next();
        if (Is(t, "EVENT")) {
            s.kind = StatementKind::Event;
            t = tokens.Next();
            s.object = ReadName(tokens, t, &s.qualified);
        } else if (Is(t, "DATABASE") || Is(t, "SCHEMA")) {
            ClassifyAlterDatabase(tokens, s);
        } else if (Is(t, "TABLE")) {
            t = tokens.Next();
            s.object = ReadName(tokens, t, &s.qualified);
            const Token second = tokens.Next();
            if ((Is(t, "DISABLE") || Is(t, "ENABLE")) && Is(second, "KEYS") && tokens.Next().type == Token::End)
                s.kind = StatementKind::Keys;
            else
                s.object.clear();
        }
    } else if (Is(t, "SELECT") || Is(t, "DO")) {
        // A sequence's state: SELECT SETVAL(`s`, 1001, 0), right after its CREATE SEQUENCE.
        t = tokens.Next();
        if (Is(t, "SETVAL") && tokens.Next().text == "(") {
            t = tokens.Next();
            s.kind = StatementKind::Table;
            s.object = ReadName(tokens, t);
        }
    }
}

} // namespace

QByteArray UnquotedName(const QByteArray& name)
{
    Tokens tokens(name);
    Token t = tokens.Next();
    return t.type == Token::Word ? t.raw : t.text;
}

QByteArray QuotedName(const QByteArray& name)
{
    QByteArray quoted = name;
    return '`' + quoted.replace('`', "``") + '`';
}

DumpSplitter::DumpSplitter(Sink sink, qint64 firstLine, Texts texts)
    : m_sink(std::move(sink)), m_keepRows(texts == Texts::All), m_line(firstLine)
{
    SetDelimiter(QByteArrayLiteral(";"));
}

void DumpSplitter::SetDelimiter(const QByteArray& delimiter)
{
    m_delimiter = delimiter;
    // The bytes of code that change nothing but the statement's text.
    m_plain.fill(false);
    for (int c = 0; c < 256; ++c)
        m_plain[size_t(c)] = IsWordByte(char(c)) || c == ',' || c == ' ' || c == '+' || c == '=';
    for (const char c : delimiter)
        m_plain[static_cast<unsigned char>(c)] = false;
}

void DumpSplitter::Feed(const char* data, qint64 size)
{
    m_fed += size;
    Lex(data, size);
}

void DumpSplitter::Append(const char* data, qint64 from, qint64 to)
{
    if (to <= from)
        return;
    if (m_text.size() + (to - from) > m_longest)
        Refuse(m_startLine, QStringLiteral("začíná příkaz delší než %1 B, jaký server nepřijme (max_allowed_packet).").arg(m_longest));
    m_text.append(data + from, to - from);
}

void DumpSplitter::Reset()
{
    m_text.truncate(0); // its buffer stays for the next statement
    m_started = false;
    m_conditional = false;
    m_matched = 0;
    m_depth = 0;
    m_openings = 0;
}

void DumpSplitter::Lex(const char* p, qint64 n)
{
    // A held line read as SQL comes here from inside the read of its chunk.
    const qint64 outerSeg = m_seg;
    m_seg = 0;
    qint64 i = 0;
    while (i < n) {
        if (m_lineCommand) {
            i = HoldLine(p, i, n);
            continue;
        }
        switch (m_state) {
        case State::Single:
        case State::Double: i = SkipLiteral(p, i, n); break;
        case State::Backtick: i = SkipName(p, i, n); break;
        case State::LineComment: i = SkipLineComment(p, i, n); break;
        case State::BlockComment: i = StepComment(p[i], i); break;
        case State::Code: i = StepCode(p, i, n); break;
        }
    }
    Append(p, m_seg, n);
    m_seg = outerSeg;
}

void DumpSplitter::MarkStart(qint64 offset, qint64 line)
{
    // The statement begins at the byte `offset` (counted as in m_text): whatever came
    // before it (blanks, comments) is dropped.
    if (m_started)
        return;
    m_started = true;
    m_startLine = line;
    const qint64 inChunk = offset - m_text.size();
    if (inChunk >= 0) {
        m_text.truncate(0);
        m_seg += inChunk;
    } else {
        m_text.remove(0, offset);
    }
}

qint64 DumpSplitter::HoldLine(const char* p, qint64 i, qint64 n)
{
    const void* nl = std::memchr(p + i, '\n', size_t(n - i));
    const qint64 end = nl ? static_cast<const char*>(nl) - p + 1 : n;
    m_held.append(p + i, end - i);
    if (nl)
        EndLineCommand();
    m_seg = end;
    return end;
}

qint64 DumpSplitter::SkipLiteral(const char* p, qint64 i, qint64 n)
{
    const char quote = m_state == State::Single ? '\'' : '"';
    while (i < n) {
        if (m_escape) {
            m_escape = false;
            m_line += p[i++] == '\n';
            continue;
        }
        // Most of a dump is the inside of literals: on to the next byte that matters.
        while (i < n && p[i] != quote && p[i] != '\\' && p[i] != '\n')
            ++i;
        if (i == n)
            break;
        const char c = p[i++];
        if (c == '\n') {
            ++m_line;
        } else if (c == '\\') {
            m_escape = true;
        } else {
            m_state = State::Code;
            break;
        }
    }
    return i;
}

qint64 DumpSplitter::SkipName(const char* p, qint64 i, qint64 n)
{
    while (i < n) {
        const char c = p[i++];
        if (c == '\n') {
            ++m_line;
        } else if (c == '`') {
            m_state = State::Code;
            break;
        }
    }
    return i;
}

qint64 DumpSplitter::SkipLineComment(const char* p, qint64 i, qint64 n)
{
    const void* nl = std::memchr(p + i, '\n', size_t(n - i));
    if (!nl)
        return n;
    ++m_line;
    m_state = State::Code;
    return static_cast<const char*>(nl) - p + 1;
}

qint64 DumpSplitter::StepComment(char c, qint64 i)
{
    if (m_commentOpened == 1 && c == 'M') {
        m_commentOpened = 2;
        return i + 1;
    }
    if (m_commentOpened > 0 && c == '!') { // "/*!" or "/*M!": code for the server
        m_commentOpened = 0;
        m_state = State::Code;
        m_conditional = true;
        MarkStart(m_pendingOffset, m_pendingLine);
        return i + 1;
    }
    m_commentOpened = 0;
    if (c == '\n')
        ++m_line;
    if (m_star && c == '/')
        m_state = State::Code;
    m_star = c == '*';
    return i + 1;
}

bool DumpSplitter::ResolvePending(char c)
{
    // True when `c` completes what waited ("--" and its blank, "/*", "*/").
    if (m_pending == '-') {
        if (m_dashes == 1 && c == '-') {
            m_dashes = 2;
            return true;
        }
        m_pending = 0;
        if (m_dashes == 2 && static_cast<unsigned char>(c) <= ' ') { // "-- ": a comment to the line's end
            m_state = c == '\n' ? State::Code : State::LineComment;
            m_line += c == '\n';
            return true;
        }
        MarkStart(m_pendingOffset, m_pendingLine);
    } else if (m_pending == '/') {
        m_pending = 0;
        if (c == '*') {
            m_state = State::BlockComment;
            m_commentOpened = 1;
            m_star = false;
            return true;
        }
        MarkStart(m_pendingOffset, m_pendingLine);
    } else if (m_pending == '*') {
        m_pending = 0;
        if (c == '/') {
            m_conditional = false;
            return true;
        }
    }
    return false;
}

qint64 DumpSplitter::StepCode(const char* p, qint64 i, qint64 n)
{
    // The numbers and commas between literals, in one go.
    if (m_started && m_pending == 0 && m_matched == 0) {
        while (i < n && m_plain[static_cast<unsigned char>(p[i])])
            ++i;
        if (i == n)
            return n;
    }
    const char c = p[i];
    if (m_pending != 0 && ResolvePending(c))
        return i + 1;
    if (c == '\n')
        ++m_line;
    if (!m_started && IsBlank(c)) {
        if (m_seg == i && m_text.isEmpty())
            ++m_seg;
        return i + 1;
    }
    if (!m_started && !m_conditional && !m_noCommandCheck && (c == 'd' || c == 'D' || c == '/' || c == '\\')) {
        // Perhaps a client command: the line is held whole and judged (EndLineCommand).
        m_text.truncate(0);
        m_seg = i;
        m_lineCommand = true;
        m_held.clear();
        return i;
    }
    if (c == m_delimiter[m_matched]) {
        if (++m_matched == m_delimiter.size()) {
            EndStatement(p, m_seg, i + 1);
            m_seg = i + 1;
            return i + 1;
        }
    } else {
        m_matched = c == m_delimiter[0] ? 1 : 0;
    }
    ReadCodeByte(c, m_text.size() + (i - m_seg));
    return i + 1;
}

void DumpSplitter::ReadCodeByte(char c, qint64 offset)
{
    switch (c) {
    case '\'':
    case '"':
    case '`':
        MarkStart(offset, m_line);
        m_state = c == '\'' ? State::Single : c == '"' ? State::Double : State::Backtick;
        m_literalLine = m_line;
        m_matched = 0;
        break;
    case '#':
        m_state = State::LineComment;
        m_matched = 0;
        break;
    case '-':
    case '/':
        m_pending = c;
        m_dashes = 1;
        m_pendingOffset = offset;
        m_pendingLine = m_line;
        break;
    case '*':
        if (m_conditional)
            m_pending = '*';
        MarkStart(offset, m_line);
        break;
    case '(':
        if (m_depth++ == 0)
            ++m_openings;
        MarkStart(offset, m_line);
        break;
    case ')':
        if (m_depth > 0)
            --m_depth;
        MarkStart(offset, m_line);
        break;
    default:
        if (!IsBlank(c))
            MarkStart(offset, m_line);
    }
}

void DumpSplitter::EndStatement(const char* data, qint64 from, qint64 to)
{
    Append(data, from, to);
    if (m_started) {
        m_text.chop(m_delimiter.size());
        Emit();
    }
    Reset();
}

void DumpSplitter::Emit()
{
    while (!m_text.isEmpty() && IsBlank(m_text.back()))
        m_text.chop(1);
    if (m_text.isEmpty())
        return;
    DumpStatement s;
    s.line = m_startLine;
    s.index = m_index++;
    Classify(m_text, s, m_openings);
    if ((m_keepRows || s.kind != StatementKind::Data) && s.text.isEmpty()) // not rewritten by Classify
        s.text = QByteArray(m_text.constData(), m_text.size());
    m_sink(std::move(s));
}

void DumpSplitter::EndLineCommand()
{
    const QByteArray line = std::move(m_held);
    m_held = QByteArray();
    m_lineCommand = false;
    const QByteArray words = line.trimmed();
    const bool ended = line.endsWith('\n');
    if (words.size() >= 9 && qstrnicmp(words.constData(), "delimiter", 9) == 0 && (words.size() == 9 || IsBlank(words[9]))) {
        const QByteArray rest = words.mid(9).trimmed();
        qsizetype end = 0;
        while (end < rest.size() && !IsBlank(rest[end]))
            ++end;
        if (end == 0)
            Refuse(m_line, QStringLiteral("chybí za DELIMITER oddělovač."));
        SetDelimiter(rest.left(end));
        m_line += ended ? 1 : 0;
        Reset();
        return;
    }
    if (words == kSandboxCommand) { // the client's: it only forbids the client's commands
        m_line += ended ? 1 : 0;
        Reset();
        return;
    }
    if (words.startsWith('\\'))
        Refuse(m_line, QStringLiteral("je příkaz klienta mariadb (%1): obnova posílá serveru jen SQL a na tomto počítači nic nespustí.")
                           .arg(QString::fromUtf8(words.left(2))));
    m_noCommandCheck = true;
    Lex(line.constData(), line.size());
    m_noCommandCheck = false;
}

void DumpSplitter::Finish()
{
    if (m_lineCommand)
        EndLineCommand();
    if (m_pending == '-' || m_pending == '/') {
        if (!m_started) {
            m_started = true;
            m_startLine = m_pendingLine;
            m_text = m_text.mid(m_pendingOffset);
        }
    }
    m_pending = 0;
    if (m_state == State::Single || m_state == State::Double || m_state == State::Backtick)
        Refuse(m_literalLine, QStringLiteral("začíná řetězec nebo jméno v uvozovkách, které výpis do konce neuzavře: výpis je neúplný."));
    if (m_state == State::BlockComment)
        Refuse(m_pendingLine, QStringLiteral("začíná komentář /* …, který výpis do konce neuzavře: výpis je neúplný."));
    if (m_started)
        Emit();
    Reset();
}

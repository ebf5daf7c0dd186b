// Restore: the options of --restore, the login, the target database, the two reads of
// the dump, the stop signals, the progress line and the summary.
#include "cli/extract/Restore.h"

#include "cli/InstanceSettings.h"
#include "platform/Exception.h"
#include "platform/TerminateRequest.h"
#include "restore/DumpLoader.h"
#include "restore/TargetDatabase.h"

#include <QFile>
#include <QLocale>
#include <QTime>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first read's bytes that may wait for the thread that splits them.
constexpr qint64 kSurveyAhead = 8ll * 1024 * 1024;

// The line that mariadb-dump writes first (and dumpero-extract in front of any dump without it).
const QByteArray kSandboxCommand = QByteArrayLiteral("/*M!999999\\- enable the sandbox mode */");

// The signal that stopped the load: its handler notes it and asks the loader to stop
// (TerminateRequest wakes the loader's watcher, which kills the statements running).
volatile sig_atomic_t g_stopSignal = 0;

void NoteStop(int signal)
{
    g_stopSignal = signal;
    RequestTerminate();
}

// From the first write on, a stop no longer ends the program at once: the connections
// are stopped and the restore says what it loaded. (SIGQUIT comes as SIGTERM.)
void CatchStopSignals()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // nohup stays in force
        struct sigaction stop {};
        stop.sa_handler = NoteStop;
        sigemptyset(&stop.sa_mask);
        ::sigaction(signal, &stop, nullptr);
    }
}

[[noreturn]] void Raise(const QString& message)
{
    throw Exception(message, QStringLiteral("ERestore"));
}

// The start of a statement, on one line, for a message.
QString Opening(const QByteArray& text)
{
    QString shown = QString::fromUtf8(text.left(60)).simplified();
    return text.size() > 60 ? shown + QStringLiteral("…") : shown;
}

// A statement that would change something beyond the database restored into: a name of
// another database, or a statement of the server's (users, grants, global variables,
// files) that no dump of a database holds. Each is refused before anything is written.
void RefuseReachingOut(const DumpStatement& s, const QByteArray& database)
{
    if (s.qualified)
        Raise(QStringLiteral("Výpis nelze obnovit: na řádku %1 sahá mimo databázi %2, jmenuje objekt jiné databáze (%3). "
                             "Obnova nic nezapsala.")
                  .arg(s.line)
                  .arg(QString::fromUtf8(database), Opening(s.text)));
    if (s.kind == StatementKind::Other)
        Raise(QStringLiteral("Výpis nelze obnovit: na řádku %1 je příkaz, který žádný výpis databáze nepíše (%2): obnova do "
                             "databáze %3 mění jen ji. Obnova nic nezapsala.")
                  .arg(s.line)
                  .arg(Opening(s.text), QString::fromUtf8(database)));
}

int Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
}

// The first line of `path` ("-": standard input), without its line end.
QByteArray FirstLine(const QString& path)
{
    QFile file;
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        Raise(QStringLiteral("Soubor s heslem k databázi %1 nelze číst: %2").arg(path, file.errorString()));
    // A password others may read is no secret: refused, as the rclone configuration is.
    struct stat st {};
    if (path != QLatin1String("-") && ::fstat(file.handle(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        Raise(QStringLiteral("Soubor s heslem k databázi %1 má práva %2: smí ho číst jen vlastník (chmod 600).")
                  .arg(path, QString::number(st.st_mode & 0777, 8)));
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The server and login of set.dat, with the options of the command line in their place.
ServerLogin LoginOf(const RestoreRequest& request)
{
    InstanceSettings settings;
    settings.LoadIfPresent();
    const BackupSettings values = settings.Settings();
    ServerLogin login;
    login.host = request.host.value_or(values.host).trimmed().toUtf8();
    login.port = request.port.value_or(values.port).trimmed().toUInt();
    login.user = request.user.value_or(values.user).trimmed().toUtf8();
    login.password = request.passwordFile ? FirstLine(*request.passwordFile) : values.password.toUtf8();
    return login;
}

QString Size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1);
}

QString Clock(qint64 ms)
{
    return QTime(0, 0).addMSecs(std::max<qint64>(0, ms)).toString(QStringLiteral("H:mm:ss"));
}

// "přečteno 1.2 GiB z 4.0 GiB, 80.1 MiB/s, zbývá 0:00:35"
QString ReadSoFar(qint64 done, qint64 total, qint64 elapsedMs)
{
    const qint64 rate = elapsedMs > 0 ? done * 1000 / elapsedMs : 0;
    QString text = QStringLiteral("přečteno %1 z %2, %3/s").arg(Size(done), Size(total), Size(rate));
    if (rate > 0 && total >= done)
        text += QStringLiteral(", zbývá %1").arg(Clock((total - done) * 1000 / rate));
    return text;
}

} // namespace

bool TakeRestoreOption(const QStringList& args, qsizetype& i, RestoreRequest& request, QString& error)
{
    const QString& arg = args[i];
    static const QStringList withValue{"--restore", "--threads", "--host", "--port", "--user", "--password-file"};
    if (arg == QLatin1String("--replace") || arg == QLatin1String("--no-binlog")) {
        (arg == QLatin1String("--replace") ? request.replace : request.noBinlog) = true;
        return true;
    }
    if (arg == QLatin1String("--password")) {
        error = QStringLiteral("Heslo k databázi se na příkazovém řádku nezadává (každý výpis procesů by ho ukázal): "
                               "dejte ho na první řádek souboru --password-file SOUBOR (\"-\": standardní vstup).");
        return true;
    }
    if (!withValue.contains(arg))
        return false;
    if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
        error = QStringLiteral("%1 chce hodnotu (viz dumpero-extract --help).").arg(arg);
        return true;
    }
    const QString value = args[++i];
    bool number = false;
    const int n = value.toInt(&number);
    if (arg == QLatin1String("--restore"))
        request.database = value;
    else if (arg == QLatin1String("--threads") && (!number || n < 1 || n > kMostThreads))
        error = QStringLiteral("--threads N: počet spojení od 1 do %1, ne „%2“.").arg(kMostThreads).arg(value);
    else if (arg == QLatin1String("--threads"))
        request.threads = n;
    else if (arg == QLatin1String("--port") && (!number || n < 1 || n > 65535))
        error = QStringLiteral("--port: číslo od 1 do 65535, ne „%1“.").arg(value);
    else
        (arg == QLatin1String("--host") ? request.host : arg == QLatin1String("--port") ? request.port
                                                       : arg == QLatin1String("--user") ? request.user
                                                                                        : request.passwordFile) = value;
    return true;
}

QString RestoreUsageProblem(const RestoreRequest& r, qsizetype positionalCount, bool prefixFromStdin)
{
    if (r.database.isEmpty()) {
        const bool given = r.threads > 0 || r.replace || r.noBinlog || r.host || r.port || r.user || r.passwordFile;
        return given ? QStringLiteral("--threads, --replace, --no-binlog, --host, --port, --user a --password-file patří k --restore DB.")
                     : QString();
    }
    if (positionalCount > 1)
        return QStringLiteral("S --restore DB se VÝSTUP nezadává: výpis jde rovnou do databáze.");
    if (prefixFromStdin && r.passwordFile == QStringLiteral("-"))
        return QStringLiteral("--prefix-file - a --password-file - nemohou číst oba standardní vstup.");
    return QString();
}

RestoreRun::RestoreRun(const RestoreRequest& request)
    : m_request(request), m_login(LoginOf(request)), m_database(request.database.toUtf8()), m_replace(request.replace),
      m_threads(request.threads > 0 ? request.threads : std::min(Cores(), kDefaultMostThreads))
{
    // Before the archive is read: a wrong password or a database that is not empty ends
    // the restore at once, and nothing is written.
    ServerConnection server(m_login);
    const DatabaseContents found = InspectDatabase(server, m_database);
    if (found.exists && !found.Empty() && !m_replace)
        Raise(NotEmpty(found));
}

QString RestoreRun::NotEmpty(const DatabaseContents& found) const
{
    return QStringLiteral("Databáze %1 na serveru %2 není prázdná (%3): obnova do ní nic nezapíše. "
                          "Její obsah celý nahradí obsahem zálohy --replace.")
        .arg(QString::fromUtf8(m_database), m_login.Shown(), found.Described());
}

RestoreRun::~RestoreRun()
{
    if (m_surveyor.joinable()) { // left halfway: what waits is not split
        {
            std::lock_guard lock(m_surveyMutex);
            m_surveyChunks.clear();
            m_surveyEnds = true;
        }
        m_surveyChanged.notify_all();
        m_surveyor.join();
    }
    m_progressEnds = true;
    if (m_progress.joinable())
        m_progress.join();
    if (m_loading && !m_finished && !m_told)
        std::fprintf(stderr, "dumpero-extract: Obnova do databáze %s není dokončená: %s\n", m_database.constData(),
                     LoadedSoFar().toLocal8Bit().constData());
}

void RestoreRun::Begin(qint64 dumpSize)
{
    m_dumpSize = dumpSize;
    m_clock.start();
    if (::isatty(STDERR_FILENO) == 1)
        m_progress = std::thread([this] { ShowProgress(); });
}

void RestoreRun::Survey(const char* data, qint64 size)
{
    if (!m_splitter) {
        // What the program writes of a dump starts with the sandbox line; a dump without
        // it gets it in front, and its lines are counted as that output has them, so a
        // line named in a message is the line of `dumpero-extract ARCHIVE FILE`.
        const QByteArray head = QByteArray::fromRawData(data, std::min<qint64>(size, kSandboxCommand.size()));
        m_firstLine = kSandboxCommand.startsWith(head) && head.size() == kSandboxCommand.size() ? 1 : 2;
        m_splitter = std::make_unique<DumpSplitter>(
            [this](DumpStatement&& s) {
                RefuseReachingOut(s, m_database);
                m_plan.Add(std::move(s));
            },
            m_firstLine, DumpSplitter::Texts::NoRows);
        m_surveyor = std::thread([this] { SurveyLoop(); });
    }
    {
        std::unique_lock lock(m_surveyMutex);
        m_surveyChanged.wait(lock, [&] { return m_surveyError || m_surveyQueued < kSurveyAhead; });
        if (m_surveyError) // a dump the splitter refuses: the read stops here
            std::rethrow_exception(m_surveyError);
        m_surveyChunks.emplace_back(data, size);
        m_surveyQueued += size;
    }
    m_surveyChanged.notify_all();
    m_surveyed += size;
}

void RestoreRun::SurveyLoop()
{
    for (;;) {
        QByteArray chunk;
        {
            std::unique_lock lock(m_surveyMutex);
            m_surveyChanged.wait(lock, [&] { return m_surveyEnds || !m_surveyChunks.empty(); });
            if (m_surveyChunks.empty())
                return;
            chunk = std::move(m_surveyChunks.front());
            m_surveyChunks.pop_front();
        }
        std::exception_ptr error;
        try {
            m_splitter->Feed(chunk.constData(), chunk.size());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(m_surveyMutex);
            m_surveyQueued -= chunk.size();
            m_surveyError = error;
        }
        m_surveyChanged.notify_all();
        if (error)
            return;
    }
}

void RestoreRun::EndSurvey()
{
    if (m_surveyor.joinable()) {
        {
            std::lock_guard lock(m_surveyMutex);
            m_surveyEnds = true;
        }
        m_surveyChanged.notify_all();
        m_surveyor.join();
    }
    if (m_surveyError)
        std::rethrow_exception(m_surveyError);
}

void RestoreRun::StartLoad()
{
    // The first read has seen the whole dump intact: its plan decides, and only now is
    // anything written.
    if (!m_splitter) // an empty dump
        m_splitter = std::make_unique<DumpSplitter>([this](DumpStatement&& s) { m_plan.Add(std::move(s)); });
    EndSurvey();
    m_splitter->Finish();
    m_plan.Finish();
    CatchStopSignals();
    m_loading = true;
    try {
        {
            ServerConnection server(m_login);
            const DatabaseContents found = InspectDatabase(server, m_database);
            if (found.exists && !found.Empty() && !m_replace) // filled while the archive was read
                Raise(NotEmpty(found));
            PrepareDatabase(server, m_database, found, m_replace);
        }
        m_loader = std::make_unique<DumpLoader>(m_login, m_database, m_plan, m_threads, m_request.noBinlog);
        m_running = m_loader.get();
        m_loadStartMs = m_clock.elapsed();
        m_loader->Start();
    } catch (const Exception& e) {
        RaiseIncomplete(e.ClassName() == QLatin1String("EStopped") ? QString() : e.Message());
    }
    m_splitter = std::make_unique<DumpSplitter>([this](DumpStatement&& s) { m_loader->Add(std::move(s)); }, m_firstLine);
}

void RestoreRun::Load(const char* data, qint64 size)
{
    if (!m_loading)
        StartLoad();
    try {
        if (TerminateRequested())
            throw Exception(QString(), QStringLiteral("EStopped"));
        m_splitter->Feed(data, size);
    } catch (const Exception& e) {
        RaiseIncomplete(e.ClassName() == QLatin1String("EStopped") ? QString() : e.Message());
    }
    m_loaded += size;
}

void RestoreRun::Finish()
{
    if (!m_loading)
        StartLoad(); // an empty dump
    try {
        m_splitter->Finish();
        m_loader->Finish();
    } catch (const Exception& e) {
        RaiseIncomplete(e.ClassName() == QLatin1String("EStopped") ? QString() : e.Message());
    }
    m_finished = true;
    m_progressEnds = true;
    if (m_progress.joinable())
        m_progress.join();
    const QString summary = QStringLiteral("dumpero-extract: obnoveno do databáze %1: %2, %3, trvání %4 s\n")
                                .arg(QString::fromUtf8(m_database), Counted(m_plan.Tables().size(), "tabulka", "tabulky", "tabulek"),
                                     Counted(m_plan.Rows(), "řádek", "řádky", "řádků"),
                                     QString::number(double(m_clock.elapsed()) / 1000, 'f', 1));
    std::fputs(summary.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

QString RestoreRun::LoadedSoFar() const
{
    const DumpLoader::Progress p = m_loader ? m_loader->Snapshot() : DumpLoader::Progress{};
    return QStringLiteral("načteno: celé tabulky %1 z %2, řádky %3 z %4; databáze je neúplná.")
        .arg(p.tablesDone)
        .arg(p.tables)
        .arg(p.rowsDone)
        .arg(m_plan.Rows());
}

void RestoreRun::RaiseIncomplete(const QString& cause)
{
    m_progressEnds = true;
    if (m_progress.joinable())
        m_progress.join();
    m_told = true;
    QString why = cause;
    if (why.isEmpty()) {
        const int signal = g_stopSignal;
        const char* name = signal ? sigabbrev_np(signal) : nullptr;
        why = name ? QStringLiteral("Obnova byla zastavena signálem SIG%1.").arg(QString::fromLatin1(name))
                   : QStringLiteral("Obnova byla zastavena.");
    }
    Raise(QStringLiteral("%1 Obnova do databáze %2 není dokončená: %3").arg(why, QString::fromUtf8(m_database), LoadedSoFar()));
}

QString RestoreRun::ProgressLine() const
{
    const qint64 now = m_clock.elapsed();
    if (!m_loading)
        return QStringLiteral("kontrola archivu: %1").arg(ReadSoFar(m_surveyed, m_dumpSize, now));
    const DumpLoader* loader = m_running;
    const DumpLoader::Progress p = loader ? loader->Snapshot() : DumpLoader::Progress{};
    switch (p.phase) {
    case DumpLoader::Phase::Connecting: return QStringLiteral("připojování");
    case DumpLoader::Phase::Schema: return QStringLiteral("schéma: příkaz %1 z %2").arg(p.statementsDone).arg(p.statements);
    case DumpLoader::Phase::Data:
        return QStringLiteral("data: tabulky %1 z %2, %3").arg(p.tablesDone).arg(p.tables).arg(ReadSoFar(m_loaded, m_dumpSize, now - m_loadStartMs));
    case DumpLoader::Phase::AfterData:
        return QStringLiteral("spouště, pohledy, procedury a události: %1 z %2").arg(p.statementsDone).arg(p.statements);
    default: return QStringLiteral("závěrečná kontrola: počty řádků a objektů");
    }
}

void RestoreRun::ShowProgress()
{
    using namespace std::chrono_literals;
    bool shown = false;
    while (!m_progressEnds) {
        for (int i = 0; i < 4 && !m_progressEnds; ++i)
            std::this_thread::sleep_for(50ms);
        if (m_progressEnds)
            break;
        const QByteArray line = "\r" + ProgressLine().toLocal8Bit() + "\x1b[K";
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        shown = true;
    }
    if (shown) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }
}

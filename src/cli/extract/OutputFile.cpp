// OutputFile: an unnamed (or private, removed) file until the dump in it is complete.
#include "cli/extract/OutputFile.h"

#include "cli/extract/Failure.h"
#include "cli/extract/StopSignals.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

OutputFile::OutputFile(const QString& output) : m_output(output)
{
    const QFileInfo target(output);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // Linking an unnamed file goes through /proc/self/fd.
    if (::access("/proc/self/fd", X_OK) == 0) {
        m_fd.reset(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); // plaintext: private
        if (m_fd)
            return;
        // Not supported here (or a missing folder, which the named file will report).
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            Fail(kFailed, QStringLiteral("Soubor %1 nelze vytvořit: %2").arg(output, ErrnoText(errno)));
    }
    CreateNamedPart();
}

void OutputFile::CreateNamedPart()
{
    const QFileInfo target(m_output);
    m_part = QStringLiteral("%1/.%2.%3.part")
                 .arg(target.absolutePath(), target.fileName(),
                      QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
    const QByteArray part = QFile::encodeName(m_part);
    if (!FitsStopHandler(part))
        Fail(kFailed, QStringLiteral("Soubor %1 nelze vytvořit: příliš dlouhé jméno.").arg(m_output));
    {
        StopSignalsBlocked blocked; // created and registered as one step
        m_fd.reset(::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (m_fd)
            NotePartFile(part);
    }
    if (!m_fd)
        Fail(kFailed, QStringLiteral("Soubor %1 nelze vytvořit: %2").arg(m_output, ErrnoText(errno)));
}

OutputFile::~OutputFile()
{
    StopSignalsBlocked blocked;
    if (!m_part.isEmpty())
        ::unlink(QFile::encodeName(m_part).constData());
    ForgetPartFile();
}

void OutputFile::Commit()
{
    if (::fsync(m_fd.get()) != 0)
        Fail(kFailed, QStringLiteral("Výpis nelze uložit do %1: %2").arg(m_output, ErrnoText(errno)));
    int error = 0;
    if (m_part.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.get());
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(m_output).constData(), AT_SYMLINK_FOLLOW) != 0)
            error = errno;
    } else {
        StopSignalsBlocked blocked; // named and forgotten as one step: a stop never removes a complete file
        error = LinkNoReplace(m_part, m_output);
        if (error == 0) {
            ::unlink(QFile::encodeName(m_part).constData()); // gone already after a rename
            m_part.clear();
            ForgetPartFile();
        }
    }
    if (error != 0)
        Fail(kFailed, QStringLiteral("Výpis nelze pojmenovat %1: %2").arg(m_output, ErrnoText(error)));
    if (::close(m_fd.release()) != 0)
        Fail(kFailed, QStringLiteral("Výpis nelze uložit do %1: %2").arg(m_output, ErrnoText(errno)));
}

void WriteDump(int fd, const char* data, qint64 size, const QString& what)
{
    if (WriteAll(fd, data, size))
        return;
    const int error = errno;
    if (error == EPIPE && fd == STDOUT_FILENO) {
        // The reader went away (`| head`): the end a pipe normally has, without a
        // word, as the default SIGPIPE would make it; a file never gets here.
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
    }
    Fail(kFailed, QStringLiteral("Výpis nelze zapsat do %1: %2").arg(what, ErrnoText(error)));
}

// SystemUser and ReadmeLine: a user of a test's own, and the commands the README gives,
// for the tests that run an instance as its service user does.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// A system user of the test's own, made as root and removed with the test: the user of
// an instance (as `dumpero`) or of a monitoring system (as `nagios`).
class SystemUser {
public:
    explicit SystemUser(const QString& role) : m_name(QStringLiteral("dmp%1%2").arg(role).arg(::getpid()))
    {
        // Another program may hold the lock of /etc/passwd a moment.
        for (int attempt = 0; attempt < 50 && !m_made; ++attempt) {
            m_made = QProcess::execute("useradd", {"--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", m_name}) == 0;
            if (!m_made)
                QTest::qWait(200);
        }
        const passwd* user = m_made ? ::getpwnam(m_name.toLocal8Bit().constData()) : nullptr;
        m_uid = user ? user->pw_uid : 0;
        m_gid = user ? user->pw_gid : 0;
    }
    ~SystemUser()
    {
        if (m_made)
            QProcess::execute("userdel", {m_name});
    }
    bool Made() const { return m_uid != 0; }
    const QString& Name() const { return m_name; }
    // Gives `path` to the user, with `mode`.
    void Own(const QString& path, mode_t mode) const
    {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_uid, m_gid), 0) << path.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    }

private:
    QString m_name;
    bool m_made = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Why a test that runs an instance as a user of its own cannot run here (empty: it can):
// that needs root, `tools`, and every folder above `folder` open to other users.
inline QString ServiceUserUnavailable(const QString& folder, std::initializer_list<const char*> tools)
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to make a user of its own");
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("needs %1").arg(QString::fromLatin1(tool));
    for (QDir up(folder); up.cdUp() && !up.isRoot();)
        if (!(QFileInfo(up.path()).permissions() & QFile::ExeOther))
            return up.path() + QStringLiteral(" is closed to other users");
    return QString();
}

// The first line of the README, its indent taken off, that starts with `start`, with each
// (from, to) of `mapped` put in, in order: the commands the README gives, as it gives them.
inline QString ReadmeLine(const QString& start, const QList<std::pair<QString, QString>>& mapped)
{
    QFile readme(QStringLiteral(DUMPERO_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return QString();
    for (const QString& raw : QString::fromUtf8(readme.readAll()).split('\n')) {
        QString line = raw.trimmed();
        if (!line.startsWith(start))
            continue;
        for (const auto& [from, to] : mapped)
            line.replace(from, to);
        return line;
    }
    return QString();
}

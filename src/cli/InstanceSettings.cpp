// InstanceSettings: the settings table read from and written to set.dat.
#include "cli/InstanceSettings.h"

#include "backup/BackupSettings.h"
#include "util/ProgramFolders.h"
#include "util/Utils.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

InstanceSettings::InstanceSettings() : nast(&m_nast)
{
    m_nast.setObjectName(QStringLiteral("nast"));
    AddBackupSettings(m_nast);
    // As the data module has it: HomeDir, else the program's folder.
    m_instanceDir = !HomeDir.isEmpty() ? HomeDir : AppDir.isEmpty() ? GetAppDir() : AppDir;
    m_nast.SetBaseDir(m_instanceDir);
}

void InstanceSettings::Load()
{
    m_nast.LoadConf();
}

bool InstanceSettings::LoadIfPresent()
{
    struct stat st {};
    if (::lstat(QFile::encodeName(m_instanceDir + QStringLiteral("set.dat")).constData(), &st) != 0 && errno == ENOENT)
        return false;
    Load();
    return true;
}

BackupSettings InstanceSettings::Settings() const
{
    return BackupSettingsOf(m_nast, m_instanceDir);
}

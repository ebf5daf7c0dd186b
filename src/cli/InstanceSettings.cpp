// InstanceSettings: the settings table read from and written to set.dat.
#include "cli/InstanceSettings.h"

#include "app/AppGlobals.h"
#include "backup/BackupSettings.h"
#include "util/Utils.h"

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

BackupSettings InstanceSettings::Settings() const
{
    return BackupSettingsOf(m_nast, m_instanceDir);
}

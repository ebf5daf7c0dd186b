// InstanceSettings: set.dat of the instance folder, for the programs that run no backup.
#pragma once

#include "backup/BackupSettings.h"
#include "settings/TNastaveniX.h"

#include <QString>

// The settings of the data module (AddBackupSettings) without the data module and its zip
// component: what dumpero-setconf and dumpero-extract read and write.
//
//     InstanceSettings settings;           // HomeDir, else the program's folder
//     settings.Load();                     // LoadConf: raises when set.dat is damaged
//     const BackupSettings values = settings.Settings();
class InstanceSettings {
public:
    InstanceSettings();

    TNastaveniX* nast;

    // The instance folder (HomeDir; the program's folder while none is set), ending in "/".
    QString InstanceDir() const { return m_instanceDir; }
    void Load();
    BackupSettings Settings() const;

private:
    TNastaveniX m_nast;
    QString m_instanceDir;
};

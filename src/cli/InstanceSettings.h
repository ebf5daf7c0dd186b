// InstanceSettings: set.dat of the instance folder, for the programs that run no backup.
#pragma once

#include "backup/BackupSettings.h"
#include "settings/TNastaveniX.h"

#include <QString>

// The settings of the data module (AddBackupSettings) without the data module and its zip
// component: what dumpero-setconf and dumpero-extract read and write.
//
//     InstanceSettings settings;           // HomeDir, else the program's folder
//     settings.LoadIfPresent();            // LoadConf: raises when set.dat is damaged
//     const BackupSettings values = settings.Settings();
class InstanceSettings {
public:
    InstanceSettings();

    TNastaveniX* nast;

    // The instance folder (HomeDir; the program's folder while none is set), ending in "/".
    QString InstanceDir() const { return m_instanceDir; }
    void Load();
    // Loads set.dat unless it is not there (loading would create it, and a refused
    // change or a program that only reads must leave none behind): false when it is
    // missing and the defaults serve. A set.dat this user may not reach (behind a folder
    // it may not enter, say) is loaded all the same, so that its error is told, never
    // replaced by the defaults.
    bool LoadIfPresent();
    BackupSettings Settings() const;

private:
    TNastaveniX m_nast;
    QString m_instanceDir;
};

// Recovery: dumpero-setconf --export-recovery and --import-recovery.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A restore on a new machine needs more than the archives: the archive password prefix
// and the database password (set.dat), rclone.conf with the storage's keys, and the
// key files rclone.conf names. --export-recovery FILE seals all of them into one new
// file (RecoveryFile) with a passphrase the administrator types; --import-recovery
// FILE writes them into the instance folder of the new machine:
//
//     dumpero-setconf --home /var/lib/dumpero/shop --export-recovery /root/shop.recovery
//     dumpero-setconf --home /var/lib/dumpero/shop --import-recovery /root/shop.recovery
//
// After StartArguments (AppDir and HomeDir set); the exit code when one of them was
// given: 0 written, 1 not (the cause on standard error, nothing written).
std::optional<int> HandleRecoveryOptions(const QStringList& rest);

// The options of rclone.conf whose value names a file with a secret or a trust anchor
// in it (the SFTP key, its known_hosts): these files go into the recovery file too.
const QStringList& RcloneFileOptions();

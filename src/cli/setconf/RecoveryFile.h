// RecoveryFile: what a restore on a new machine needs, sealed with a passphrase.
#pragma once

#include <QByteArray>

// Seals and opens the bytes of a recovery file: AES-256-GCM under a key that scrypt
// derives from the passphrase and a random salt, behind a small header that the seal
// covers too, so any changed byte, the header's included, makes Open() refuse:
//
//     const QByteArray file = SealRecovery(contents, passphrase);
//     ...
//     const QByteArray again = OpenRecovery(file, passphrase);   // == contents, or raises
//
// Both raise Exception with the message to show; neither ever shows the passphrase.
QByteArray SealRecovery(const QByteArray& contents, const QByteArray& passphrase);
QByteArray OpenRecovery(const QByteArray& file, const QByteArray& passphrase);

// The largest recovery file Open() reads: settings, one rclone.conf and its key files.
inline constexpr qint64 kLargestRecoveryFile = 16 * 1024 * 1024;

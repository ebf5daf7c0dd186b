// ArchivePolicy: what this installation, and the administrator on the command line,
// let through of an archive, and the archive password prefix that opens it.
#pragma once

#include <QByteArray>
#include <QString>

// What set.dat says of this installation's archives.
struct ArchivePolicy {
    QByteArray prefix;
    bool aes256 = false; // encryption=aes256: a ZipCrypto archive is a downgrade
};

// What the administrator allows beyond what a backup run writes.
struct Allowances {
    bool zipCrypto = false; // --allow-zipcrypto
    bool anyName = false;   // --any-name
};

// The policy of the instance's set.dat; a missing set.dat gives the defaults and is not
// created. Raises Failure (kSettings) when set.dat cannot be read.
ArchivePolicy PolicyFromSettings();

// The first line of `path` ("-": standard input) without its line end. Raises Failure
// (kUsage) when the file cannot be read.
QByteArray PrefixFromFile(const QString& path);

// AesAuthentication: the authentication code of a WinZip AES entry, checked.
#pragma once

#include <QByteArray>
#include <QString>

struct zip;

// A WinZip AES entry as stored: salt (8, 12 or 16 bytes for AES-128/192/256), a 2-byte
// password verifier, the encrypted data, and the first 10 bytes of an HMAC-SHA1 over
// the encrypted data. The keys come from PBKDF2-HMAC-SHA1 (1000 rounds) of the password
// and the salt: the AES key, then the HMAC key, then the verifier.
//
// libzip decrypts such an entry but does not compare its authentication code, so a
// changed byte of the code (or, where no CRC is stored, of the data) would go unseen.
// This reads the entry's raw bytes once more and compares the code, with OpenSSL's
// PBKDF2 and HMAC (the library libzip itself uses for AES).
//
// True when the code matches; false with `error` set (and `wrongPassword` set when the
// password verifier already disagrees). A wrong password that passes the 2-byte verifier
// (one in 65536) fails the code as changed data does, and is told as either.
bool CheckAesAuthentication(zip* archive, qint64 index, int keyBits, const QByteArray& password, QString& error,
                            bool& wrongPassword);

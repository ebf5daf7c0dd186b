// RecoveryFile: the sealed layout of a recovery file, through OpenSSL's libcrypto.
//
// The file, one field per line (offsets in bytes):
//
//     0   8  magic "DMPRECOV"
//     8   1  format version (1)
//     9   1  key derivation (1: scrypt)
//    10   1  scrypt cost: log2 of N (17 when written; 14 .. 20 read)
//    11   1  scrypt block size r (8 when written; 1 .. 16 read)
//    12   1  scrypt parallelism p (1 when written; 1 .. 4 read)
//    13   3  zero
//    16  16  salt, random for every file
//    32  12  AES-256-GCM nonce, random for every file
//    44   n  the contents, encrypted with AES-256-GCM; the 44 header bytes are its
//            additional authenticated data
//  44+n  16  GCM tag
//
// The key is scrypt(passphrase, salt, N, r, p), 32 bytes. A wrong passphrase and a
// damaged file look the same to GCM: the tag does not match, and nothing is returned.
// The scrypt parameters are read before anything can be authenticated, so they are
// bounded first: a damaged header must not make the reader ask for gigabytes.
#include "cli/setconf/RecoveryFile.h"

#include "platform/Exception.h"

#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace {

constexpr char kMagic[] = "DMPRECOV";
constexpr qsizetype kMagicOffset = 0;
constexpr qsizetype kMagicSize = 8;
constexpr qsizetype kVersionOffset = 8;
constexpr qsizetype kKdfOffset = 9;
constexpr qsizetype kCostOffset = 10;
constexpr qsizetype kBlockSizeOffset = 11;
constexpr qsizetype kParallelOffset = 12;
constexpr qsizetype kSaltOffset = 16;
constexpr qsizetype kSaltSize = 16;
constexpr qsizetype kNonceOffset = 32;
constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kHeaderSize = 44;
constexpr qsizetype kTagSize = 16;
constexpr int kKeySize = 32;

constexpr unsigned char kVersion = 1;
constexpr unsigned char kScrypt = 1;
// About 128 MiB and half a second to derive a key on a server of today: each guess at
// the passphrase costs an attacker as much.
constexpr unsigned char kCost = 17;
constexpr unsigned char kBlockSize = 8;
constexpr unsigned char kParallel = 1;
constexpr unsigned kLeastCost = 14, kMostCost = 20, kMostBlockSize = 16, kMostParallel = 4;
// What scrypt's V array may take when a file is opened: twice what is written.
constexpr quint64 kMostScryptMemory = quint64(256) * 1024 * 1024;

const QString kNotOpened = QStringLiteral("Soubor obnovy nelze otevřít: heslo nesouhlasí, nebo je soubor poškozený.");

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The derived key, wiped when it goes.
struct Key {
    unsigned char bytes[kKeySize];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

const unsigned char* Bytes(const QByteArray& a, qsizetype offset = 0)
{
    return reinterpret_cast<const unsigned char*>(a.constData()) + offset;
}

unsigned char* Bytes(QByteArray& a, qsizetype offset = 0)
{
    return reinterpret_cast<unsigned char*>(a.data()) + offset;
}

quint64 ScryptMemory(unsigned cost, unsigned blockSize, unsigned parallel)
{
    // As OpenSSL counts it: the V array of N + 2 blocks, and p blocks more.
    return quint64(128) * blockSize * ((quint64(1) << cost) + 2 + parallel);
}

void DeriveKey(const QByteArray& passphrase, const QByteArray& header, Key& key)
{
    const unsigned cost = static_cast<unsigned char>(header[kCostOffset]);
    const unsigned blockSize = static_cast<unsigned char>(header[kBlockSizeOffset]);
    const unsigned parallel = static_cast<unsigned char>(header[kParallelOffset]);
    const quint64 memory = ScryptMemory(cost, blockSize, parallel);
    if (EVP_PBE_scrypt(passphrase.constData(), size_t(passphrase.size()), Bytes(header, kSaltOffset), size_t(kSaltSize),
                       quint64(1) << cost, blockSize, parallel, memory + 1024 * 1024, key.bytes, sizeof key.bytes) != 1)
        throw Exception(QStringLiteral("Klíč souboru obnovy nelze odvodit z hesla (scrypt selhal)."));
}

[[noreturn]] void CipherFailed()
{
    throw Exception(QStringLiteral("Šifra AES-256-GCM knihovny OpenSSL selhala."));
}

} // namespace

QByteArray SealRecovery(const QByteArray& contents, const QByteArray& passphrase)
{
    QByteArray file(kHeaderSize, '\0');
    std::memcpy(file.data() + kMagicOffset, kMagic, size_t(kMagicSize));
    file[kVersionOffset] = char(kVersion);
    file[kKdfOffset] = char(kScrypt);
    file[kCostOffset] = char(kCost);
    file[kBlockSizeOffset] = char(kBlockSize);
    file[kParallelOffset] = char(kParallel);
    if (RAND_bytes(Bytes(file, kSaltOffset), int(kSaltSize)) != 1 || RAND_bytes(Bytes(file, kNonceOffset), int(kNonceSize)) != 1)
        throw Exception(QStringLiteral("Generátor náhodných čísel knihovny OpenSSL selhal."));
    Key key;
    DeriveKey(passphrase, file, key);

    const CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, Bytes(file, kNonceOffset)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(file), int(kHeaderSize)) != 1)
        CipherFailed();
    file.resize(kHeaderSize + contents.size() + kTagSize);
    if (EVP_EncryptUpdate(ctx.get(), Bytes(file, kHeaderSize), &length, Bytes(contents), int(contents.size())) != 1 ||
        length != contents.size())
        CipherFailed();
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), Bytes(file, kHeaderSize + length), &tail) != 1 || tail != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), Bytes(file, kHeaderSize + length)) != 1)
        CipherFailed();
    return file;
}

QByteArray OpenRecovery(const QByteArray& file, const QByteArray& passphrase)
{
    if (file.size() < kHeaderSize + kTagSize || std::memcmp(file.constData() + kMagicOffset, kMagic, size_t(kMagicSize)) != 0)
        throw Exception(QStringLiteral("Soubor není soubor obnovy programu dumpero-setconf (nebo je poškozený)."));
    if (file.size() > kLargestRecoveryFile)
        throw Exception(QStringLiteral("Soubor obnovy je poškozený: je větší než %1 MiB.").arg(kLargestRecoveryFile >> 20));
    const unsigned version = static_cast<unsigned char>(file[kVersionOffset]);
    if (version != kVersion)
        throw Exception(QStringLiteral("Soubor obnovy má verzi %1, tento program zná jen verzi %2 (nebo je soubor poškozený).")
                            .arg(version)
                            .arg(kVersion));
    const QByteArray header = file.left(kHeaderSize);
    const unsigned cost = static_cast<unsigned char>(header[kCostOffset]);
    const unsigned blockSize = static_cast<unsigned char>(header[kBlockSizeOffset]);
    const unsigned parallel = static_cast<unsigned char>(header[kParallelOffset]);
    if (static_cast<unsigned char>(header[kKdfOffset]) != kScrypt || cost < kLeastCost || cost > kMostCost || blockSize < 1 ||
        blockSize > kMostBlockSize || parallel < 1 || parallel > kMostParallel ||
        quint64(128) * blockSize * (quint64(1) << cost) > kMostScryptMemory)
        throw Exception(QStringLiteral("Soubor obnovy je poškozený: jeho hlavička neudává platné odvození klíče."));
    Key key;
    DeriveKey(passphrase, header, key);

    const qsizetype sealed = file.size() - kHeaderSize - kTagSize;
    QByteArray contents(sealed, '\0');
    const CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0, tail = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, Bytes(header, kNonceOffset)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(header), int(kHeaderSize)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), Bytes(contents), &length, Bytes(file, kHeaderSize), int(sealed)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize),
                            const_cast<unsigned char*>(Bytes(file, kHeaderSize + sealed))) != 1)
        CipherFailed();
    if (EVP_DecryptFinal_ex(ctx.get(), Bytes(contents, length), &tail) != 1) {
        OPENSSL_cleanse(contents.data(), size_t(contents.size())); // unauthenticated: never used
        throw Exception(kNotOpened);
    }
    return contents;
}

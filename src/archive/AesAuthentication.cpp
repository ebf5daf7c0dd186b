// AesAuthentication: PBKDF2 for the keys, then one HMAC-SHA1 pass over the raw entry.
#include "archive/AesAuthentication.h"

#include <zip.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace {

// Checks one AES entry of an open zip archive against the code stored at its end, without
// decrypting the data. The raw bytes are read strictly in order from one handle: salt, verifier,
// encrypted data, code. Password and salt give the keys, the verifier turns away nearly every
// wrong password early, and the HMAC then runs over the data in pieces. Each read must take
// exactly its own part, or the later parts would be read from the wrong place.
constexpr int kVerifierSize = 2;
constexpr int kCodeSize = 10;
constexpr int kRounds = 1000;
constexpr qint64 kChunk = 1 << 20;

struct MacFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
using Mac = std::unique_ptr<EVP_MAC, MacFree>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacFree>;

} // namespace

bool CheckAesAuthentication(zip* archive, qint64 index, int keyBits, const QByteArray& password, QString& error,
                            bool& wrongPassword)
{
    wrongPassword = false;
    // For 256 bits the key has 32 bytes and the salt 16; for 128 bits they have 16 and 8. The
    // fixed arrays below hold no more than the 256-bit case.
    const int keySize = keyBits / 8;
    const int saltSize = keySize / 2;
    zip_file_t* raw = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENCRYPTED);
    if (!raw) {
        error = QString::fromLocal8Bit(zip_strerror(archive));
        return false;
    }
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(raw, zip_fclose);
    zip_stat_t st;
    zip_stat_init(&st);
    // The smallest entry for 256 bits is 16 + 2 + 10 = 28 bytes. Refusing less keeps the data
    // length computed below from going negative.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
        st.comp_size < zip_uint64_t(saltSize + kVerifierSize + kCodeSize)) {
        error = QStringLiteral("položka je příliš krátká");
        return false;
    }
    // zip_fread() may return fewer bytes than asked, so this loops until the part is full; an
    // early end counts as a failure.
    const auto readExactly = [&](unsigned char* into, qint64 size) {
        for (qint64 done = 0; done < size;) {
            const zip_int64_t n = zip_fread(raw, into + done, static_cast<zip_uint64_t>(size - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    };
    unsigned char salt[16], verifier[kVerifierSize];
    if (!readExactly(salt, saltSize) || !readExactly(verifier, kVerifierSize)) {
        error = QStringLiteral("položku nelze přečíst");
        return false;
    }
    // For 256 bits, bytes 0 to 31 are the AES key, 32 to 63 the HMAC key, and 64 and 65 the
    // verifier.
    unsigned char keys[2 * 32 + kVerifierSize];
    const int derived = 2 * keySize + kVerifierSize;
    if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()), salt, saltSize, kRounds, derived, keys) != 1) {
        error = QStringLiteral("klíč nelze odvodit");
        return false;
    }
    if (CRYPTO_memcmp(keys + 2 * keySize, verifier, kVerifierSize) != 0) {
        wrongPassword = true;
        error = QStringLiteral("chybné heslo");
        OPENSSL_cleanse(keys, sizeof keys);
        return false;
    }
    unsigned char* macKey = keys + keySize;
    unsigned char code[EVP_MAX_MD_SIZE];
    size_t codeSize = 0;
    const Mac mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    const MacContext hmac(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    bool ok = hmac && EVP_MAC_init(hmac.get(), macKey, size_t(keySize), params) == 1;
    // The MAC context holds its own copy of the key after EVP_MAC_init(), so the derived keys can
    // be wiped before the data is read.
    OPENSSL_cleanse(keys, sizeof keys);
    qint64 left = qint64(st.comp_size) - saltSize - kVerifierSize - kCodeSize;
    // The extra byte keeps the buffer from being empty when the entry holds no data.
    QByteArray buffer(int(std::min(left, kChunk)) + 1, Qt::Uninitialized);
    while (ok && left > 0) {
        const qint64 want = std::min<qint64>(left, buffer.size());
        ok = readExactly(reinterpret_cast<unsigned char*>(buffer.data()), want) &&
             EVP_MAC_update(hmac.get(), reinterpret_cast<const unsigned char*>(buffer.constData()), size_t(want)) == 1;
        left -= want;
    }
    unsigned char stored[kCodeSize];
    // Reading the data to its exact length leaves the handle at the stored code. SHA-1 gives 20
    // bytes, of which the first 10 are compared.
    ok = ok && readExactly(stored, kCodeSize) && EVP_MAC_final(hmac.get(), code, &codeSize, sizeof code) == 1 && codeSize >= kCodeSize;
    if (!ok) {
        error = QStringLiteral("položku nelze přečíst");
        return false;
    }
    if (CRYPTO_memcmp(code, stored, kCodeSize) != 0) {
        // The 2-byte verifier lets one wrong password in 65536 through to here, where
        // it looks exactly like changed data: neither can be told from the other.
        error = QStringLiteral("kód autentizace nesouhlasí: data byla změněna (nebo heslo nesouhlasí)");
        return false;
    }
    return true;
}

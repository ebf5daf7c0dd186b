// MemoryStore: an off-site store held in memory, for the copy policy's tests.
#pragma once

#include "offsite/OffsiteStore.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A folder as a map of name to bytes. It gives the digests of the Features() it is made
// with and no others (a listing asked for another kind fails, as a storage that lacks
// it may), keeps the contract of OffsiteStore (nothing more once stopped or stalled in a
// step), and fails the calls a test asks it to fail.
//
//     MemoryStore store(OffsiteStore::kHashSha1);
//     store.files["shop_250101030000.zip"] = "bytes of an earlier copy";
//     store.FailNext(MemoryStore::Call::Upload, "shop_250102030000.zip", MemoryStore::How::Stall);
//     OffsiteCopy offsite(settings, store);
class MemoryStore : public OffsiteStore {
public:
    enum class Call { List, ListOne, Upload, Delete, Download };
    // How a call that is made to fail fails: with an error, leaving half the bytes of an
    // upload there (a broken upload), as a storage that stopped answering (Stalled()), or
    // cut short by a stop request (Stopped()).
    enum class How { Fail, Broken, Stall, Stop };

    explicit MemoryStore(int features = kHashMd5 | kHashSha1) : m_features(features) {}

    // What stands in the folder.
    QMap<QString, QByteArray> files;
    // Each upload of a name here stores these bytes instead, as when another
    // installation writes that name at the same moment.
    QMap<QString, QByteArray> writtenByOthers;
    // The calls made, one line each: "list", "listone NAME md5|sha1|-", "upload NAME",
    // "delete NAME", "download NAME".
    QStringList asked;
    // Returned by CheckBeforeTheDump().
    QString problem;

    // The next call of `call` (for `name`, or for any name when it is empty) fails `how`.
    void FailNext(Call call, const QString& name = {}, How how = How::Fail);

    int Features() const override { return m_features; }
    QString Location() const override { return QStringLiteral("mem:zalohy"); }
    QString PathOf(const QString& name) const override { return Location() + QLatin1Char('/') + name; }
    QString CheckBeforeTheDump() override { return problem; }
    void StartStep(std::chrono::seconds limit) override;
    bool List(QMap<QString, qint64>& sizes, QString& why) override;
    bool ListOne(const QString& name, int hashes, qint64 bytes, RemoteFile& file, QString& why) override;
    bool Upload(const QString& localPath, const QString& name, qint64 bytes, bool& touched, QString& why) override;
    bool Delete(const QString& name, QString& why) override;
    bool Download(const QString& name, const QString& localPath, QString& why) override;
    bool Stopped() const override { return m_stopped; }
    bool Stalled() const override { return m_stalled; }

    // The step's limit as StartStep() last set it.
    std::chrono::seconds StepLimit() const { return m_limit; }

private:
    struct Failure {
        Call call;
        QString name;
        How how;
    };
    // False with `why` set when this call fails: the store stopped or stalled before, or
    // a failure was asked for it (`how` then says which).
    bool Fails(Call call, const QString& name, QString& why, How* how = nullptr);

    int m_features;
    QList<Failure> m_failures;
    bool m_stopped = false;
    bool m_stalled = false;
    std::chrono::seconds m_limit{0};
};

// OffsiteStore: what the off-site copy needs of a place away from the machine that keeps
// its archives. RcloneStore is the one kind today (OffsiteStores picks it).
#pragma once

#include <QMap>
#include <QString>

#include <chrono>
#include <functional>

// How far the upload of one archive is, as the store reports it now and then.
struct CopyProgress {
    QString archive;          // its file name
    qint64 sentBytes = 0;
    qint64 totalBytes = 0;
    qint64 bytesPerSecond = 0;
    bool finished = false;    // the upload ended (well or not): the line may go
};

// What a store lists under one name.
struct RemoteFile {
    bool found = false;       // false: nothing there
    qint64 size = -1;
    QString kind;             // the digest it gave, "md5" or "sha1"; empty when it gave none
    QString hash;             // lower-case hexadecimal
};

// One folder of a storage, as the copy policy (OffsiteCopy) uses it: every name is a
// file name in that folder. A call that fails sets `why`, one line for a person that
// says what failed; none of them asks the user anything. Once Stopped() (a stop
// request) or Stalled() (the storage stopped answering) is true, every later call of the
// step fails at once: the policy then tells what it left undone instead of waiting again.
//
//     store.StartStep(std::chrono::hours(6));
//     bool touched = false;
//     if (!store.Upload(path, name, size, touched, why)) ...   // touched: a piece may stand there
//     RemoteFile there;
//     if (store.ListOne(name, store.Features(), size, there, why) && there.found) ...
class OffsiteStore {
public:
    // The digests a listing of one file may carry.
    enum Feature { kHashMd5 = 1, kHashSha1 = 2 };

    virtual ~OffsiteStore() = default;

    virtual int Features() const = 0;
    // The folder as messages name it, and the file `name` in it.
    virtual QString Location() const = 0;
    virtual QString PathOf(const QString& name) const = 0;

    // Before the dump: what the store needs is there and safe to use (a program, its
    // configuration). Empty when all is well.
    virtual QString CheckBeforeTheDump() = 0;
    // A step begins (one run's copy and retention, or one download): every call from now
    // on ends within `limit` of this moment, and Stalled() is false again.
    virtual void StartStep(std::chrono::seconds limit) = 0;

    // The files of the folder with their sizes.
    virtual bool List(QMap<QString, qint64>& sizes, QString& why) = 0;
    // What stands under `name`, with the first digest of `hashes` (Feature bits, MD5
    // before SHA-1) that the store gives for it. `bytes`: its expected size, for a
    // storage that reads the whole file to compute a digest.
    virtual bool ListOne(const QString& name, int hashes, qint64 bytes, RemoteFile& file, QString& why) = 0;
    // Sends the file `localPath` (`bytes` long) as `name`, over whatever stands there.
    // `touched` is set once the upload began: a piece of it may stand there after a failure.
    virtual bool Upload(const QString& localPath, const QString& name, qint64 bytes, bool& touched, QString& why) = 0;
    virtual bool Delete(const QString& name, QString& why) = 0;
    // Fetches `name` into the new file `localPath` once the store has said that it is one
    // file there: the name of a folder, or of nothing, downloads nothing.
    virtual bool Download(const QString& name, const QString& localPath, QString& why) = 0;

    // A stop request (SIGTERM) cut a call short.
    virtual bool Stopped() const = 0;
    // A call of this step reached its own time limit: the storage stopped answering.
    virtual bool Stalled() const = 0;

    // When set, told how each upload goes (about twice a second, then once finished).
    std::function<void(const CopyProgress& progress)> OnProgress;
};

// TZipMaster19: the zip component: archive name, options, password, file list, add.
#pragma once

#include "archive/ParallelDeflate.h"
#include "archive/ZipWriter.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>

// Adds the files named in FSpecArgs to a new archive ZipFileName. A line of FSpecArgs
// is a path, optionally followed by "<" and a password for that entry alone ("<" with
// nothing after it: stored without encryption); other lines take Password when
// AddEncrypt is set. Entries get their bare file names and are deflated at
// AddCompLevel, except files whose suffix is in AddStoreSuffixes, which are stored.
// AddCompLevel runs from 1 (fastest) to 9 (smallest, the default); 0 stores every
// entry. CoderLevel() turns it into the deflate coder's own level.
//
// Failures never raise: Add() returns the error code, ErrCode/ErrMessage keep it, and
// OnError (installed by the application: a box, or a line on standard error) is told.
//
//     zp.SetZipFileName("/srv/backup/shop_261215084700.zip");
//     zp.SetAddOptions(TZipMaster19::AddEncrypt);
//     zp.SetPassword("q3x7kAbc123");
//     zp.SetFSpecArgs({work + "__1p.txt<", work + "shop.sql"});
//     if (zp.Add() != 0) ...
//
// A streamed entry (SetStreamArg) follows the files: its bytes come from a descriptor,
// the dump client's standard output, say, and are deflated and encrypted as they
// arrive; the archive is kept only when the stream's `accept` agrees at its end.
class TZipMaster19 : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ZipFileName READ ZipFileName WRITE SetZipFileName)
    Q_PROPERTY(AddOpts AddOptions READ AddOptions WRITE SetAddOptions)
    Q_PROPERTY(int AddCompLevel READ AddCompLevel WRITE SetAddCompLevel)
    Q_PROPERTY(QStringList AddStoreSuffixes READ AddStoreSuffixes WRITE SetAddStoreSuffixes)
    Q_PROPERTY(QStringList FSpecArgs READ FSpecArgs WRITE SetFSpecArgs)
    Q_PROPERTY(bool Unattended READ Unattended WRITE SetUnattended)

public:
    enum AddOpt { AddEncrypt = 0x1, AddDirNames = 0x2, AddRecurseDirs = 0x4, AddMove = 0x8 };
    Q_DECLARE_FLAGS(AddOpts, AddOpt)
    Q_FLAG(AddOpts)

    // One file to add, as a caller that builds its list itself hands it over: the path
    // is taken as it is ("<" is just a character), and `ownPassword` replaces the
    // "path<password" form (an empty own password: stored without encryption).
    struct FileSpec {
        QString path;
        bool ownPassword = false;
        QString password;
    };

    explicit TZipMaster19(QObject* owner = nullptr);

    const QString& ZipFileName() const { return m_zipFileName; }
    void SetZipFileName(const QString& name) { m_zipFileName = name; }
    AddOpts AddOptions() const { return m_addOptions; }
    void SetAddOptions(AddOpts options) { m_addOptions = options; }
    int AddCompLevel() const { return m_level; }
    void SetAddCompLevel(int level) { m_level = level; }
    const QStringList& AddStoreSuffixes() const { return m_storeSuffixes; }
    void SetAddStoreSuffixes(const QStringList& suffixes) { m_storeSuffixes = suffixes; }
    const QStringList& FSpecArgs() const { return m_fspecArgs; }
    QStringList& FSpecArgs() { return m_fspecArgs; }
    void SetFSpecArgs(const QStringList& lines) { m_fspecArgs = lines; }
    bool Unattended() const { return m_unattended; }
    void SetUnattended(bool unattended) { m_unattended = unattended; }
    // Which deflate coder and how many worker threads (0: one per core) the parallel
    // engine uses for deflated entries; in-house tuning, not a published setting.
    ParallelDeflate::Coder AddCoder() const { return m_coder; }
    void SetAddCoder(ParallelDeflate::Coder coder) { m_coder = coder; }
    int AddThreads() const { return m_threads; }
    void SetAddThreads(int threads) { m_threads = threads; }
    // The cipher of entries with a password (traditional by default); in-house.
    ZipEncryption AddEncryption() const { return m_encryption; }
    void SetAddEncryption(ZipEncryption encryption) { m_encryption = encryption; }
    // The streamed entry, added after the FSpecArgs files and encrypted like them
    // (ZipEntry in ZipWriter.h says how it flows). `fd` is read to its end, not closed.
    struct StreamArg {
        QString entryName;
        int fd = -1;
        StreamAccept accept;
        QDateTime mtime; // invalid: when Add() starts
        // Told the bytes read and the deflated bytes written so far, as they grow.
        std::function<void(uint64_t inputBytes, uint64_t outputBytes)> progress;
        int abortFd = -1; // once readable, the stream fails at once
    };
    void SetStreamArg(const StreamArg& stream) { m_stream = stream; }
    void ClearStreamArg() { m_stream = {}; }
    // Never a readable property: it is a secret.
    void SetPassword(const QString& password) { m_password = password; }

    // When set, an archive name that is already taken is no failure: the archive gets
    // the first free name of this rule (ZipWriter::ClashName), and ZipFileName becomes
    // that name. Unset (the default), a taken name fails the write.
    const ZipWriter::ClashName& NextNameOnClash() const { return m_nextNameOnClash; }
    void SetNextNameOnClash(const ZipWriter::ClashName& rule) { m_nextNameOnClash = rule; }

    // The level of `coder` that AddCompLevel `level` deflates at: 0 for 0 (stored); a
    // level outside 0 to 9 counts as the nearest of them.
    static int CoderLevel(ParallelDeflate::Coder coder, int level);

    // Adds the files of FSpecArgs. Returns 0 on success, otherwise ErrCode.
    int Add();
    // Adds `files` (FSpecArgs is not used).
    int Add(const QList<FileSpec>& files);
    int ErrCode() const { return m_errCode; }
    const QString& ErrMessage() const { return m_errMessage; }

    std::function<void(const QString& message)> OnError;
    // Called as the archive is written; waiting window events are processed after it.
    std::function<void(double fraction)> OnProgress;

private:
    int Fail(const QString& message);

    QString m_zipFileName;
    AddOpts m_addOptions = AddEncrypt;
    int m_level = 9;
    ParallelDeflate::Coder m_coder = ParallelDeflate::Coder::Libdeflate;
    int m_threads = 0;
    ZipEncryption m_encryption = ZipEncryption::Traditional;
    QStringList m_storeSuffixes;
    QStringList m_fspecArgs;
    StreamArg m_stream;
    bool m_unattended = false;
    ZipWriter::ClashName m_nextNameOnClash;
    QString m_password;
    int m_errCode = 0;
    QString m_errMessage;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TZipMaster19::AddOpts)

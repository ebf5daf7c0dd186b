// DeflateSource: a libzip source that hands libzip data already deflated by ParallelDeflate.
#pragma once

#include "archive/ParallelDeflate.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <functional>
#include <memory>

struct zip;
struct zip_source;

// A `zip_source_function` whose stat reports the deflate method, so libzip copies the
// bytes as they are (no second compression) and still puts its traditional PKWARE
// encryption on top when the entry has a password.
//
//     DeflateSource::Config config;
//     config.makeEngine = [fd] { return std::make_unique<ParallelDeflate>(fd, ParallelDeflate::Options{}); };
//     config.mtime = std::time(nullptr);
//     zip_source* source = DeflateSource::Create(archive, std::move(config), &error);
//
// What libzip 1.7.3 asks of it (checked with the library): a stat before the source is
// opened, one after opening and one after it is closed; the data's CRC and sizes are
// known only at the end, so they appear in the last stat alone, and libzip then writes
// them into a data descriptor and back into the local header. The mtime must be the
// same in every stat: the encryption header, made when the data starts, carries a check
// byte taken from it, and readers compare that byte with the entry's time. Hence the
// mtime is fixed when the source is made. An empty input is the empty final block 03 00.
class DeflateSource {
public:
    struct Config {
        // Makes the engine when libzip opens the source (the engine is not started yet).
        std::function<std::unique_ptr<ParallelDeflate>()> makeEngine;
        time_t mtime = 0;
        // Asked once the input has ended and before libzip sees the end of the data,
        // with the input's last bytes, size and CRC: false (with `error`) fails the
        // archive write.
        StreamAccept accept;
        // Called on the writing thread after each read and while waiting for data,
        // with the input bytes taken and the deflated bytes handed on so far.
        std::function<void(uint64_t inputBytes, uint64_t outputBytes)> progress;
    };

    // The source, owned by libzip from now on (it frees it with the archive). `error`
    // must outlive the archive write: it receives the reason when the source fails
    // while libzip reads it (libzip's own text would only say "Internal error").
    static zip_source* Create(zip* archive, Config config, QString* error);
};

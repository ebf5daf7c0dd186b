// DeflateSource: the zip_source_function commands over a ParallelDeflate engine.
#include "archive/DeflateSource.h"

#include <zip.h>

namespace {

// Shared by all callback commands and owned by the source: made in Create, deleted by
// ZIP_SOURCE_FREE. The CRC and sizes are copied here because the engine is gone by the time the
// last stat asks for them.
struct State {
    DeflateSource::Config config;
    QString* error = nullptr;
    zip_error_t zipError{};
    std::unique_ptr<ParallelDeflate> engine;
    bool opened = false;
    bool accepted = false;
    bool complete = false; // the whole stream went to libzip
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;

    // Keeps the first reason, so a later failure can't hide the cause. libzip sees just -1 and
    // fetches the code kept in `zipError` through ZIP_SOURCE_ERROR.
    zip_int64_t Failed(const QString& reason)
    {
        if (error && error->isEmpty())
            *error = reason;
        zip_error_set(&zipError, ZIP_ER_READ, 0);
        return -1;
    }
};

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* state = static_cast<State*>(userdata);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);

    case ZIP_SOURCE_OPEN:
        // `opened` stays set after a close, so a second open fails instead of starting an engine
        // on input already used up.
        if (state->opened) // a stream can be read once only
            return state->Failed(QStringLiteral("Data položky nelze číst podruhé."));
        state->opened = true;
        state->engine = state->config.makeEngine();
        if (state->config.progress) {
            // The engine calls OnWait from inside its own Read, so the plain pointer is valid
            // whenever the callback runs.
            ParallelDeflate* engine = state->engine.get();
            state->engine->OnWait = [state, engine] { state->config.progress(engine->InputSize(), engine->OutputSize()); };
        }
        state->engine->Start();
        return 0;

    case ZIP_SOURCE_READ: {
        if (!state->engine)
            return state->Failed(QStringLiteral("Data položky nejsou otevřena."));
        const int64_t n = state->engine->Read(static_cast<char*>(data), static_cast<int64_t>(length));
        if (n < 0)
            return state->Failed(state->engine->Error());
        if (state->config.progress)
            state->config.progress(state->engine->InputSize(), state->engine->OutputSize());
        // The engine can finish in the very call that returns its last bytes. With 10000 bytes
        // left and reads of 8192, the second read gives 1808 and asks `accept` before handing them
        // over; a refusal holds them back. The third gives 0 and doesn't ask again, as `accepted`
        // is set.
        if (state->engine->Finished() && !state->accepted) {
            // The caller decides before libzip learns that the data has ended.
            QString reason;
            const StreamEnd end{state->engine->Tail(), state->engine->InputSize(), state->engine->Crc(),
                                state->engine->Blocks()};
            if (state->config.accept && !state->config.accept(end, reason))
                return state->Failed(reason);
            state->accepted = true;
        }
        return n;
    }

    case ZIP_SOURCE_CLOSE:
        // A close also comes after a failed or abandoned read; `complete` then stays false and no
        // sizes are reported. The values must be copied before the reset below destroys the
        // engine.
        if (state->engine && state->engine->Finished() && state->accepted) {
            state->complete = true;
            state->crc = state->engine->Crc();
            state->size = state->engine->InputSize();
            state->compressedSize = state->engine->OutputSize();
        }
        state->engine.reset(); // stops and joins its threads
        return 0;

    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t))
            return state->Failed(QStringLiteral("Chybný dotaz knihovny zip."));
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // libzip goes by the `valid` bits, so the sizes and CRC count as unknown until the stream
        // is complete.
        st->valid = ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
        st->comp_method = ZIP_CM_DEFLATE;
        st->mtime = state->config.mtime;
        if (state->complete) {
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
            st->size = state->size;
            st->comp_size = state->compressedSize;
            st->crc = state->crc;
        }
        // A successful stat returns the number of bytes filled in, not 0.
        return sizeof(zip_stat_t);
    }

    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&state->zipError, data, length);

    case ZIP_SOURCE_FREE:
        zip_error_fini(&state->zipError);
        // Also destroys an engine that is still open, which stops and joins its threads; `state`
        // must not be touched after this.
        delete state;
        return 0;

    default:
        // Commands outside the bitmap above end here, without touching the caller's `error`.
        zip_error_set(&state->zipError, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_source* DeflateSource::Create(zip* archive, Config config, QString* error)
{
    auto* state = new State;
    state->config = std::move(config);
    state->error = error;
    // Done before the source is made, since libzip may call Callback from then on.
    zip_error_init(&state->zipError);
    zip_source_t* source = zip_source_function(archive, Callback, state);
    // Without a source there will be no ZIP_SOURCE_FREE, so the state is released here and the
    // caller gets null.
    if (!source) {
        zip_error_fini(&state->zipError);
        delete state;
    }
    return source;
}

// QueryClock: steady_clock milliseconds, or the source a test installed.
#include "query/QueryClock.h"

#include <chrono>

namespace {
// Hands out the installed tick source's value when there is one, otherwise steady_clock cut to 32
// bits.
std::function<quint32()>& Source()
{
    static std::function<quint32()> source;
    return source;
}
} // namespace

quint32 QueryTickCount()
{
    if (Source())
        return Source()();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits; from tick 4294967290 to tick 10 the unsigned difference is
    // 16.
    return static_cast<quint32>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetQueryTickSource(std::function<quint32()> source)
{
    Source() = std::move(source);
}

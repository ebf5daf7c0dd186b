// QueryClock: the millisecond tick counter that times queries, with a seam for tests.
#pragma once

#include <QtGlobal>
#include <functional>

// Milliseconds of a monotonic clock as a wrapping 32-bit value; durations are
// differences of two ticks, so they stay right across the wrap.
quint32 QueryTickCount();

// Replaces the clock (a test steps it by hand); an empty function restores the real one.
void SetQueryTickSource(std::function<quint32()> source);

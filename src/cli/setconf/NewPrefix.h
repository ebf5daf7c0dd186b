// NewPrefix: dumpero-setconf --new-prefix.
#pragma once

// Stores a new archive password prefix drawn from the system's random source and shows
// it once on standard output. Returns the exit code: 0 stored, 1 not (why on standard
// error).
int NewPrefix();

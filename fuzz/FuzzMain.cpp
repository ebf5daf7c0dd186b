// The libFuzzer entry of one target, chosen at build time by DUMPERO_FUZZ_ENTRY.
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* what)
{
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return DUMPERO_FUZZ_ENTRY(data, size);
}

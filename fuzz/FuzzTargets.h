// The fuzz targets' entry functions: one per parser of outside input, shared by the
// libFuzzer executables and by the replay of their corpus in the test suite.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Reports a broken invariant. The fuzzing build aborts, so libFuzzer keeps the input;
// the replay in the test suite turns it into a test failure.
[[noreturn]] void FuzzFail(const char* what);

inline void FuzzCheck(bool ok, const char* what)
{
    if (!ok)
        FuzzFail(what);
}

// A private folder for the files a target writes, ending in "/"; on a memory file
// system where there is one, so fsync costs nothing.
QString FuzzScratch();

int FuzzDataFile(const uint8_t* data, size_t size);    // set.dat reader and writer
int FuzzIniFile(const uint8_t* data, size_t size);     // INI reader and writer
int FuzzKeyStore(const uint8_t* data, size_t size);    // key-store reader and writer
int FuzzVariantText(const uint8_t* data, size_t size); // Variant's text and date conversions
int FuzzFormat(const uint8_t* data, size_t size);      // Format and the comma-text parser

struct FuzzTarget {
    const char* name; // also the folder of its corpus and crash inputs
    int (*entry)(const uint8_t* data, size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"datafile", FuzzDataFile}, {"inifile", FuzzIniFile}, {"keystore", FuzzKeyStore},
    {"variant", FuzzVariantText}, {"format", FuzzFormat},
};

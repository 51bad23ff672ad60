#pragma once
// A property a fuzz harness checks beyond crashes: a failure prints what broke and aborts, which
// libFuzzer reports as a crash and keeps the input as an artifact.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                                  \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__);            \
            abort();                                                                                 \
        }                                                                                            \
    } while (0)

// check.h - the fuzz targets' assertion: a broken promise is a crash, which
// libFuzzer keeps as a crash input and the replay test reports.
#pragma once

#include <cstdio>
#include <cstdlib>

#define CHECK(cond)                                                                             \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);       \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

// Included first by the headers of the C++ classes, which need C++20: below it they stop at one
// error saying so, and QVO_CXX20 (0) keeps the rest of each header out. The C interface
// (qvo_api.h) needs neither.
#pragma once

#if defined(__cplusplus) && __cplusplus >= 202002L
#define QVO_CXX20 1
#else
#define QVO_CXX20 0
#error "the tarvosdk C++ classes need C++20: compile with -std=c++20 (pkg-config module tarvosdk-cxx)"
#endif

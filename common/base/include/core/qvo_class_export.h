// Marks a class whose members, vtable and typeinfo the shared library exports to C++ programs.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QVO_CLASS_EXPORT __attribute__((visibility("default")))
#else
#define QVO_CLASS_EXPORT
#endif

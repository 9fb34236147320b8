// Enumerations of block and delta-block records; the encoded forms store them as bytes.
#pragma once

#include <cstdint>

enum QvfsBackendType : int32_t {
  QvfsBackendType_LOCAL = 0,
  QvfsBackendType_CLOUD = 1,
};

enum QvfsDataType : int32_t {
  QvfsDataType_NORMAL = 0,
  QvfsDataType_ZERO = 1,
};

enum QvfsDeltaOp : int32_t {
  QvfsDeltaOp_NormalBlock = 0,
};

// Name tables ending in a null entry; the single-name forms give "" outside the table.
const char* const* EnumNamesQvfsBackendType();
const char* EnumNameQvfsBackendType(int32_t value);
const char* const* EnumNamesQvfsDataType();
const char* EnumNameQvfsDataType(int32_t value);
const char* const* EnumNamesQvfsDeltaOp();
const char* EnumNameQvfsDeltaOp(int32_t value);

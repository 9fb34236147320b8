// The kind number of a Java type. Each primitive type has three consecutive numbers: its boxed
// class, the primitive, the primitive array.
#pragma once

#include <cstdint>

enum BuiltinType : int32_t {
  BT_NONE = 0,
  BT_VOID = 1,
  BT_CLASS = 2,
  BT_OBJECT = 3,
  BT_WILDCARD = 4,
  BT_BOOLEAN = 5,
  BT_BOOLEAN_PRIM = 6,
  BT_BOOLEAN_ARRAY = 7,
  BT_BYTE = 8,
  BT_BYTE_PRIM = 9,
  BT_BYTE_ARRAY = 10,
  BT_CHAR = 11,
  BT_CHAR_PRIM = 12,
  BT_CHAR_ARRAY = 13,
  BT_SHORT = 14,
  BT_SHORT_PRIM = 15,
  BT_SHORT_ARRAY = 16,
  BT_INT = 17,
  BT_INT_PRIM = 18,
  BT_INT_ARRAY = 19,
  BT_LONG = 20,
  BT_LONG_PRIM = 21,
  BT_LONG_ARRAY = 22,
  BT_FLOAT = 23,
  BT_FLOAT_PRIM = 24,
  BT_FLOAT_ARRAY = 25,
  BT_DOUBLE = 26,
  BT_DOUBLE_PRIM = 27,
  BT_DOUBLE_ARRAY = 28,
  BT_BYTE_BUFFER = 29,
  BT_STRING = 30,
  BT_ITERATOR = 31,
  BT_LIST = 32,
  BT_MAP = 33,
  BT_SET = 34,
  BT_ARRAY_LIST = 35,
  BT_HASH_MAP = 36,
  BT_HASH_SET = 37,
  BT_LAST = 38,
};

// The names of the kinds 0 to 38, in number order.
extern const char* const __builtinTypeNames__[BT_LAST + 1];

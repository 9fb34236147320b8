// Field declarations for options records: each macro declares one private member with its
// default and its public accessors. Boolean fields are read with is<Name>, every other field with
// get<Name>; a field declared with a _RO macro has no setter and keeps its default. Shared fields
// are returned as copies of the pointer. Used inside a class body; leaves the access public.
#pragma once

#include <utility>

#define QVO_OPTION_FIELD(Type, Name, member, init)      \
 public:                                                \
  Type get##Name() const { return member; }             \
  void set##Name(Type value) { member = std::move(value); } \
                                                        \
 private:                                               \
  Type member = init;                                   \
                                                        \
 public:

#define QVO_OPTION_FIELD_RO(Type, Name, member, init) \
 public:                                              \
  Type get##Name() const { return member; }           \
                                                      \
 private:                                             \
  Type member = init;                                 \
                                                      \
 public:

#define QVO_OPTION_FLAG(Name, member, init)    \
 public:                                       \
  bool is##Name() const { return member; }     \
  void set##Name(bool value) { member = value; } \
                                               \
 private:                                      \
  bool member = init;                          \
                                               \
 public:

#define QVO_OPTION_FLAG_RO(Name, member, init) \
 public:                                       \
  bool is##Name() const { return member; }     \
                                               \
 private:                                      \
  bool member = init;                          \
                                               \
 public:

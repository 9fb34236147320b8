// The class model's naming part: a Java class known by its dotted name, built in or not.
#pragma once

#include <memory>
#include <string>

#include "javajni/jni_str_util.h"

class JavaClass : public std::enable_shared_from_this<JavaClass> {
 public:
  JavaClass() = default;
  explicit JavaClass(const char* name) { setClassName(name); }
  virtual ~JavaClass() = default;

  // The name as stored: dotted ("java.lang.String"); null when none.
  const JniSharedStr& getClassName() const { return _className; }
  // The part after the last '.', the whole name when it has none.
  JniSharedStr getSimpleName() const;
  const char* className2Print() const { return JniStrUtil::toPrint(_className); }
  // Stores a copy of the text with every '/' turned into '.'.
  void setClassName(const char* name);
  void setBuiltin(bool builtin) { _builtin = builtin; }
  bool isBuiltin() const { return _builtin; }

  // The same shared string when it is null or holds no '/'; otherwise a dotted copy.
  static JniSharedStr normalizeClassName(const JniSharedStr& name);

 private:
  JniSharedStr _className;
  bool _builtin = false;
};

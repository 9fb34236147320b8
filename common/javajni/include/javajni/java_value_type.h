// The one shared descriptor of a Java type: its kind, its class (class kinds only) and an opaque
// pointer the application attaches. The type registry keeps one descriptor per name.
#pragma once

#include <atomic>
#include <memory>

#include "javajni/builtin_type.h"
#include "javajni/jni_str_util.h"

class JavaClass;

class JavaValueType : public std::enable_shared_from_this<JavaValueType> {
 public:
  explicit JavaValueType(BuiltinType kind) : _builtinType(kind) {}
  JavaValueType(BuiltinType kind, std::shared_ptr<JavaClass> javaClass)
      : _builtinType(kind), _javaClass(std::move(javaClass)) {}
  explicit JavaValueType(std::shared_ptr<JavaClass> javaClass) : JavaValueType(BT_CLASS, std::move(javaClass)) {}

  static std::shared_ptr<JavaValueType> create(BuiltinType kind) { return std::make_shared<JavaValueType>(kind); }
  static std::shared_ptr<JavaValueType> create(BuiltinType kind, std::shared_ptr<JavaClass> javaClass) {
    return std::make_shared<JavaValueType>(kind, std::move(javaClass));
  }
  static std::shared_ptr<JavaValueType> create(std::shared_ptr<JavaClass> javaClass) {
    return std::make_shared<JavaValueType>(std::move(javaClass));
  }

  BuiltinType getBuiltinType() const { return _builtinType; }
  const std::shared_ptr<JavaClass>& getJavaClass() const { return _javaClass; }

  bool isPrim() const { return _builtinType >= BT_BOOLEAN_PRIM && _builtinType <= BT_DOUBLE_PRIM && (_builtinType - BT_BOOLEAN_PRIM) % 3 == 0; }
  bool isPrimBoxClass() const { return _builtinType >= BT_BOOLEAN && _builtinType <= BT_DOUBLE && (_builtinType - BT_BOOLEAN) % 3 == 0; }
  bool isPrimArrayClass() const {
    return _builtinType >= BT_BOOLEAN_ARRAY && _builtinType <= BT_DOUBLE_ARRAY && (_builtinType - BT_BOOLEAN_ARRAY) % 3 == 0;
  }
  bool isExtraClass() const {
    return _builtinType == BT_OBJECT || _builtinType == BT_WILDCARD ||
           (_builtinType >= BT_BYTE_BUFFER && _builtinType <= BT_HASH_SET);
  }
  bool isBuiltinClass() const { return isPrimBoxClass() || isExtraClass() || isPrimArrayClass(); }
  bool isClass() const { return _builtinType == BT_CLASS || isBuiltinClass(); }
  bool isVoid() const { return _builtinType == BT_VOID; }
  bool isNone() const { return _builtinType == BT_NONE; }

  // Class kinds: the class's (dotted) name; otherwise the source name ("int", "void", "").
  JniSharedStr getTypeName() const;
  // Class kinds: the class's name; otherwise the JNI descriptor letter ("I", "V", "").
  JniSharedStr getClassName() const;

  void* getAppType() const { return _appType.load(); }
  // Set at most once to a non-null pointer; later calls change nothing. True when it was set.
  bool setAppType(void* appType);

 private:
  const BuiltinType _builtinType;
  const std::shared_ptr<JavaClass> _javaClass;
  std::atomic<void*> _appType{nullptr};
};

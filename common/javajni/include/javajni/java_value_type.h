// The one shared descriptor of a Java type: its kind, its class (class kinds only) and an opaque
// pointer the application attaches. The type registry keeps one descriptor per name.
#pragma once

#include <jni.h>

#include <atomic>
#include <memory>
#include <vector>

#include "javajni/builtin_type.h"
#include "javajni/jni_str_util.h"

class JavaClass;
class JavaValueType;
class JavaObject;
class JavaValue;
struct JavaFieldInfo;
struct JavaMethodInfo;
struct VectorValue;
union PrimValue;

using JavaValueTypeVec = std::vector<std::shared_ptr<JavaValueType>>;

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
  bool isInterface() const;
  // The class is a parameterised class (any kind) / and the kind is BT_CLASS.
  bool isParamedClass() const;
  bool isGenericClass() const;
  // The unbounded wildcard or a bounded one.
  bool isWildCardClass() const;
  // The class is an array class (primitive or object elements).
  bool isArrayClass() const;

  template <typename T>
  std::shared_ptr<T> getJavaClassAs() const {
    return std::dynamic_pointer_cast<T>(_javaClass);
  }

  // Class kinds: the class's (dotted) name; otherwise the source name ("int", "void", "").
  JniSharedStr getTypeName() const;
  // Class kinds: the class's name; otherwise the JNI descriptor letter ("I", "V", "").
  JniSharedStr getClassName() const;

  // "{typeName = ..., typeDesc = ..., appType = ..., type = BT_..., address = ...}".
  JniSharedStr toString() const;

  void* getAppType() const { return _appType.load(); }
  // Set at most once to a non-null pointer: null is ignored, a different second pointer is
  // refused with a warning. True when the pointer is the one now set.
  bool setAppType(void* appType);

  // Values of this type: holding the wrapper; holding a new local-policy wrapper of the
  // reference (class kinds); standing for a more specific value; a primitive or the void value;
  // a new Java string; a new Java array from a native run (array classes).
  std::shared_ptr<JavaValue> wrap(std::shared_ptr<JavaObject> object);
  std::shared_ptr<JavaValue> wrapJavaObject(jobject object);
  std::shared_ptr<JavaValue> wrapRealValue(std::shared_ptr<JavaValue> real);
  std::shared_ptr<JavaValue> wrapPrim(const PrimValue& prim);
  // A boxed class type: a new value holding the Java box of the primitive.
  std::shared_ptr<JavaValue> wrapPrimBox(PrimValue& prim);
  std::shared_ptr<JavaValue> wrapStr(const JniSharedStr& text);
  std::shared_ptr<JavaValue> wrapVector(VectorValue& values);
  // The value as this class type when its object is an instance of the class (sharing the
  // wrapper); array types take any array object without a test.
  std::shared_ptr<JavaValue> cast(const std::shared_ptr<JavaValue>& value);
  // A java.lang.Object value as a value of its object's run-time type.
  std::shared_ptr<JavaValue> unwrap(const std::shared_ptr<JavaValue>& value);

  // Derived types, registered on first request so that later requests get the same descriptor:
  // the array type of a primitive (the built-in array type) or of a class already registered
  // by its array name; the wildcard bounded by this class; this generic class with arguments;
  // the generic class of a parameterised one.
  std::shared_ptr<JavaValueType> getArrayType();
  // The element type of an object-array type; empty for any other type.
  std::shared_ptr<JavaValueType> getArrayElementType() const;
  std::shared_ptr<JavaValueType> wildCardBound(bool upper);
  std::shared_ptr<JavaValueType> getClassOfType(const std::shared_ptr<JavaValueTypeVec>& args);
  std::shared_ptr<JavaValueType> getClassGenericType() const;

  bool isAssignableFrom(const std::shared_ptr<JavaValueType>& other) const;
  bool isAssignableFrom(const std::shared_ptr<JavaValue>& value) const;

  // Static fields and methods through the class; a constructor makes a new instance.
  std::shared_ptr<JavaValue> getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field);
  std::shared_ptr<JavaValue> setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field, jvalue& value);
  std::shared_ptr<JavaValue> invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                    const jvalue* args = nullptr);

 private:
  const BuiltinType _builtinType;
  const std::shared_ptr<JavaClass> _javaClass;
  std::atomic<void*> _appType{nullptr};
};

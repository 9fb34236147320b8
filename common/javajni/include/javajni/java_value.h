// A value crossing the boundary between native code and Java: a primitive, a Java object wrapper,
// or a real value of a more specific type that this value stands for.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

#include "javajni/java_member_info.h"
#include "javajni/jni_str_util.h"

class JavaClass;
class JavaObject;
class JavaValueType;

union PrimValue {
  jboolean z;
  jbyte b;
  jchar c;
  jshort s;
  jint i;
  jlong j;
  jfloat f;
  jdouble d;
};

// A run of elements for the array operations: kind says what data points to (a container the
// caller owns; never freed through the record).
struct VectorValue {
  enum Kind : uint32_t {
    kValues = 1,   // std::vector<std::shared_ptr<JavaValue>>, an empty entry a null element
    kBooleans = 2, // std::vector<uint8_t>
    kChars8 = 3,   // std::vector<char> (bytes)
    kBytes = 4,    // std::string (bytes)
    kShorts = 5,   // std::vector<int16_t>
    kChars = 6,    // std::vector<uint16_t>
    kInts = 7,     // std::vector<int32_t>
    kLongs = 8,    // std::vector<int64_t>
    kFloats = 9,   // std::vector<float>
    kDoubles = 10, // std::vector<double>
  };
  uint32_t kind = 0;
  void* data = nullptr;
};

// Values are shared but never hand out pointers to themselves: a result costs one allocation and
// no reference counting of its own beyond the shared pointer.
class JavaValue {
 public:
  explicit JavaValue(std::shared_ptr<JavaValueType> type);
  JavaValue(std::shared_ptr<JavaValueType> type, const PrimValue& prim);
  JavaValue(std::shared_ptr<JavaValueType> type, std::shared_ptr<JavaObject> object);
  JavaValue(std::shared_ptr<JavaValueType> type, std::shared_ptr<JavaValue> realValue);

  const std::shared_ptr<JavaValueType>& getType() const { return _type; }
  void setType(std::shared_ptr<JavaValueType> type) { _type = std::move(type); }
  void setJavaObject(std::shared_ptr<JavaObject> object) { _javaObject = std::move(object); }
  std::shared_ptr<JavaObject> getJavaObject() const;
  const std::shared_ptr<JavaValue>& getRealValue() const { return _realValue; }
  const PrimValue& getPrimValue() const { return _primValue; }
  PrimValue& primValue() { return _primValue; }
  bool isJavaObject() const;
  bool isNull() const;
  bool isPrim() const;
  // The type is an array class (primitive or object elements) / a primitive array class.
  bool isArray() const;
  bool isPrimArray() const;

  // The value as a JNI argument: the primitive member of its kind, or the held reference.
  void getJniValue(jvalue& out) const;
  void getJniValue4primitive(jvalue& out) const;
  JniSharedStr toString() const;
  JniSharedStr toString4primitive() const;
  // The one value of the void type of the global registry; null without a global state.
  static std::shared_ptr<JavaValue> voidValue();

  std::shared_ptr<JavaValue> getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field);
  std::shared_ptr<JavaValue> setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field, jvalue& value);
  std::shared_ptr<JavaValue> invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                    const jvalue* args = nullptr);
  // The implementation of classType's class, whatever the object's run-time class; only the
  // value's own object is called.
  std::shared_ptr<JavaValue> invokeNonvirtual(JNIEnv* env, const std::shared_ptr<JavaValueType>& classType,
                                              const std::shared_ptr<JavaMethodInfo>& method,
                                              const jvalue* args = nullptr);

  // Array access through the value's own wrapper (when it is an array wrapper), on the calling
  // thread's environment; false with a warning otherwise.
  bool getArrayLength(int& length);
  bool setArrayElement(int index, JavaValue& element);
  bool getArrayElement(int index, JavaValue& element);
  bool getArrayRegion(int start, VectorValue& values);
  // Primitive arrays only.
  bool setArrayRegion(int start, VectorValue& values);

 private:
  PrimValue _primValue{};
  std::shared_ptr<JavaValueType> _type;
  std::shared_ptr<JavaObject> _javaObject;
  std::shared_ptr<JavaValue> _realValue;
};

// Static fields and methods of a class, and instance fields and methods of an object, through
// JNI; the JNI function is chosen by the member's type. Empty on failure, nothing left pending.
class JavaClassHelper {
 public:
  static std::shared_ptr<JavaValue> getField(JNIEnv* env, JavaClass* cls, const std::shared_ptr<JavaFieldInfo>& field);
  static std::shared_ptr<JavaValue> setField(JNIEnv* env, JavaClass* cls, const std::shared_ptr<JavaFieldInfo>& field,
                                             jvalue& value);
  static std::shared_ptr<JavaValue> invoke(JNIEnv* env, JavaClass* cls, const std::shared_ptr<JavaMethodInfo>& method,
                                           const jvalue* args = nullptr);
};

class JavaObjectHelper {
 public:
  static std::shared_ptr<JavaValue> getField(JNIEnv* env, JavaObject* object,
                                             const std::shared_ptr<JavaFieldInfo>& field);
  static std::shared_ptr<JavaValue> setField(JNIEnv* env, JavaObject* object,
                                             const std::shared_ptr<JavaFieldInfo>& field, jvalue& value);
  static std::shared_ptr<JavaValue> invoke(JNIEnv* env, JavaObject* object,
                                           const std::shared_ptr<JavaMethodInfo>& method, const jvalue* args = nullptr);
  // The method as implemented by classType's class (CallNonvirtual...MethodA).
  static std::shared_ptr<JavaValue> invokeNonvirtual(JNIEnv* env, JavaObject* object,
                                                     const std::shared_ptr<JavaValueType>& classType,
                                                     const std::shared_ptr<JavaMethodInfo>& method,
                                                     const jvalue* args = nullptr);
};

// The value type of a member's type name, imported from the global registry and kept in the
// record; null when none.
const std::shared_ptr<JavaValueType>& javaTypeOf(JavaTypeInfo& info);

// The eight primitive array wrappers and their classes. One pattern serves all of them; a traits
// record names the element type, the native run, the JNI calls and the texts of each member.
#pragma once

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "javajni/java_array.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_value.h"

#define QVO_PRIM_ARRAY_TRAITS(Traits, Native, Run, Member, Kind, Name, BT, Jni)                                   \
  struct Traits {                                                                                                \
    using T = Native;                                                                                            \
    using Container = Run;                                                                                       \
    static constexpr uint32_t kKind = VectorValue::Kind;                                                         \
    static constexpr BuiltinType kType = BT;                                                                     \
    static constexpr const char* kName = Name;                                                                   \
    static constexpr const char* kNewText = "Error occurred during New" #Jni "Array()";                          \
    static constexpr const char* kSetText = "Error occurred during Set" #Jni "ArrayRegion()";                    \
    static constexpr const char* kGetText = "Error occurred during Get" #Jni "ArrayRegion()";                    \
    static T& member(PrimValue& v) { return reinterpret_cast<T&>(v.Member); }                                    \
    static jarray create(JNIEnv* env, jsize n) { return env->New##Jni##Array(n); }                               \
    static void set(JNIEnv* env, jarray a, jsize start, jsize n, const T* from) {                                \
      env->Set##Jni##ArrayRegion(static_cast<Jni##ArrayRef>(a), start, n, reinterpret_cast<const Jni##Elem*>(from)); \
    }                                                                                                            \
    static void get(JNIEnv* env, jarray a, jsize start, jsize n, T* into) {                                      \
      env->Get##Jni##ArrayRegion(static_cast<Jni##ArrayRef>(a), start, n, reinterpret_cast<Jni##Elem*>(into));   \
    }                                                                                                            \
  }

// JNI's own names for each element and array reference type, keyed by the JNI function infix.
using BooleanArrayRef = jbooleanArray;
using ByteArrayRef = jbyteArray;
using CharArrayRef = jcharArray;
using ShortArrayRef = jshortArray;
using IntArrayRef = jintArray;
using LongArrayRef = jlongArray;
using FloatArrayRef = jfloatArray;
using DoubleArrayRef = jdoubleArray;
using BooleanElem = jboolean;
using ByteElem = jbyte;
using CharElem = jchar;
using ShortElem = jshort;
using IntElem = jint;
using LongElem = jlong;
using FloatElem = jfloat;
using DoubleElem = jdouble;

QVO_PRIM_ARRAY_TRAITS(JniBooleanArrayTraits, uint8_t, std::vector<uint8_t>, z, kBooleans, "[Z", BT_BOOLEAN_ARRAY, Boolean);
QVO_PRIM_ARRAY_TRAITS(JniByteArrayTraits, char, std::string, b, kBytes, "[B", BT_BYTE_ARRAY, Byte);
QVO_PRIM_ARRAY_TRAITS(JniCharArrayTraits, uint16_t, std::vector<uint16_t>, c, kChars, "[C", BT_CHAR_ARRAY, Char);
QVO_PRIM_ARRAY_TRAITS(JniShortArrayTraits, int16_t, std::vector<int16_t>, s, kShorts, "[S", BT_SHORT_ARRAY, Short);
QVO_PRIM_ARRAY_TRAITS(JniIntArrayTraits, int32_t, std::vector<int32_t>, i, kInts, "[I", BT_INT_ARRAY, Int);
QVO_PRIM_ARRAY_TRAITS(JniLongArrayTraits, int64_t, std::vector<int64_t>, j, kLongs, "[J", BT_LONG_ARRAY, Long);
QVO_PRIM_ARRAY_TRAITS(JniFloatArrayTraits, float, std::vector<float>, f, kFloats, "[F", BT_FLOAT_ARRAY, Float);
QVO_PRIM_ARRAY_TRAITS(JniDoubleArrayTraits, double, std::vector<double>, d, kDoubles, "[D", BT_DOUBLE_ARRAY, Double);
#undef QVO_PRIM_ARRAY_TRAITS

template <class Traits>
class JavaPrimArrayClassOf;

// A primitive array held through JNI; every read and write goes to the Java array, one region call
// per run, one-element regions for single elements.
template <class Traits>
class JavaPrimArrayOf : public JavaPrimArray {
 public:
  using T = typename Traits::T;
  using Container = typename Traits::Container;

  // Its class is the array class of the registry; without it no array can be adopted.
  explicit JavaPrimArrayOf(JniRefPolicy& policy) : JavaPrimArray(policy) {
    setJavaClass(JavaPrimArrayClassOf<Traits>::theClass(nullptr));
  }

  // A local-policy wrapper that takes over the given local reference; null without the class.
  static std::shared_ptr<JavaPrimArrayOf> makeLocal(jobject array, JNIEnv* env) {
    auto wrapper = std::make_shared<JavaPrimArrayOf>(JniRefPolicy::LOCAL);
    return wrapper->initWith(env, array) ? wrapper : nullptr;
  }

  bool setArrayElement(int index, const T& value, JNIEnv* env) {
    env = checkAndGetJniEnv(env);
    if (env == nullptr || !checkIndex(index, env)) return false;
    Traits::set(env, array(), index, 1, &value);
    return !jniExceptionRaised(env, Traits::kSetText);
  }
  bool getArrayElement(int index, T& value, JNIEnv* env) {
    env = checkAndGetJniEnv(env);
    if (env == nullptr || !checkIndex(index, env)) return false;
    T read{};
    Traits::get(env, array(), index, 1, &read);
    if (jniExceptionRaised(env, Traits::kGetText)) return false;
    value = read;
    return true;
  }
  // Writes min(length - start, values.size()) elements from start; a negative start is refused.
  bool setArrayRegion(int start, const Container& values, JNIEnv* env) {
    env = checkAndGetJniEnv(env);
    if (env == nullptr || start < 0) return false;
    const int count = getAndEnsureVectorSize4SetRegion(start, values, env);
    if (count <= 0) return false;
    Traits::set(env, array(), start, count, values.data());
    return !jniExceptionRaised(env, Traits::kSetText);
  }
  // Reads from start to the end into values, sized to exactly that count first.
  bool getArrayRegion(int start, Container& values, JNIEnv* env) {
    env = checkAndGetJniEnv(env);
    if (env == nullptr || start < 0) return false;
    const int count = getAndEnsureVectorSize4GetRegion(start, values, env);
    if (count <= 0) return false;
    Traits::get(env, array(), start, count, values.data());
    return !jniExceptionRaised(env, Traits::kGetText);
  }

  // The value's primitive member of this element type; its type is not consulted.
  bool setArrayElement(int index, JavaValue& value, JNIEnv* env) override {
    return setArrayElement(index, Traits::member(value.primValue()), env);
  }
  bool getArrayElement(int index, JavaValue& value, JNIEnv* env) override {
    return getArrayElement(index, Traits::member(value.primValue()), env);
  }
  bool setArrayRegion(int start, VectorValue& values, JNIEnv* env) override {
    return values.kind == Traits::kKind && values.data != nullptr &&
           setArrayRegion(start, *static_cast<Container*>(values.data), env);
  }
  bool getArrayRegion(int start, VectorValue& values, JNIEnv* env) override {
    return values.kind == Traits::kKind && values.data != nullptr &&
           getArrayRegion(start, *static_cast<Container*>(values.data), env);
  }

  // "[1 2 3]"; booleans "[true, false]"; bytes "16 bytes" (nothing read). Null when the read
  // fails (an empty array among others).
  JniSharedStr toString() override;

 private:
  jarray array() const { return static_cast<jarray>(_javaValue); }
};

template <class Traits>
class JavaPrimArrayClassOf : public JavaPrimArrayClass<JavaPrimArrayClassOf<Traits>, Traits::kType> {
  using Base = JavaPrimArrayClass<JavaPrimArrayClassOf<Traits>, Traits::kType>;

 public:
  using Container = typename Traits::Container;
  JavaPrimArrayClassOf() : Base(Traits::kName) {}

  // A new Java array (a local reference the caller owns) holding the values; null on failure.
  template <class Run>
  static jarray toJava(const Run& values, JNIEnv* env) {
    env = checkAndGetJniEnv(env);
    if (env == nullptr) return nullptr;
    jarray array = Traits::create(env, static_cast<jsize>(values.size()));
    if (jniExceptionRaised(env, Traits::kNewText) || array == nullptr) return nullptr;
    Traits::set(env, array, 0, static_cast<jsize>(values.size()), reinterpret_cast<const typename Traits::T*>(values.data()));
    if (jniExceptionRaised(env, Traits::kSetText)) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
    return array;
  }

  std::shared_ptr<JavaObject> wrap(jobject array, JNIEnv* env) override {
    return JavaPrimArrayOf<Traits>::makeLocal(array, env);
  }
  template <class Run>
  std::shared_ptr<JavaObject> wrapRun(const Run& values, JNIEnv* env) {
    jarray array = toJava(values, env);
    return array != nullptr ? this->wrap(array, env) : nullptr;
  }
  std::shared_ptr<JavaObject> wrap(const Container& values, JNIEnv* env) { return wrapRun(values, env); }
  std::shared_ptr<JavaObject> wrap(VectorValue& values, JNIEnv* env) override;
  // An array wrapper (not a plain object wrapper) under the policy, so that values made from
  // references of this type reach their elements.
  std::shared_ptr<JavaObject> wrapWith(jobject array, JniRefPolicy& policy, JNIEnv* env) override {
    auto wrapper = std::make_shared<JavaPrimArrayOf<Traits>>(policy);
    wrapper->setJavaClass(this->template getJavaClass<JavaClass>());
    wrapper->setJavaValue(env, array);
    return wrapper;
  }
};

using JavaBooleanArray = JavaPrimArrayOf<JniBooleanArrayTraits>;
using JavaByteArray = JavaPrimArrayOf<JniByteArrayTraits>;
using JavaCharacterArray = JavaPrimArrayOf<JniCharArrayTraits>;
using JavaShortArray = JavaPrimArrayOf<JniShortArrayTraits>;
using JavaIntegerArray = JavaPrimArrayOf<JniIntArrayTraits>;
using JavaLongArray = JavaPrimArrayOf<JniLongArrayTraits>;
using JavaFloatArray = JavaPrimArrayOf<JniFloatArrayTraits>;
using JavaDoubleArray = JavaPrimArrayOf<JniDoubleArrayTraits>;

using JavaBooleanArrayClass = JavaPrimArrayClassOf<JniBooleanArrayTraits>;
using JavaByteArrayClass = JavaPrimArrayClassOf<JniByteArrayTraits>;
using JavaCharacterArrayClass = JavaPrimArrayClassOf<JniCharArrayTraits>;
using JavaShortArrayClass = JavaPrimArrayClassOf<JniShortArrayTraits>;
using JavaIntegerArrayClass = JavaPrimArrayClassOf<JniIntArrayTraits>;
using JavaLongArrayClass = JavaPrimArrayClassOf<JniLongArrayTraits>;
using JavaFloatArrayClass = JavaPrimArrayClassOf<JniFloatArrayTraits>;
using JavaDoubleArrayClass = JavaPrimArrayClassOf<JniDoubleArrayTraits>;

extern template class JavaPrimArrayOf<JniBooleanArrayTraits>;
extern template class JavaPrimArrayOf<JniByteArrayTraits>;
extern template class JavaPrimArrayOf<JniCharArrayTraits>;
extern template class JavaPrimArrayOf<JniShortArrayTraits>;
extern template class JavaPrimArrayOf<JniIntArrayTraits>;
extern template class JavaPrimArrayOf<JniLongArrayTraits>;
extern template class JavaPrimArrayOf<JniFloatArrayTraits>;
extern template class JavaPrimArrayOf<JniDoubleArrayTraits>;
extern template class JavaPrimArrayClassOf<JniBooleanArrayTraits>;
extern template class JavaPrimArrayClassOf<JniByteArrayTraits>;
extern template class JavaPrimArrayClassOf<JniCharArrayTraits>;
extern template class JavaPrimArrayClassOf<JniShortArrayTraits>;
extern template class JavaPrimArrayClassOf<JniIntArrayTraits>;
extern template class JavaPrimArrayClassOf<JniLongArrayTraits>;
extern template class JavaPrimArrayClassOf<JniFloatArrayTraits>;
extern template class JavaPrimArrayClassOf<JniDoubleArrayTraits>;

// The eight boxed primitive classes of java.lang and their wrappers: a class boxes a native
// primitive through the box class's static valueOf; a wrapper holds one box object.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

#include "javajni/java_builtin_class.h"
#include "javajni/java_object.h"
#include "javajni/java_value.h"

// Boxing a primitive into a Java object.
class JavaPrimBoxClass {
 public:
  virtual std::shared_ptr<JavaObject> wrap(PrimValue& value, JNIEnv* env) = 0;

 protected:
  ~JavaPrimBoxClass() = default;
};

#define QVO_PRIM_BOX_TRAITS(Traits, Native, Member, BT, JniName, Letter, Accessor) \
  struct Traits {                                                                    \
    using T = Native;                                                                \
    static constexpr BuiltinType kType = BT;                                         \
    static constexpr const char* kJavaClassName = JniName;                           \
    static constexpr const char* kLetter = Letter;                                   \
    static constexpr const char* kAccessor = Accessor;                               \
    static T read(const PrimValue& v) { return static_cast<T>(v.Member); }           \
  }

QVO_PRIM_BOX_TRAITS(JniBooleanBoxTraits, bool, z, BT_BOOLEAN, "java/lang/Boolean", "Z", "booleanValue");
QVO_PRIM_BOX_TRAITS(JniByteBoxTraits, int8_t, b, BT_BYTE, "java/lang/Byte", "B", "byteValue");
QVO_PRIM_BOX_TRAITS(JniCharBoxTraits, uint16_t, c, BT_CHAR, "java/lang/Character", "C", "charValue");
QVO_PRIM_BOX_TRAITS(JniShortBoxTraits, int16_t, s, BT_SHORT, "java/lang/Short", "S", "shortValue");
QVO_PRIM_BOX_TRAITS(JniIntBoxTraits, int32_t, i, BT_INT, "java/lang/Integer", "I", "intValue");
QVO_PRIM_BOX_TRAITS(JniLongBoxTraits, int64_t, j, BT_LONG, "java/lang/Long", "J", "longValue");
QVO_PRIM_BOX_TRAITS(JniFloatBoxTraits, float, f, BT_FLOAT, "java/lang/Float", "F", "floatValue");
QVO_PRIM_BOX_TRAITS(JniDoubleBoxTraits, double, d, BT_DOUBLE, "java/lang/Double", "D", "doubleValue");
#undef QVO_PRIM_BOX_TRAITS

template <class Traits>
class JavaPrimBoxClassOf;

// A wrapper of one Java box object.
template <class Traits>
class JavaPrimBoxOf : public JavaObject {
 public:
  // Its class is the box class of the registry; without it no object can be adopted.
  explicit JavaPrimBoxOf(JniRefPolicy& policy) : JavaObject(policy) {
    setJavaClass(JavaPrimBoxClassOf<Traits>::theClass(nullptr));
  }
  JavaPrimBoxOf(const std::shared_ptr<JavaClass>& javaClass, JniRefPolicy& policy) : JavaObject(javaClass, policy) {}

  // A wrapper that takes over the given local reference (the local policy keeps it; the global
  // policy keeps a new global one and deletes it); null without the class.
  static std::shared_ptr<JavaPrimBoxOf> make(jobject box, JniRefPolicy& policy, JNIEnv* env) {
    auto wrapper = std::make_shared<JavaPrimBoxOf>(policy);
    return wrapper->initWith(env, box) ? wrapper : nullptr;
  }
  static std::shared_ptr<JavaPrimBoxOf> makeLocal(jobject box, JNIEnv* env) { return make(box, JniRefPolicy::LOCAL, env); }
  static std::shared_ptr<JavaPrimBoxOf> makeGlobal(jobject box, JNIEnv* env) { return make(box, JniRefPolicy::GLOBAL, env); }
  // A wrapper holding the box of the value.
  static std::shared_ptr<JavaPrimBoxOf> makeLocal(JNIEnv* env, typename Traits::T value);
};

template <class Traits>
class JavaPrimBoxClassOf : public JavaPrimBoxClass,
                           public JavaBuiltinClass<JavaPrimBoxClassOf<Traits>, Traits::kType> {
 public:
  using T = typename Traits::T;
  JavaPrimBoxClassOf() { this->setClassName(Traits::kJavaClassName); }

  // The class, then the static valueOf and the instance accessor (a missing method stays null).
  bool init(JNIEnv* env) override;
  // A new local reference to the box of the value; null (nothing pending) when the call threw.
  jobject toJava(T value, JNIEnv* env);
  // The primitive of a box object; false (nothing pending) without an object or when it threw.
  bool toNative(jobject box, T& value, JNIEnv* env);
  std::shared_ptr<JavaObject> wrap(T value, JNIEnv* env) {
    jobject box = toJava(value, env);
    return box != nullptr ? wrap(box, env) : nullptr;
  }
  // The member of the union, on the calling thread's environment whatever is given.
  std::shared_ptr<JavaObject> wrap(PrimValue& value, JNIEnv*) override { return wrap(Traits::read(value), nullptr); }
  std::shared_ptr<JavaObject> wrap(jobject box, JNIEnv* env) override { return JavaPrimBoxOf<Traits>::makeLocal(box, env); }

  // The process's global references to the boxes of true and false, made once and kept for the
  // process's life (boolean only).
  static jobject trueValue(JNIEnv* env)
    requires(Traits::kType == BT_BOOLEAN);
  static jobject falseValue(JNIEnv* env)
    requires(Traits::kType == BT_BOOLEAN);

 private:
  jmethodID _valueOfMethod = nullptr;
  jmethodID _primValueMethod = nullptr;
};

using JavaBooleanClass = JavaPrimBoxClassOf<JniBooleanBoxTraits>;
using JavaByteClass = JavaPrimBoxClassOf<JniByteBoxTraits>;
using JavaCharacterClass = JavaPrimBoxClassOf<JniCharBoxTraits>;
using JavaShortClass = JavaPrimBoxClassOf<JniShortBoxTraits>;
using JavaIntegerClass = JavaPrimBoxClassOf<JniIntBoxTraits>;
using JavaLongClass = JavaPrimBoxClassOf<JniLongBoxTraits>;
using JavaFloatClass = JavaPrimBoxClassOf<JniFloatBoxTraits>;
using JavaDoubleClass = JavaPrimBoxClassOf<JniDoubleBoxTraits>;

using JavaBoolean = JavaPrimBoxOf<JniBooleanBoxTraits>;
using JavaByte = JavaPrimBoxOf<JniByteBoxTraits>;
using JavaCharacter = JavaPrimBoxOf<JniCharBoxTraits>;
using JavaShort = JavaPrimBoxOf<JniShortBoxTraits>;
using JavaInteger = JavaPrimBoxOf<JniIntBoxTraits>;
using JavaLong = JavaPrimBoxOf<JniLongBoxTraits>;
using JavaFloat = JavaPrimBoxOf<JniFloatBoxTraits>;
using JavaDouble = JavaPrimBoxOf<JniDoubleBoxTraits>;

extern template class JavaPrimBoxClassOf<JniBooleanBoxTraits>;
extern template class JavaPrimBoxClassOf<JniByteBoxTraits>;
extern template class JavaPrimBoxClassOf<JniCharBoxTraits>;
extern template class JavaPrimBoxClassOf<JniShortBoxTraits>;
extern template class JavaPrimBoxClassOf<JniIntBoxTraits>;
extern template class JavaPrimBoxClassOf<JniLongBoxTraits>;
extern template class JavaPrimBoxClassOf<JniFloatBoxTraits>;
extern template class JavaPrimBoxClassOf<JniDoubleBoxTraits>;
extern template class JavaPrimBoxOf<JniBooleanBoxTraits>;
extern template class JavaPrimBoxOf<JniByteBoxTraits>;
extern template class JavaPrimBoxOf<JniCharBoxTraits>;
extern template class JavaPrimBoxOf<JniShortBoxTraits>;
extern template class JavaPrimBoxOf<JniIntBoxTraits>;
extern template class JavaPrimBoxOf<JniLongBoxTraits>;
extern template class JavaPrimBoxOf<JniFloatBoxTraits>;
extern template class JavaPrimBoxOf<JniDoubleBoxTraits>;

#include "javajni/java_prim_box.h"

#include <mutex>
#include <type_traits>

#include "javajni/jni_state.h"

namespace {

// Call arguments as C's variadic promotion passes them.
template <class T>
auto promoted(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return static_cast<jint>(value ? JNI_TRUE : JNI_FALSE);
  } else if constexpr (std::is_same_v<T, float>) {
    return static_cast<jdouble>(value);
  } else if constexpr (sizeof(T) < sizeof(jint)) {
    return static_cast<jint>(value);
  } else {
    return value;
  }
}

template <class T>
T callAccessor(JNIEnv* env, jobject box, jmethodID method) {
  if constexpr (std::is_same_v<T, bool>) {
    return env->CallBooleanMethod(box, method) == JNI_TRUE;
  } else if constexpr (std::is_same_v<T, int8_t>) {
    return env->CallByteMethod(box, method);
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return env->CallCharMethod(box, method);
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return env->CallShortMethod(box, method);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return env->CallIntMethod(box, method);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return env->CallLongMethod(box, method);
  } else if constexpr (std::is_same_v<T, float>) {
    return env->CallFloatMethod(box, method);
  } else {
    return env->CallDoubleMethod(box, method);
  }
}

}  // namespace

template <class Traits>
bool JavaPrimBoxClassOf<Traits>::init(JNIEnv* env) {
  if (!JavaClass::init(env)) return false;
  const auto& info = this->getClassInfo();
  _valueOfMethod = info->getStaticMethod(env, "valueOf", Traits::kJavaClassName, Traits::kLetter, nullptr);
  _primValueMethod = info->getMethod(env, Traits::kAccessor, Traits::kLetter, nullptr);
  return true;
}

template <class Traits>
jobject JavaPrimBoxClassOf<Traits>::toJava(T value, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (env == nullptr || _valueOfMethod == nullptr || this->getClass() == nullptr) return nullptr;
  jobject box = env->CallStaticObjectMethod(this->getClass(), _valueOfMethod, promoted(value));
  if (jniExceptionRaised(env, "Error occurred during toJava()")) return nullptr;
  return box;
}

template <class Traits>
bool JavaPrimBoxClassOf<Traits>::toNative(jobject box, T& value, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (env == nullptr || box == nullptr || _primValueMethod == nullptr) return false;
  T read = callAccessor<T>(env, box, _primValueMethod);
  if (jniExceptionRaised(env, "Error occurred during toNative()")) return false;
  value = read;
  return true;
}

namespace {

// The process's box of a boolean, made once under a lock; a failed attempt is retried later.
jobject cachedBoolean(JNIEnv* env, bool value) {
  static std::mutex filling;
  static jobject values[2] = {nullptr, nullptr};
  std::lock_guard<std::mutex> lock(filling);
  jobject& slot = values[value ? 1 : 0];
  if (slot != nullptr) return slot;
  auto cls = JavaBooleanClass::theClass(env);
  if (!cls) return nullptr;
  auto wrapper = JavaBoolean::makeGlobal(cls->toJava(value, env), env);
  if (wrapper) slot = wrapper->leakJavaValue();
  return slot;
}

}  // namespace

template <class Traits>
jobject JavaPrimBoxClassOf<Traits>::trueValue(JNIEnv* env)
  requires(Traits::kType == BT_BOOLEAN)
{
  return cachedBoolean(env, true);
}

template <class Traits>
jobject JavaPrimBoxClassOf<Traits>::falseValue(JNIEnv* env)
  requires(Traits::kType == BT_BOOLEAN)
{
  return cachedBoolean(env, false);
}

template <class Traits>
std::shared_ptr<JavaPrimBoxOf<Traits>> JavaPrimBoxOf<Traits>::makeLocal(JNIEnv* env, typename Traits::T value) {
  auto cls = JavaPrimBoxClassOf<Traits>::theClass(env);
  return cls ? makeLocal(cls->toJava(value, env), env) : nullptr;
}

template class JavaPrimBoxClassOf<JniBooleanBoxTraits>;
template class JavaPrimBoxClassOf<JniByteBoxTraits>;
template class JavaPrimBoxClassOf<JniCharBoxTraits>;
template class JavaPrimBoxClassOf<JniShortBoxTraits>;
template class JavaPrimBoxClassOf<JniIntBoxTraits>;
template class JavaPrimBoxClassOf<JniLongBoxTraits>;
template class JavaPrimBoxClassOf<JniFloatBoxTraits>;
template class JavaPrimBoxClassOf<JniDoubleBoxTraits>;
template class JavaPrimBoxOf<JniBooleanBoxTraits>;
template class JavaPrimBoxOf<JniByteBoxTraits>;
template class JavaPrimBoxOf<JniCharBoxTraits>;
template class JavaPrimBoxOf<JniShortBoxTraits>;
template class JavaPrimBoxOf<JniIntBoxTraits>;
template class JavaPrimBoxOf<JniLongBoxTraits>;
template class JavaPrimBoxOf<JniFloatBoxTraits>;
template class JavaPrimBoxOf<JniDoubleBoxTraits>;

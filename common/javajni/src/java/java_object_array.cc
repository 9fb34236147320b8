#include "javajni/java_object_array.h"

#include "core/vev2_glog.h"
#include "javajni/java_byte_buffer.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value_type.h"
#include "javajni/jni_state.h"

JavaObjectArrayClass::JavaObjectArrayClass(std::shared_ptr<JavaClass> elementClass)
    : _elementClass(std::move(elementClass)) {
  auto registry = getTypeRegistry();
  if (registry && _elementClass) _elementType = registry->checkType(_elementClass);
}

bool JavaObjectArrayClass::initWith(const JniSharedStr& name, JNIEnv*) {
  setClassName(name);
  return true;
}

bool JavaObjectArrayClass::isAssignableFrom(const std::shared_ptr<JavaClass>& other) {
  auto array = std::dynamic_pointer_cast<JavaObjectArrayClass>(other);
  return array && _elementClass && _elementClass->isAssignableFrom(array->_elementClass);
}

jobjectArray JavaObjectArrayClass::toJava(const JavaValueVec& values, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  jclass elementRef = _elementClass ? _elementClass->getClass() : nullptr;
  if (elementRef == nullptr || env == nullptr) {
    LOG(WARNING) << "Invalid element class found when making the array";
    return nullptr;
  }
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(values.size()), elementRef, nullptr);
  if (jniExceptionRaised(env, "Error occurred during NewObjectArray()") || array == nullptr) return nullptr;
  if (!JavaObjectArray::setArrayElements(array, 0, static_cast<int>(values.size()), values, env)) {
    LOG(WARNING) << "Failed to init the newly created array with elements";
    env->DeleteLocalRef(array);
    return nullptr;
  }
  return array;
}

std::shared_ptr<JavaObject> JavaObjectArrayClass::wrap(VectorValue& values, JNIEnv* env) {
  if (values.kind != VectorValue::kValues || values.data == nullptr) {
    LOG(WARNING) << "Invalid vector values found when wrapping array";
    return nullptr;
  }
  jobjectArray array = toJava(*static_cast<const JavaValueVec*>(values.data), env);
  if (array == nullptr) {
    LOG(WARNING) << "Java Object array wrapping failed";
    return nullptr;
  }
  return wrap(array, env);
}

std::shared_ptr<JavaObject> JavaObjectArrayClass::wrap(jobject array, JNIEnv* env) {
  return JavaObjectArray::makeLocal(env, shared_from_this(), array);
}

std::shared_ptr<JavaObject> JavaObjectArrayClass::wrapWith(jobject array, JniRefPolicy& policy, JNIEnv* env) {
  auto wrapper = std::make_shared<JavaObjectArray>(shared_from_this(), policy);
  wrapper->setJavaValue(env, array);
  return wrapper;
}

std::shared_ptr<JavaObject> JavaObjectArrayClass::wrapElement(jobject element, JNIEnv* env) {
  std::shared_ptr<JavaObject> wrapper = _elementClass ? _elementClass->wrap(element, env) : nullptr;
  if (wrapper == nullptr || !wrapper->borrowsJavaValue() || element == nullptr) return wrapper;
  // The element is a local reference made for this read. A wrapper that only borrows it (the
  // generic class's, a byte buffer's) would leave it behind, one per element and call, on a
  // native thread that never returns to Java: the element goes to a wrapper that owns it.
  wrapper->leakJavaValue();
  if (std::dynamic_pointer_cast<JavaByteBuffer>(wrapper) != nullptr) {
    return JavaByteBuffer::make(JniRefPolicy::LOCAL, element, env);
  }
  return _elementClass->wrapWith(element, JniRefPolicy::LOCAL, env);
}

std::shared_ptr<JavaObjectArray> JavaObjectArray::makeLocal(JNIEnv* env, const std::shared_ptr<JavaClass>& arrayClass,
                                                            jobject array) {
  auto wrapper = std::make_shared<JavaObjectArray>(arrayClass, JniRefPolicy::LOCAL);
  return wrapper->initWith(env, array) ? wrapper : nullptr;
}

bool JavaObjectArray::setArrayElements(jobjectArray array, int start, int count, const JavaValueVec& values,
                                       JNIEnv* env) {
  for (int i = 0; i < count; ++i) {
    const auto& value = values[static_cast<size_t>(i)];
    auto object = value ? value->getJavaObject() : nullptr;
    env->SetObjectArrayElement(array, start + i, object ? object->getJavaValue() : nullptr);
    if (jniExceptionRaised(env, "Error occurred during SetObjectArrayElement()")) return false;
  }
  return true;
}

bool JavaObjectArray::setArrayElement(int index, jobject element, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (env == nullptr || !checkIndex(index, env)) return false;
  env->SetObjectArrayElement(static_cast<jobjectArray>(_javaValue), index, element);
  return !jniExceptionRaised(env, "Error occurred during SetObjectArrayElement()");
}

bool JavaObjectArray::setArrayElement(int index, JavaValue& value, JNIEnv* env) {
  auto object = value.getJavaObject();
  return object && setArrayElement(index, object->getJavaValue(), env);
}

std::shared_ptr<JavaObject> JavaObjectArray::getArrayElement(int index, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  auto cls = getArrayClass();
  if (env == nullptr || !cls || !checkIndex(index, env)) return nullptr;
  jobject element = env->GetObjectArrayElement(static_cast<jobjectArray>(_javaValue), index);
  if (jniExceptionRaised(env, "Error occurred during GetObjectArrayElement()")) return nullptr;
  return cls->wrapElement(element, env);
}

bool JavaObjectArray::getArrayElement(int index, JavaValue& value, JNIEnv* env) {
  auto object = getArrayElement(index, env);
  if (!object) return false;
  value.setJavaObject(std::move(object));
  return true;
}

bool JavaObjectArray::setArrayRegion(int start, VectorValue& values, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (values.kind != VectorValue::kValues || values.data == nullptr) {
    LOG(WARNING) << "Invalid vector values found when setting array region";
    return false;
  }
  if (env == nullptr || start < 0) return false;
  const auto& run = *static_cast<const JavaValueVec*>(values.data);
  const int count = getAndEnsureVectorSize4SetRegion(start, run, env);
  if (count <= 0) return false;
  return setArrayElements(static_cast<jobjectArray>(_javaValue), start, count, run, env);
}

bool JavaObjectArray::getArrayRegion(int start, VectorValue& values, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (values.kind != VectorValue::kValues || values.data == nullptr) {
    LOG(WARNING) << "Invalid vector values found when setting array region";
    return false;
  }
  auto cls = getArrayClass();
  if (env == nullptr || !cls || start < 0) return false;
  auto& run = *static_cast<JavaValueVec*>(values.data);
  const int length = getLength(env);
  const int count = length - start;
  if (length <= 0 || count < 1) return false;
  if (run.size() < static_cast<size_t>(count)) run.resize(static_cast<size_t>(count));
  const auto& elementType = cls->getElementType();
  for (int i = 0; i < count; ++i) {
    jobject element = env->GetObjectArrayElement(static_cast<jobjectArray>(_javaValue), start + i);
    if (jniExceptionRaised(env, "Error occurred during GetObjectArrayElement()")) return false;
    auto& entry = run[static_cast<size_t>(i)];
    entry = element != nullptr ? std::make_shared<JavaValue>(elementType, cls->wrapElement(element, env)) : nullptr;
  }
  return true;
}

// Classes the library knows by kind number. Each derived class fixes its Java class name; the
// template finds (creating, initialising and registering on first use) the registered value type
// and the class itself in the global state's registry.
#pragma once

#include <jni.h>

#include <memory>
#include <mutex>

#include "core/vev2_glog.h"
#include "javajni/builtin_type.h"
#include "javajni/java_class.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value_type.h"
#include "javajni/jni_state.h"

template <class T, BuiltinType N>
class JavaBuiltinClass : public JavaClass {
 public:
  using JavaClass::JavaClass;

  // The registered value type of kind N, or empty (no global state, or the class is not found).
  static std::shared_ptr<JavaValueType> theType(JNIEnv* env) {
    auto registry = getTypeRegistry();
    if (!registry) return nullptr;
    if (auto type = registry->getBuiltinType(N)) return type;
    static std::mutex creating;
    std::lock_guard<std::mutex> lock(creating);
    if (auto type = registry->getBuiltinType(N)) return type;
    auto cls = std::make_shared<T>();
    cls->setBuiltin(true);
    if (!cls->init(env)) return nullptr;
    registry->addBuiltinClass(N, cls);
    return registry->getBuiltinType(N);
  }

  static std::shared_ptr<T> theClass(JNIEnv* env) {
    auto type = theType(env);
    auto cls = type ? std::dynamic_pointer_cast<T>(type->getJavaClass()) : nullptr;
    if (!cls) LOG(WARNING) << "Getting Java class failed for builtin type:" << __builtinTypeNames__[N];
    return cls;
  }
};

class JavaObjectClass : public JavaBuiltinClass<JavaObjectClass, BT_OBJECT> {
 public:
  JavaObjectClass() : JavaBuiltinClass("java/lang/Object") {}
  // The object's Object.toString() text; null for a null object or when the call threw.
  JniSharedStr toString(jobject object, JNIEnv* env);
  // One of the root class's method names ("clone" ... "wait"), whatever the parameters.
  static bool isObjectMethod(const std::string& name);

 private:
  std::once_flag _once;
  jmethodID _toString = nullptr;
};

class JavaStringClass : public JavaBuiltinClass<JavaStringClass, BT_STRING> {
 public:
  JavaStringClass() : JavaBuiltinClass("java/lang/String") {}
  // A string wrapper holding the reference under the local policy.
  std::shared_ptr<JavaObject> wrap(jobject object, JNIEnv* env) override;
};

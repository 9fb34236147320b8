// Classes the library knows by kind number. Each derived class fixes its Java class name; the
// template finds (creating, initialising and registering on first use) the registered value type
// and the class itself in the global state's registry.
#pragma once

#include <jni.h>

#include <memory>
#include <mutex>

#include "core/vev2_glog.h"
#include "javajni/builtin_type.h"
#include "javajni/java_array.h"
#include "javajni/java_class.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value_type.h"
#include "javajni/jni_state.h"

// The look-up of a built-in class of kind N over the class base Base (JavaClass, or
// JavaArrayClass for the primitive arrays).
template <class T, BuiltinType N, class Base>
class JavaBuiltinTemplate : public Base {
 public:
  using Base::Base;

  // The registered value type of kind N, or empty (no global state, or the class is not found:
  // a later call tries again).
  static std::shared_ptr<JavaValueType> theType(JNIEnv* env) {
    auto registry = getTypeRegistry();
    if (!registry) return nullptr;
    if (auto type = registry->getBuiltinType(N)) return type;
    static std::mutex creating;
    std::lock_guard<std::mutex> lock(creating);
    if (auto type = registry->getBuiltinType(N)) return type;
    auto cls = std::make_shared<T>();
    cls->setBuiltin(true);
    if (!cls->init(checkAndGetJniEnv(env))) {
      LOG(WARNING) << "Initializing Java class failed " << cls->className2Print();
      return nullptr;
    }
    registry->addBuiltinClass(N, cls);
    // The slot, not the name map: a class imported earlier under the same name keeps its entry.
    return registry->getBuiltinType(N);
  }

  static std::shared_ptr<T> theClass(JNIEnv* env) {
    auto type = theType(env);
    auto cls = type ? std::dynamic_pointer_cast<T>(type->getJavaClass()) : nullptr;
    if (!cls) LOG(WARNING) << "Getting Java class failed for builtin type:" << __builtinTypeNames__[N];
    return cls;
  }
};

template <class T, BuiltinType N>
class JavaBuiltinClass : public JavaBuiltinTemplate<T, N, JavaClass> {
 public:
  using JavaBuiltinTemplate<T, N, JavaClass>::JavaBuiltinTemplate;
};

// The class of an array of a primitive type; the concrete classes build arrays from native runs.
template <class T, BuiltinType N>
class JavaPrimArrayClass : public JavaBuiltinTemplate<T, N, JavaArrayClass> {
 public:
  using JavaBuiltinTemplate<T, N, JavaArrayClass>::JavaBuiltinTemplate;
  using JavaArrayClass::wrap;
  std::shared_ptr<JavaObject> wrap(VectorValue&, JNIEnv*) override { return nullptr; }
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

// A wildcard with a bound: "? extends" (upper) or "? super" (lower) the bound class.
class JavaWildCardClassBounded : public JavaClass {
 public:
  JavaWildCardClassBounded(std::shared_ptr<JavaClass> bound, bool upper)
      : JavaClass("?"), _boundClass(std::move(bound)), _upper(upper) {}
  // Takes the name; false without a bound class. No Java look-up.
  bool initWith(const JniSharedStr& name, JNIEnv* env) override;
  // "? extends java.util.List", "? super java.util.List".
  JniSharedStr toString() override;
  const std::shared_ptr<JavaClass>& getBoundClass() const { return _boundClass; }
  bool isUpperBound() const { return _upper; }

 private:
  std::shared_ptr<JavaClass> _boundClass;
  bool _upper;
};

// The unbounded wildcard "?": no Java class behind it.
class JavaWildCardClass : public JavaBuiltinClass<JavaWildCardClass, BT_WILDCARD> {
 public:
  JavaWildCardClass() : JavaBuiltinClass("JXE?") {}
  bool init(JNIEnv*) override { return true; }
  JniSharedStr toString() override;
  // A new wildcard bounded by the class.
  std::shared_ptr<JavaClass> bound(const std::shared_ptr<JavaClass>& boundClass, bool upper);
};

// A generic class with actual type arguments.
class JavaParamedClass : public JavaClass {
 public:
  JavaParamedClass(std::shared_ptr<JavaClass> genericClass,
                   std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>> paramedTypes)
      : _paramedTypes(std::move(paramedTypes)), _genericClass(std::move(genericClass)) {}
  // Class information that binds the generic class's type variables to the arguments, over the
  // generic class's reference; the name is the registry name ("JX{...").
  bool initWith(const JniSharedStr& name, JNIEnv* env) override;
  // "java.util.Map<java.lang.String, java.util.List<java.lang.Integer>>".
  JniSharedStr toString() override;
  const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& getParamedTypes() const { return _paramedTypes; }
  const std::shared_ptr<JavaClass>& getGenericClass() const { return _genericClass; }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>> _paramedTypes;
  std::shared_ptr<JavaClass> _genericClass;
};

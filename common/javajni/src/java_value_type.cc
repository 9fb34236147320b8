#include "javajni/java_value_type.h"

#include <sstream>

#include "core/vev2_glog.h"
#include "javajni/java_array.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_object_array.h"
#include "javajni/java_prim_box.h"
#include "javajni/java_string.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_util.h"
#include "javajni/java_value.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_state.h"
#include "javajni/type_name_util.h"

namespace {

const char* kindName(BuiltinType kind) { return __builtinTypeNames__[kind]; }

// A new local reference to the object held by another wrapper: a second local-policy wrapper
// must not own (and later delete) the first one's reference.
jobject newLocalRef(const std::shared_ptr<JavaObject>& object) {
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  jobject ref = object->getJavaValue();
  return env != nullptr && ref != nullptr ? env->NewLocalRef(ref) : nullptr;
}

// The type registered under a derived type's name, with the verbose line that says so.
std::shared_ptr<JavaValueType> registeredDerived(const JavaTypeRegistry& registry, const JniSharedStr& name,
                                                 const char* found) {
  auto known = registry.checkType(name);
  if (known) VLOG(10) << found;
  return known;
}

// A new derived class initialised under its name and registered; empty with the warning when it
// cannot be initialised.
std::shared_ptr<JavaValueType> registerDerived(JavaTypeRegistry& registry, const std::shared_ptr<JavaClass>& cls,
                                               const JniSharedStr& name, const char* failure) {
  if (!cls || !cls->initWith(name, nullptr)) {
    LOG(WARNING) << failure;
    return nullptr;
  }
  return registry.addClass(cls);
}

}  // namespace

JniSharedStr JavaValueType::getTypeName() const {
  if (isClass()) return _javaClass ? _javaClass->getClassName() : nullptr;
  return std::make_shared<std::string>(TypeNameUtil::getTypeName4primitive(_builtinType));
}

JniSharedStr JavaValueType::getClassName() const {
  if (isClass()) return _javaClass ? _javaClass->getClassName() : nullptr;
  return std::make_shared<std::string>(TypeNameUtil::getJniType4primitive(_builtinType));
}

bool JavaValueType::isInterface() const { return _javaClass && _javaClass->isInterface(); }
bool JavaValueType::isParamedClass() const { return getJavaClassAs<JavaParamedClass>() != nullptr; }
bool JavaValueType::isGenericClass() const { return _builtinType == BT_CLASS && isParamedClass(); }
bool JavaValueType::isWildCardClass() const {
  return _javaClass && (_builtinType == BT_WILDCARD || getJavaClassAs<JavaWildCardClassBounded>() != nullptr);
}
bool JavaValueType::isArrayClass() const { return getJavaClassAs<JavaArrayClass>() != nullptr; }

JniSharedStr JavaValueType::toString() const {
  auto description = isClass() && _javaClass ? _javaClass->toString() : getTypeName();
  std::ostringstream out;
  out << "{typeName = " << JniStrUtil::toPrint(getTypeName()) << ", typeDesc = " << JniStrUtil::toPrint(description)
      << ", appType = " << getAppType() << ", type = " << kindName(_builtinType)
      << ", address = " << static_cast<const void*>(this) << "}";
  return std::make_shared<std::string>(out.str());
}

bool JavaValueType::setAppType(void* appType) {
  if (appType == nullptr) return false;
  void* expected = nullptr;
  if (_appType.compare_exchange_strong(expected, appType) || expected == appType) return true;
  LOG(WARNING) << "AppType was already set as different, giving up. _appType = " << expected
               << ", appType = " << appType;
  return false;
}

std::shared_ptr<JavaValue> JavaValueType::wrap(std::shared_ptr<JavaObject> object) {
  return std::make_shared<JavaValue>(shared_from_this(), std::move(object));
}

std::shared_ptr<JavaValue> JavaValueType::wrapJavaObject(jobject object) {
  if (!_javaClass) return nullptr;
  return wrap(_javaClass->wrapWith(object, JniRefPolicy::LOCAL, nullptr));
}

std::shared_ptr<JavaValue> JavaValueType::wrapRealValue(std::shared_ptr<JavaValue> real) {
  VLOG(10) << "Wraping real value for type:" << kindName(_builtinType) << " given realValueType = "
           << JniStrUtil::toPrint(real && real->getType() ? real->getType()->getTypeName() : nullptr);
  if (!real) return nullptr;
  return std::make_shared<JavaValue>(shared_from_this(), std::move(real));
}

std::shared_ptr<JavaValue> JavaValueType::wrapPrim(const PrimValue& prim) {
  VLOG(10) << "Wraping primitive value for type:" << kindName(_builtinType);
  if (isPrim()) return std::make_shared<JavaValue>(shared_from_this(), prim);
  if (isVoid()) return std::make_shared<JavaValue>(shared_from_this());
  return nullptr;
}

std::shared_ptr<JavaValue> JavaValueType::wrapPrimBox(PrimValue& prim) {
  auto boxing = isPrimBoxClass() ? std::dynamic_pointer_cast<JavaPrimBoxClass>(_javaClass) : nullptr;
  if (!boxing) {
    LOG(WARNING) << "Wrapping primitive box failed for type:" << kindName(_builtinType);
    return nullptr;
  }
  auto box = boxing->wrap(prim, nullptr);
  return box ? std::make_shared<JavaValue>(shared_from_this(), std::move(box)) : nullptr;
}

std::shared_ptr<JavaValue> JavaValueType::wrapStr(const JniSharedStr& text) {
  return wrap(JavaString::wrap(text, nullptr));
}

std::shared_ptr<JavaValue> JavaValueType::wrapVector(VectorValue& values) {
  if (auto arrayClass = getJavaClassAs<JavaArrayClass>()) {
    if (auto array = arrayClass->wrap(values, nullptr)) return wrap(array);
    LOG(WARNING) << "Wrapping vector for array failed for type:" << kindName(_builtinType);
  }
  LOG(WARNING) << "Java array wrapping failed for type:" << kindName(_builtinType);
  return nullptr;
}

std::shared_ptr<JavaValue> JavaValueType::cast(const std::shared_ptr<JavaValue>& value) {
  if (!value) return nullptr;
  auto object = value->getJavaObject();
  if (!isClass() || !object) return nullptr;
  if (isArrayClass()) return wrapJavaObject(newLocalRef(object));
  if (object->isInstanceOf(_javaClass, nullptr)) return wrap(object);
  return nullptr;
}

std::shared_ptr<JavaValue> JavaValueType::unwrap(const std::shared_ptr<JavaValue>& value) {
  if (!value) return nullptr;
  auto object = value->getJavaObject();
  if (_builtinType != BT_OBJECT || !_javaClass || !object) return nullptr;
  auto real = JavaUtil::getValueType(object->getJavaValue(), nullptr);
  if (!real) {
    LOG(WARNING) << "Getting the real value type failed when unwrap";
    return nullptr;
  }
  return real->wrapJavaObject(newLocalRef(object));
}

std::shared_ptr<JavaValueType> JavaValueType::getArrayType() {
  auto registry = getTypeRegistry();
  if (!registry) return nullptr;
  if (isPrim()) {
    VLOG(10) << "Getting prim array type for type:" << kindName(_builtinType);
    return registry->getBuiltinType(static_cast<BuiltinType>(_builtinType + 1));
  }
  if (!_javaClass) return nullptr;
  VLOG(10) << "Getting Java Object array type for type:" << kindName(_builtinType);
  auto name = TypeNameUtil::makeArrayClassName(_javaClass);
  if (!name) return nullptr;
  if (auto known = registeredDerived(*registry, name, "Got existing array type from the registry")) return known;
  return registerDerived(*registry, std::make_shared<JavaObjectArrayClass>(_javaClass), name,
                         "Initing Java Object array class failed");
}

std::shared_ptr<JavaValueType> JavaValueType::getArrayElementType() const {
  auto array = isClass() ? getJavaClassAs<JavaObjectArrayClass>() : nullptr;
  return array ? array->getElementType() : nullptr;
}

std::shared_ptr<JavaValueType> JavaValueType::wildCardBound(bool upper) {
  auto registry = getTypeRegistry();
  if (!registry || !_javaClass || _javaClass->isGeneric()) return nullptr;
  auto name = TypeNameUtil::makeWildCardBoundName(_javaClass, upper);
  if (!name) {
    LOG(WARNING) << "Making WildCard bound class name failed for type:" << kindName(_builtinType);
    return nullptr;
  }
  if (auto known = registeredDerived(*registry, name, "Got existing bound type from the registry")) return known;
  auto wildcard = JavaWildCardClass::theClass(nullptr);
  return registerDerived(*registry, wildcard ? wildcard->bound(_javaClass, upper) : nullptr, name,
                         "Failed to init Java WildCard bound class");
}

std::shared_ptr<JavaValueType> JavaValueType::getClassOfType(const std::shared_ptr<JavaValueTypeVec>& args) {
  auto registry = getTypeRegistry();
  if (!registry || !_javaClass) return nullptr;
  VLOG(10) << "Getting Java paramed class type for type:" << kindName(_builtinType);
  auto name = TypeNameUtil::makeInstancedClassName(_javaClass, args);
  if (!name) {
    LOG(WARNING) << "Making instanced class name failed for type:" << kindName(_builtinType);
    return nullptr;
  }
  if (auto known = registeredDerived(*registry, name, "Got existing instanced type from the registry")) return known;
  if (!_javaClass->canParameterize(args)) {
    LOG(WARNING) << "Invalid parameter types found to parameterize class";
    return nullptr;
  }
  return registerDerived(*registry, std::make_shared<JavaParamedClass>(_javaClass, args), name,
                         "Failed to init Java paramed class");
}

std::shared_ptr<JavaValueType> JavaValueType::getClassGenericType() const {
  auto paramed = isClass() ? getJavaClassAs<JavaParamedClass>() : nullptr;
  auto registry = paramed ? getTypeRegistry() : nullptr;
  return registry ? registry->checkType(paramed->getGenericClass()) : nullptr;
}

bool JavaValueType::isAssignableFrom(const std::shared_ptr<JavaValueType>& other) const {
  if (!isClass() || !other || !other->isClass() || !_javaClass) return false;
  return _javaClass->isAssignableFrom(other->getJavaClass());
}

bool JavaValueType::isAssignableFrom(const std::shared_ptr<JavaValue>& value) const {
  const bool result = isClass() && _javaClass && value && value->isJavaObject() && _javaClass->isAssignableFrom(value);
  VLOG(10) << "JavaValueType " << JniStrUtil::toPrint(getTypeName()) << " isAssignableFrom returning "
           << (result ? "true" : "false");
  return result;
}

std::shared_ptr<JavaValue> JavaValueType::getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field) {
  if (!_javaClass) {
    LOG(WARNING) << "Invalid getField call against non Java object value";
    return nullptr;
  }
  return _javaClass->getField(env, field);
}

std::shared_ptr<JavaValue> JavaValueType::setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field,
                                                   jvalue& value) {
  if (!_javaClass) {
    LOG(WARNING) << "Invalid setField call against non Java object value";
    return nullptr;
  }
  return _javaClass->setField(env, field, value);
}

std::shared_ptr<JavaValue> JavaValueType::invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                                 const jvalue* args) {
  if (!_javaClass) {
    LOG(WARNING) << "Invalid invoke call against non Java type";
    return nullptr;
  }
  if (method && method->isConstructor()) return wrap(_javaClass->newInstance(env, method, args));
  return _javaClass->invoke(env, method, args);
}

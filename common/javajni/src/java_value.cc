/*
 * Holds a Java value as a primitive, as a wrapped object or as another JavaValue nested inside,
 * and carries out field access and method calls through JNI. A call on a JavaValue goes to its
 * JavaObject, then to JavaObjectHelper, which gathers env and reference in a MemberTarget;
 * JavaClassHelper does the same for static members. fieldAccess and methodCall resolve the
 * member's type and check the target before accessMember picks the JNI function. Object results
 * come back through JavaUtil::buildReturnValue, which makes the new JavaValue. Failures along this
 * path are returned as null.
 */
#include "javajni/java_value.h"

#include <cstring>
#include <sstream>

#include "core/vev2_glog.h"
#include "javajni/java_array.h"
#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_util.h"
#include "javajni/java_value_type.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_state.h"

JavaValue::JavaValue(std::shared_ptr<JavaValueType> type) : _type(std::move(type)) {}

JavaValue::JavaValue(std::shared_ptr<JavaValueType> type, const PrimValue& prim)
    : _primValue(prim), _type(std::move(type)) {}

JavaValue::JavaValue(std::shared_ptr<JavaValueType> type, std::shared_ptr<JavaObject> object)
    : _type(std::move(type)), _javaObject(std::move(object)) {}

// Used by buildReturnValue for interface types: _type is the declared interface, while realValue
// carries the object under its runtime class.
JavaValue::JavaValue(std::shared_ptr<JavaValueType> type, std::shared_ptr<JavaValue> realValue)
    : _type(std::move(type)), _realValue(std::move(realValue)) {}

std::shared_ptr<JavaObject> JavaValue::getJavaObject() const {
  if (_javaObject) return _javaObject;
  // Follows the nesting until a value with its own wrapper is found.
  return _realValue ? _realValue->getJavaObject() : nullptr;
}

bool JavaValue::isJavaObject() const { return _type && _type->isClass(); }
// Looks at this value's own wrapper alone, so a primitive, or a value that nests another, isn't
// null by this test.
bool JavaValue::isNull() const { return _javaObject && _javaObject->getJavaValue() == nullptr; }
bool JavaValue::isPrim() const { return _type && _type->isPrim(); }

void JavaValue::getJniValue(jvalue& out) const {
  // A value without an object type writes at most one primitive member of the union.
  if (!isJavaObject()) {
    getJniValue4primitive(out);
    return;
  }
  auto object = isNull() ? nullptr : getJavaObject();
  // An object type with no wrapper behind it is passed to Java as null, just like a wrapper around
  // a null reference.
  out.l = object ? object->getJavaValue() : nullptr;
}

void JavaValue::getJniValue4primitive(jvalue& out) const {
  if (!_type) return;
  // The type decides which union member is valid, so exactly that one is copied. For a type that
  // isn't primitive, out keeps what the caller had in it.
  switch (_type->getBuiltinType()) {
    case BT_BOOLEAN_PRIM: out.z = _primValue.z; break;
    case BT_BYTE_PRIM: out.b = _primValue.b; break;
    case BT_CHAR_PRIM: out.c = _primValue.c; break;
    case BT_SHORT_PRIM: out.s = _primValue.s; break;
    case BT_INT_PRIM: out.i = _primValue.i; break;
    case BT_LONG_PRIM: out.j = _primValue.j; break;
    case BT_FLOAT_PRIM: out.f = _primValue.f; break;
    case BT_DOUBLE_PRIM: out.d = _primValue.d; break;
    default: break;
  }
}

JniSharedStr JavaValue::toString() const {
  // One string shared by the callers that print a null value, so they must not change it.
  static const JniSharedStr nullValue = std::make_shared<std::string>("JavaNull");
  // The null test comes first so that toString() isn't called on a wrapper without a reference. A
  // nested value comes next, since this value then has no wrapper of its own.
  if (isNull()) return nullValue;
  if (_realValue) return _realValue->toString();
  if (isJavaObject() && _javaObject) return _javaObject->toString();
  if (isPrim()) return toString4primitive();
  return std::make_shared<std::string>("JavaValue::toString::failure");
}

JniSharedStr JavaValue::toString4primitive() const {
  // Fixed notation with six decimals: 1.5 prints as "1.500000", and a value like 0.0000001 as
  // "0.000000".
  auto fixed = [](double v) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(6);
    out << v;
    return std::make_shared<std::string>(out.str());
  };
  switch (_type ? _type->getBuiltinType() : BT_NONE) {
    case BT_BOOLEAN_PRIM: return JniStrUtil::toPtr(static_cast<int>(_primValue.z));
    case BT_BYTE_PRIM: return JniStrUtil::toPtr(static_cast<int>(_primValue.b));
    // The cast makes a number of the character, so 'A' is handed on as 65.
    case BT_CHAR_PRIM: return JniStrUtil::toPtr(static_cast<int>(_primValue.c));
    case BT_SHORT_PRIM: return JniStrUtil::toPtr(static_cast<int>(_primValue.s));
    case BT_INT_PRIM: return JniStrUtil::toPtr(static_cast<int>(_primValue.i));
    case BT_LONG_PRIM: return std::make_shared<std::string>(std::to_string(_primValue.j));
    case BT_FLOAT_PRIM: return fixed(_primValue.f);
    case BT_DOUBLE_PRIM: return fixed(_primValue.d);
    default: return std::make_shared<std::string>("JavaValue::toString4primitive::failure");
  }
}

std::shared_ptr<JavaValue> JavaValue::voidValue() {
  // Built at the first call and kept for good, a null result included, so the registry must have
  // its void type before anything asks for this value.
  static const std::shared_ptr<JavaValue> value = [] {
    auto registry = getTypeRegistry();
    auto type = registry ? registry->getVoidType() : nullptr;
    return type ? std::make_shared<JavaValue>(type) : nullptr;
  }();
  return value;
}

std::shared_ptr<JavaValue> JavaValue::getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field) {
  // The own wrapper has precedence; a value typed as an interface has none and passes the call on
  // to its nested value.
  if (_javaObject) return _javaObject->getField(env, field);
  if (_realValue) return _realValue->getField(env, field);
  LOG(WARNING) << "Invalid getField call against non Java object value";
  return nullptr;
}

std::shared_ptr<JavaValue> JavaValue::setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field,
                                               jvalue& value) {
  if (_javaObject) return _javaObject->setField(env, field, value);
  if (_realValue) return _realValue->setField(env, field, value);
  LOG(WARNING) << "Invalid setField call against non Java object value";
  return nullptr;
}

std::shared_ptr<JavaValue> JavaValue::invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                             const jvalue* args) {
  if (_javaObject) return _javaObject->invoke(env, method, args);
  if (_realValue) return _realValue->invoke(env, method, args);
  LOG(WARNING) << "Invalid invoke call against non Java object value";
  return nullptr;
}

std::shared_ptr<JavaValue> JavaValue::invokeNonvirtual(JNIEnv* env, const std::shared_ptr<JavaValueType>& classType,
                                                       const std::shared_ptr<JavaMethodInfo>& method,
                                                       const jvalue* args) {
  if (!_javaObject) {
    LOG(WARNING) << "Invalid invokeNonvirtual call against non Java object value";
    return nullptr;
  }
  return _javaObject->invokeNonvirtual(env, classType, method, args);
}

std::shared_ptr<JavaValue> JavaObject::getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field) {
  // The null test matters beyond this method: accessMember takes a null object to mean a static
  // member, so a null reference must not be passed down as an instance.
  return isNull() ? nullptr : JavaObjectHelper::getField(env, this, field);
}

std::shared_ptr<JavaValue> JavaObject::setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field,
                                                jvalue& value) {
  return isNull() ? nullptr : JavaObjectHelper::setField(env, this, field, value);
}

std::shared_ptr<JavaValue> JavaObject::invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                              const jvalue* args) {
  return isNull() ? nullptr : JavaObjectHelper::invoke(env, this, method, args);
}

std::shared_ptr<JavaValue> JavaObject::invokeNonvirtual(JNIEnv* env, const std::shared_ptr<JavaValueType>& classType,
                                                        const std::shared_ptr<JavaMethodInfo>& method,
                                                        const jvalue* args) {
  return isNull() ? nullptr : JavaObjectHelper::invokeNonvirtual(env, this, classType, method, args);
}

bool JavaValue::isArray() const { return _type && _type->isArrayClass(); }
bool JavaValue::isPrimArray() const { return _type && _type->isPrimArrayClass(); }

namespace {

// The value's own wrapper as an array when the precondition holds; otherwise logs the warning.
JavaArray* arrayOf(bool precondition, const std::shared_ptr<JavaObject>& object, const char* warning) {
  // The cast also yields null for an empty pointer or a wrapper that isn't a JavaArray, so these
  // end in the same warning. The returned pointer is borrowed from object and lasts no longer than
  // it.
  auto* array = precondition ? dynamic_cast<JavaArray*>(object.get()) : nullptr;
  if (array == nullptr) LOG(WARNING) << warning;
  return array;
}

}  // namespace

bool JavaValue::getArrayLength(int& length) {
  // When the value isn't an array, the result is false and length stays as it was.
  auto* array = arrayOf(isArray(), _javaObject, "getArrayLength calling failed");
  return array != nullptr && array->getLength(length, nullptr);
}

bool JavaValue::setArrayElement(int index, JavaValue& element) {
  auto* array = arrayOf(isArray(), _javaObject, "setArrayElement calling failed");
  return array != nullptr && array->setArrayElement(index, element, nullptr);
}

bool JavaValue::getArrayElement(int index, JavaValue& element) {
  auto* array = arrayOf(isArray(), _javaObject, "getArrayElement calling failed");
  return array != nullptr && array->getArrayElement(index, element, nullptr);
}

bool JavaValue::getArrayRegion(int start, VectorValue& values) {
  auto* array = arrayOf(isArray(), _javaObject, "getArrayRegion calling failed");
  return array != nullptr && array->getArrayRegion(start, values, nullptr);
}

bool JavaValue::setArrayRegion(int start, VectorValue& values) {
  // Writing a region is limited to primitive arrays, whereas getArrayRegion accepts object arrays
  // too; objects are stored one by one with setArrayElement.
  auto* array = arrayOf(isPrimArray(), _javaObject, "setArrayRegion calling failed");
  return array != nullptr && array->setArrayRegion(start, values, nullptr);
}

// Resolves the type on first use and keeps it in info, so later accesses skip the registry. A
// failed import leaves info.type empty and is tried again next time. The returned reference points
// into info and must not outlive it.
const std::shared_ptr<JavaValueType>& javaTypeOf(JavaTypeInfo& info) {
  if (!info.type) {
    auto registry = getTypeRegistry();
    if (registry) info.type = registry->importType(info.typeName);
  }
  return info.type;
}

// ---- member access ---------------------------------------------------------------------------

namespace {

// Tells accessMember which family of JNI functions to use; jniFunction uses the same value to name
// the function in a warning.
enum class Access { kGet, kSet, kCall, kCallNonvirtual };

const char* typeWord(BuiltinType kind) {
  switch (kind) {
    case BT_BOOLEAN_PRIM: return "Boolean";
    case BT_BYTE_PRIM: return "Byte";
    case BT_CHAR_PRIM: return "Char";
    case BT_SHORT_PRIM: return "Short";
    case BT_INT_PRIM: return "Int";
    case BT_LONG_PRIM: return "Long";
    case BT_FLOAT_PRIM: return "Float";
    case BT_DOUBLE_PRIM: return "Double";
    case BT_VOID: return "Void";
    default: return "Object";
  }
}

// The JNI function's name, for the failure line: GetStaticIntField, CallObjectMethodA, ...
std::string jniFunction(Access access, bool isStatic, BuiltinType kind, bool isClass) {
  const char* word = isClass ? "Object" : typeWord(kind);
  // Static wins over non-virtual. Reading a static int field gives "Get" + "Static" + "Int" +
  // "Field", that is GetStaticIntField.
  const char* st = isStatic ? "Static" : access == Access::kCallNonvirtual ? "Nonvirtual" : "";
  switch (access) {
    case Access::kGet: return std::string("Get") + st + word + "Field";
    case Access::kSet: return std::string("Set") + st + word + "Field";
    case Access::kCall:
    case Access::kCallNonvirtual: return std::string("Call") + st + word + "MethodA";
  }
  return "";
}

// One access of a static member (object null) or an instance member of object; a non-virtual
// call runs the implementation of cls on object.
std::shared_ptr<JavaValue> accessMember(JNIEnv* env, jclass cls, jobject object, const char* className,
                                        Access access, const std::shared_ptr<JavaValueType>& type, jfieldID field,
                                        jmethodID method, jvalue* value, const jvalue* args) {
  // A call without arguments still gets a pointer to a real, zeroed element and not null.
  static const jvalue kNoArgs[1] = {};
  if (args == nullptr) args = kNoArgs;
  // Static or instance is decided by the object alone, so callers have to turn away a null
  // instance before they get here.
  const bool isStatic = object == nullptr;
  const bool nonvirtual = access == Access::kCallNonvirtual;
  const BuiltinType kind = type->getBuiltinType();
  const bool isClass = type->isClass();
  if (!isClass && !type->isPrim() && !(access == Access::kCall && kind == BT_VOID)) {
    LOG(WARNING) << "JavaObject::primitiveInvoke failed, return type:" << __builtinTypeNames__[kind];
    return nullptr;
  }
  // Zeroed, as the access fills at most one member: prim takes primitive results, while object
  // results go to the reference below.
  PrimValue prim{};
  jobject result = nullptr;
  // Every JNI function of the table, chosen by access, static or not, and kind.
#define QVO_JNI_ACCESS(Word, member)                                                                                   \
  if (access == Access::kGet) {                                                                                        \
    prim.member = isStatic ? env->GetStatic##Word##Field(cls, field) : env->Get##Word##Field(object, field);           \
  } else if (access == Access::kSet) {                                                                                 \
    if (isStatic) {                                                                                                    \
      env->SetStatic##Word##Field(cls, field, value->member);                                                          \
    } else {                                                                                                           \
      env->Set##Word##Field(object, field, value->member);                                                             \
    }                                                                                                                  \
  } else if (nonvirtual) {                                                                                             \
    prim.member = env->CallNonvirtual##Word##MethodA(object, cls, method, args);                                       \
  } else {                                                                                                             \
    prim.member = isStatic ? env->CallStatic##Word##MethodA(cls, method, args) : env->Call##Word##MethodA(object, method, args); \
  }
  // Objects stay outside the macro because their result is a local reference that has to be looked
  // after, not a plain union member.
  if (isClass) {
    if (access == Access::kGet) {
      result = isStatic ? env->GetStaticObjectField(cls, field) : env->GetObjectField(object, field);
    } else if (access == Access::kSet) {
      if (isStatic) {
        env->SetStaticObjectField(cls, field, value->l);
      } else {
        env->SetObjectField(object, field, value->l);
      }
    } else if (nonvirtual) {
      result = env->CallNonvirtualObjectMethodA(object, cls, method, args);
    } else {
      result = isStatic ? env->CallStaticObjectMethodA(cls, method, args) : env->CallObjectMethodA(object, method, args);
    }
  } else {
    // Word completes the JNI function's name and member picks the matching union field. For
    // BT_INT_PRIM a read of an instance field becomes prim.i = env->GetIntField(object, field),
    // and a write passes value->i.
    switch (kind) {
      case BT_BOOLEAN_PRIM: QVO_JNI_ACCESS(Boolean, z) break;
      case BT_BYTE_PRIM: QVO_JNI_ACCESS(Byte, b) break;
      case BT_CHAR_PRIM: QVO_JNI_ACCESS(Char, c) break;
      case BT_SHORT_PRIM: QVO_JNI_ACCESS(Short, s) break;
      case BT_INT_PRIM: QVO_JNI_ACCESS(Int, i) break;
      case BT_LONG_PRIM: QVO_JNI_ACCESS(Long, j) break;
      case BT_FLOAT_PRIM: QVO_JNI_ACCESS(Float, f) break;
      case BT_DOUBLE_PRIM: QVO_JNI_ACCESS(Double, d) break;
      default:  // void: calls only
        if (nonvirtual) {
          env->CallNonvirtualVoidMethodA(object, cls, method, args);
        } else if (isStatic) {
          env->CallStaticVoidMethodA(cls, method, args);
        } else {
          env->CallVoidMethodA(object, method, args);
        }
        break;
    }
  }
#undef QVO_JNI_ACCESS
  // The result may be used only after this check: a primitive result such as 0 looks the same
  // whether the call worked or threw.
  if (env->ExceptionCheck()) {
    std::string warning = "JNIEnv " + jniFunction(access, isStatic, kind, isClass) + " failed for ";
    jniExceptionRaised(env, warning.c_str(), className);
    // Nobody else has taken over the reference yet, so it is dropped here.
    if (result != nullptr) env->DeleteLocalRef(result);
    return nullptr;
  }
  // A set or a void call has nothing to return, so the shared void value marks success and keeps
  // it apart from the null of a failure.
  if (access == Access::kSet || kind == BT_VOID) return JavaValue::voidValue();
  // From here on buildReturnValue is responsible for the local reference.
  if (isClass) return JavaUtil::buildReturnValue(env, type, result);
  return std::make_shared<JavaValue>(type, prim);
}

// What an access works on. A class target leaves object null and an object target leaves cls null;
// a non-virtual call fills in both. className is a borrowed pointer for log lines, so a target
// should live no longer than the call it is made for.
struct MemberTarget {
  JNIEnv* env;
  jclass cls;
  jobject object;
  const char* className;
};

// Missing parts are left null instead of being reported here; fieldAccess and methodCall test them
// before JNI is reached.
MemberTarget classTarget(JNIEnv* env, JavaClass* cls) {
  return {checkAndGetJniEnv(env), cls ? cls->getClass() : nullptr, nullptr, cls ? cls->className2Print() : "<null>"};
}

MemberTarget objectTarget(JNIEnv* env, JavaObject* object) {
  return {checkAndGetJniEnv(env), nullptr, object ? object->getJavaValue() : nullptr,
          object ? object->className2Print() : "<null>"};
}

std::shared_ptr<JavaValue> fieldAccess(const MemberTarget& t, Access access, const std::shared_ptr<JavaFieldInfo>& field,
                                       jvalue* value) {
  if (!field) return nullptr;
  // Resolving the type comes before the checks of env and target, so a first access may load the
  // field's class even if it then returns null.
  const auto& type = javaTypeOf(*field);
  if (!type) {
    LOG(WARNING) << (access == Access::kGet ? "Getting" : "Setting")
                 << " field failed due to failure of getting field type";
    return nullptr;
  }
  // JNI doesn't check its arguments, and a null ID or a target with neither class nor object could
  // crash the VM. Such calls end here without a warning.
  if (t.env == nullptr || (t.cls == nullptr && t.object == nullptr) || field->jfield() == nullptr) return nullptr;
  return accessMember(t.env, t.cls, t.object, t.className, access, type, field->jfield(), nullptr, value, nullptr);
}

std::shared_ptr<JavaValue> methodCall(const MemberTarget& t, const std::shared_ptr<JavaMethodInfo>& method,
                                      const jvalue* args, Access access = Access::kCall) {
  if (!method) return nullptr;
  const auto& type = javaTypeOf(method->returnType);
  if (!type) {
    LOG(WARNING) << "Invoking failed due to failure of getting method returnType";
    return nullptr;
  }
  if (t.env == nullptr || (t.cls == nullptr && t.object == nullptr) || method->jmethod() == nullptr) return nullptr;
  // A non-virtual call needs both: cls says whose implementation runs, object is what it runs on.
  // The test above is content with one of them.
  if (access == Access::kCallNonvirtual && (t.cls == nullptr || t.object == nullptr)) return nullptr;
  return accessMember(t.env, t.cls, t.object, t.className, access, type, nullptr, method->jmethod(), nullptr, args);
}

}  // namespace

std::shared_ptr<JavaValue> JavaClassHelper::getField(JNIEnv* env, JavaClass* cls,
                                                     const std::shared_ptr<JavaFieldInfo>& field) {
  // A class target has no object, so it reaches static fields; instance fields go through
  // JavaObjectHelper.
  return fieldAccess(classTarget(env, cls), Access::kGet, field, nullptr);
}

std::shared_ptr<JavaValue> JavaClassHelper::setField(JNIEnv* env, JavaClass* cls,
                                                     const std::shared_ptr<JavaFieldInfo>& field, jvalue& value) {
  // The address of value lasts for the whole call, and accessMember reads the one member that
  // matches the field's type.
  return fieldAccess(classTarget(env, cls), Access::kSet, field, &value);
}

std::shared_ptr<JavaValue> JavaClassHelper::invoke(JNIEnv* env, JavaClass* cls,
                                                   const std::shared_ptr<JavaMethodInfo>& method, const jvalue* args) {
  return methodCall(classTarget(env, cls), method, args);
}

std::shared_ptr<JavaValue> JavaObjectHelper::getField(JNIEnv* env, JavaObject* object,
                                                      const std::shared_ptr<JavaFieldInfo>& field) {
  return fieldAccess(objectTarget(env, object), Access::kGet, field, nullptr);
}

std::shared_ptr<JavaValue> JavaObjectHelper::setField(JNIEnv* env, JavaObject* object,
                                                      const std::shared_ptr<JavaFieldInfo>& field, jvalue& value) {
  return fieldAccess(objectTarget(env, object), Access::kSet, field, &value);
}

std::shared_ptr<JavaValue> JavaObjectHelper::invoke(JNIEnv* env, JavaObject* object,
                                                    const std::shared_ptr<JavaMethodInfo>& method, const jvalue* args) {
  return methodCall(objectTarget(env, object), method, args);
}

std::shared_ptr<JavaValue> JavaObjectHelper::invokeNonvirtual(JNIEnv* env, JavaObject* object,
                                                              const std::shared_ptr<JavaValueType>& classType,
                                                              const std::shared_ptr<JavaMethodInfo>& method,
                                                              const jvalue* args) {
  MemberTarget target = objectTarget(env, object);
  const auto& cls = classType ? classType->getJavaClass() : nullptr;
  // The class comes from classType and not from the object, which is how a superclass's version of
  // an overridden method can be run. Without a class the target is turned down in methodCall.
  target.cls = cls ? cls->getClass() : nullptr;
  return methodCall(target, method, args, Access::kCallNonvirtual);
}

// Makes the JavaValue for an object result and takes charge of the local reference. For an
// interface the runtime class is imported as well, so that the wrapper fits the actual object.
std::shared_ptr<JavaValue> JavaUtil::buildReturnValue(JNIEnv* env, const std::shared_ptr<JavaValueType>& declared,
                                                      jobject result) {
  if (!declared || !declared->getJavaClass()) return nullptr;
  auto wrapOn = [&](const std::shared_ptr<JavaValueType>& type) {
    // Relies on type having a Java class, which both uses check first. The reference passes to the
    // wrapper under the local policy.
    return std::make_shared<JavaValue>(type, type->getJavaClass()->wrapWith(result, JniRefPolicy::LOCAL, env));
  };
  // For a declared type that isn't an interface, the declared class does the wrapping, even if the
  // object belongs to a subclass.
  if (!declared->getJavaClass()->isInterface()) return wrapOn(declared);
  auto declaredName = declared->getTypeName();
  auto className = getObjectClassName(result, env);
  if (!className) {
    VLOG(99) << "Failed to get the real class type for return type " << JniStrUtil::toPrint(declaredName);
    // The class name is also missing when result itself is null, hence the test before deleting.
    if (result != nullptr) checkAndGetJniEnv(env)->DeleteLocalRef(result);
    return nullptr;
  }
  VLOG(99) << "Got the real class type " << *className << " for return type " << JniStrUtil::toPrint(declaredName);
  auto registry = getTypeRegistry();
  auto real = registry ? registry->importType(className) : nullptr;
  if (!real || !real->getJavaClass()) {
    LOG(WARNING) << "Setting up the real class " << *className << " failed for return type "
                 << JniStrUtil::toPrint(declaredName);
    // No wrapper has been made on this path, so the reference would otherwise stay until the
    // native frame ends.
    checkAndGetJniEnv(env)->DeleteLocalRef(result);
    return nullptr;
  }
  // With java.util.List declared and an ArrayList returned, the outer value has type List and the
  // nested one type java.util.ArrayList; getJavaObject() reaches the wrapper through the nested
  // value.
  return std::make_shared<JavaValue>(declared, wrapOn(real));
}

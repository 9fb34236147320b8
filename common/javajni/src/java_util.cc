/*
 * Offers static helpers over JNI and the type registry: finding classes, methods and fields,
 * building JNI signatures from type names, and asking types about their arrays, generics and
 * bounds. The lookups return null for missing arguments and for a raised Java exception, which
 * they report through jniExceptionRaised. Signature building joins the pieces that
 * makeNameForSignature gives for the arguments and has finishSignature add the return type. The
 * type helpers near the end pass a null type through as null, so calls can be chained.
 */
#include "javajni/java_util.h"

#include <algorithm>

#include "core/vev2_glog.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"

// The result is a local reference that the caller owns; getObjectClassName, for one, deletes it
// after use.
jclass JavaUtil::getClass(JNIEnv* env, jobject object) {
  if (object == nullptr) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  VLOG(99) << "Getting class for Java object";
  jclass clazz = env->GetObjectClass(object);
  if (jniExceptionRaised(env, "JNIEnv GetObjectClass failed")) return nullptr;
  return clazz;
}

JniSharedStr JavaUtil::getObjectClassName(jobject object, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  jclass clazz = getClass(env, object);
  if (clazz == nullptr) return nullptr;
  auto name = ReflectionEngine::get().getClassName(env, clazz);
  // The class reference is a local one of this call.
  env->DeleteLocalRef(clazz);
  return name;
}

jclass JavaUtil::findClass(const JniSharedStr& name, JNIEnv* env) {
  if (JniStrUtil::isEmpty(name)) return nullptr;
  VLOG(99) << "Finding class " << *name;
  std::string slashed = *name;
  // FindClass wants slashes, so "java.util.List" is looked up as "java/util/List".
  std::replace(slashed.begin(), slashed.end(), '.', '/');
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  jclass clazz = env->FindClass(slashed.c_str());
  if (jniExceptionRaised(env, "JNIEnv FindClass failed for class ", slashed.c_str())) return nullptr;
  return clazz;
}

jmethodID JavaUtil::findMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature) {
  if (JniStrUtil::isEmpty(name) || JniStrUtil::isEmpty(signature)) return nullptr;
  return getMethodID(env, clazz, name, signature, false);
}

jmethodID JavaUtil::findStaticMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature) {
  if (JniStrUtil::isEmpty(name) || JniStrUtil::isEmpty(signature)) return nullptr;
  return getMethodID(env, clazz, name, signature, true);
}

// JNI keeps static and instance methods apart: with the wrong isStatic the lookup raises
// NoSuchMethodError, which ends here as a null ID.
jmethodID JavaUtil::getMethodID(JNIEnv* env, jclass clazz, const char* name, const char* signature, bool isStatic) {
  env = checkAndGetJniEnv(env);
  // JNI needs a class, a name and a signature.
  if (env == nullptr || clazz == nullptr || name == nullptr || signature == nullptr) return nullptr;
  jmethodID id = isStatic ? env->GetStaticMethodID(clazz, name, signature) : env->GetMethodID(clazz, name, signature);
  if (jniExceptionRaised(env, "JNIEnv GetStaticMethodID/GetMethodID failed for ", name)) return nullptr;
  return id;
}

// The env is used as given and not fetched when null, so the caller has to supply one that is
// valid for the current thread.
jfieldID JavaUtil::getFieldID(JNIEnv* env, jclass clazz, const char* name, const char* signature, bool isStatic) {
  if (env == nullptr || clazz == nullptr || name == nullptr || signature == nullptr) return nullptr;
  jfieldID id = isStatic ? env->GetStaticFieldID(clazz, name, signature) : env->GetFieldID(clazz, name, signature);
  if (jniExceptionRaised(env, "JNIEnv GetStaticFieldID/GetFieldID failed for ", name)) return nullptr;
  return id;
}

JniSharedStr JavaUtil::makeNameForSignature(const char* typeName) {
  // Callers dereference the result at once, so an empty name must give a string and not a null
  // pointer.
  if (JniStrUtil::isEmpty(typeName)) return JniStrUtil::EMPTY;
  std::string name(typeName);
  // A single character is taken as a primitive's descriptor, such as "I" or "V", and stays as it
  // is.
  if (name.size() == 1) return std::make_shared<std::string>(name);
  if (name[0] == '[') {
    // Array names are descriptors already: "[I", "[[I", "[Ljava/lang/Object;". A bracket
    // followed by a bare class name gets its element wrapped.
    std::string element = name.substr(1);
    // The recursion handles one dimension at a time: "[[java/lang/String" becomes
    // "[[Ljava/lang/String;".
    return std::make_shared<std::string>("[" + *makeNameForSignature(element.c_str()));
  }
  if (name[0] == 'L' && name.back() == ';') return std::make_shared<std::string>(name);
  // Separators are kept as given, so a name meant for a JNI lookup has to arrive with slashes.
  return std::make_shared<std::string>("L" + name + ";");
}

// The argument names must end with a null const char*, since nothing else marks the end of the
// list. makeSignature("V", "I", "java/lang/String", nullptr) gives "(ILjava/lang/String;)V".
JniSharedStr JavaUtil::makeSignature(const char* returnType, ...) {
  va_list args;
  va_start(args, returnType);
  auto signature = makeSignatureWithVaList(returnType, args);
  va_end(args);
  return signature;
}

namespace {

JniSharedStr finishSignature(std::string signature, const char* returnType) {
  signature += ")";
  // A null return type stands for void.
  signature += returnType != nullptr ? *JavaUtil::makeNameForSignature(returnType) : std::string("V");
  return std::make_shared<std::string>(std::move(signature));
}

}  // namespace

JniSharedStr JavaUtil::makeSignatureWithVaList(const char* returnType, va_list args) {
  std::string signature = "(";
  va_list copy;
  // Walks a copy, so the caller's va_list isn't used up and the caller still has to end it.
  va_copy(copy, args);
  for (const char* type = va_arg(copy, const char*); type != nullptr; type = va_arg(copy, const char*)) {
    signature += *makeNameForSignature(type);
  }
  va_end(copy);
  return finishSignature(std::move(signature), returnType);
}

JniSharedStr JavaUtil::makeSignatureWithArgTypes(const char* returnType, const JniSharedStrVec& argTypes) {
  std::string signature = "(";
  if (argTypes) {
    for (const auto& type : *argTypes) {
      // A null entry ends the list, like the terminator of the variadic form; names after it are
      // ignored.
      if (!type) break;
      signature += *makeNameForSignature(type->c_str());
    }
  }
  return finishSignature(std::move(signature), returnType);
}

// Goes by the object's runtime class, whose type is imported, and so perhaps loaded, when the
// registry doesn't have it yet.
std::shared_ptr<JavaValueType> JavaUtil::getValueType(jobject object, JNIEnv* env) {
  auto name = getObjectClassName(object, env);
  auto registry = name ? getTypeRegistry() : nullptr;
  return registry ? registry->importType(name) : nullptr;
}

std::shared_ptr<JavaClassInfo> JavaUtil::getClassInfo(const std::shared_ptr<JavaValueType>& type) {
  return type && type->isClass() && type->getJavaClass() ? type->getJavaClass()->getClassInfo() : nullptr;
}

// A null type or an absent registry makes this a no-op.
void JavaUtil::updateAppType(const std::shared_ptr<JavaValueType>& type, void* appType) {
  auto registry = type ? getTypeRegistry() : nullptr;
  if (registry) registry->updateAppType(type, appType);
}

JniSharedStr JavaUtil::getTypeName(const std::shared_ptr<JavaValue>& value) {
  return value && value->getType() ? value->getType()->getTypeName() : nullptr;
}

std::shared_ptr<JavaValueType> JavaUtil::getValueType(const std::shared_ptr<JavaValue>& value) {
  return value ? value->getType() : nullptr;
}

void JavaUtil::setValueType(JavaValue& value, const std::shared_ptr<JavaValueType>& type) { value.setType(type); }

std::shared_ptr<JavaValueType> JavaUtil::getClassGenericType(const std::shared_ptr<JavaValueType>& type) {
  return type ? type->getClassGenericType() : nullptr;
}

std::shared_ptr<JavaValueType> JavaUtil::getArrayType(const std::shared_ptr<JavaValueType>& type) {
  return type ? type->getArrayType() : nullptr;
}

std::shared_ptr<JavaValueType> JavaUtil::getArrayElementType(const std::shared_ptr<JavaValueType>& type) {
  return type ? type->getArrayElementType() : nullptr;
}

std::shared_ptr<JavaValueType> JavaUtil::getClassOfType(
    const std::shared_ptr<JavaValueType>& type, const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& args) {
  return type ? type->getClassOfType(args) : nullptr;
}

std::shared_ptr<JavaValueType> JavaUtil::wildCardBound(const std::shared_ptr<JavaValueType>& type, bool upper) {
  return type ? type->wildCardBound(upper) : nullptr;
}

std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>> JavaUtil::getParamemeterTypes(
    const std::shared_ptr<JavaValueType>& type) {
  // A type whose class isn't a JavaParamedClass has no list to give, so the result is null.
  auto paramed = type ? type->getJavaClassAs<JavaParamedClass>() : nullptr;
  return paramed ? paramed->getParamedTypes() : nullptr;
}

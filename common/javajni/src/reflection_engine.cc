#include "javajni/reflection_engine.h"

#include "core/vev2_glog.h"
#include "javajni/java_string.h"
#include "javajni/java_util.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_state.h"
#include "javajni/type_name_util.h"

namespace {

// Clears an exception raised by one of the dump's own calls; true when there was one.
bool clearRaised(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// Set on the thread that constructs the engine: a failure logged during construction is not
// dumped through the engine being built.
thread_local bool tEngineInConstruction = false;

}  // namespace

ReflectionEngine& ReflectionEngine::get() {
  // Never destroyed: its global references stay valid until the process ends.
  static ReflectionEngine* refEngine = new ReflectionEngine();
  return *refEngine;
}

ReflectionEngine::ReflectionEngine() {
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  if (env == nullptr) return;
  tEngineInConstruction = true;
  // A caller's pending exception is set aside: look-ups are not allowed while one is pending.
  jthrowable pending = nullptr;
  if (env->ExceptionCheck()) {
    pending = env->ExceptionOccurred();
    env->ExceptionClear();
  }
  init(env);
  if (pending != nullptr) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
  tEngineInConstruction = false;
}

bool ReflectionEngine::inConstruction() { return tEngineInConstruction; }

jclass ReflectionEngine::findClass(JNIEnv* env, const char* name) {
  jclass local = JavaUtil::findClass(std::make_shared<std::string>(name), env);
  return static_cast<jclass>(JniRefPolicy::GLOBAL.makeNewRef(env, local));
}

void ReflectionEngine::init(JNIEnv* env) {
  if (env == nullptr) return;
  auto method = [env](jclass clazz, const char* name, const char* signature) -> jmethodID {
    return clazz != nullptr ? JavaUtil::findMethod(env, clazz, name, signature) : nullptr;
  };
  auto staticMethod = [env](jclass clazz, const char* name, const char* signature) -> jmethodID {
    return clazz != nullptr ? JavaUtil::findStaticMethod(env, clazz, name, signature) : nullptr;
  };
  _classClass = findClass(env, "java/lang/Class");
  _objectClass = findClass(env, "java/lang/Object");
  _classGetName = method(_classClass, "getName", "()Ljava/lang/String;");
  _classGetFields = method(_classClass, "getFields", "()[Ljava/lang/reflect/Field;");
  _classGetMethods = method(_classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
  _classIsInterface = method(_classClass, "isInterface", "()Z");
  _classGetConstructors = method(_classClass, "getConstructors", "()[Ljava/lang/reflect/Constructor;");
  _classGetTypeParameters = method(_classClass, "getTypeParameters", "()[Ljava/lang/reflect/TypeVariable;");

  _typeClass = findClass(env, "java/lang/reflect/Type");
  _typeGetTypeName = method(_typeClass, "getTypeName", "()Ljava/lang/String;");
  _typeVariableClass = findClass(env, "java/lang/reflect/TypeVariable");
  _typeVariableGetBounds = method(_typeVariableClass, "getBounds", "()[Ljava/lang/reflect/Type;");
  _paramedTypeClass = findClass(env, "java/lang/reflect/ParameterizedType");
  _paramedTypeGetActualTypeArguments =
      method(_paramedTypeClass, "getActualTypeArguments", "()[Ljava/lang/reflect/Type;");
  _paramedTypeGetRawType = method(_paramedTypeClass, "getRawType", "()Ljava/lang/reflect/Type;");
  _wildcardTypeClass = findClass(env, "java/lang/reflect/WildcardType");
  _wildcardGetLowerBounds = method(_wildcardTypeClass, "getLowerBounds", "()[Ljava/lang/reflect/Type;");
  _wildcardGetUpperBounds = method(_wildcardTypeClass, "getUpperBounds", "()[Ljava/lang/reflect/Type;");
  _genericArrayTypeClass = findClass(env, "java/lang/reflect/GenericArrayType");
  _genericArrayGetComponentType =
      method(_genericArrayTypeClass, "getGenericComponentType", "()Ljava/lang/reflect/Type;");

  _fieldClass = findClass(env, "java/lang/reflect/Field");
  _fieldGetName = method(_fieldClass, "getName", "()Ljava/lang/String;");
  _fieldGetType = method(_fieldClass, "getType", "()Ljava/lang/Class;");
  _fieldGetGenericType = method(_fieldClass, "getGenericType", "()Ljava/lang/reflect/Type;");
  _fieldGetModifiers = method(_fieldClass, "getModifiers", "()I");
  _methodClass = findClass(env, "java/lang/reflect/Method");
  _methodGetName = method(_methodClass, "getName", "()Ljava/lang/String;");
  _methodGetReturnType = method(_methodClass, "getReturnType", "()Ljava/lang/Class;");
  _methodGetGenericReturnType = method(_methodClass, "getGenericReturnType", "()Ljava/lang/reflect/Type;");
  _methodGetParameters = method(_methodClass, "getParameters", "()[Ljava/lang/reflect/Parameter;");
  _methodGetModifiers = method(_methodClass, "getModifiers", "()I");
  _constructorClass = findClass(env, "java/lang/reflect/Constructor");
  _constructorGetName = method(_constructorClass, "getName", "()Ljava/lang/String;");
  _constructorGetParameters = method(_constructorClass, "getParameters", "()[Ljava/lang/reflect/Parameter;");
  _constructorGetModifiers = method(_constructorClass, "getModifiers", "()I");
  _parameterClass = findClass(env, "java/lang/reflect/Parameter");
  _parameterGetName = method(_parameterClass, "getName", "()Ljava/lang/String;");
  _parameterGetType = method(_parameterClass, "getType", "()Ljava/lang/Class;");
  _parameterGetParameterizedType = method(_parameterClass, "getParameterizedType", "()Ljava/lang/reflect/Type;");

  _modifierClass = findClass(env, "java/lang/reflect/Modifier");
  _modifierIsPublic = staticMethod(_modifierClass, "isPublic", "(I)Z");
  _modifierIsStatic = staticMethod(_modifierClass, "isStatic", "(I)Z");

  // The exception entries stop at the first failure.
  auto failed = [env](const char* message) {
    if (!env->ExceptionCheck()) return false;
    LOG(WARNING) << message;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
  };
  auto throwableMethod = [env](jclass clazz, const char* name, const char* signature) -> jmethodID {
    return clazz != nullptr ? env->GetMethodID(clazz, name, signature) : nullptr;
  };
  _throwableClass = findClass(env, "java/lang/Throwable");
  if (failed("error occurred during loading Throwable class")) return;
  _throwableGetCause = throwableMethod(_throwableClass, "getCause", "()Ljava/lang/Throwable;");
  if (failed("error occurred during get getCause method")) return;
  _throwableGetStackTrace = throwableMethod(_throwableClass, "getStackTrace", "()[Ljava/lang/StackTraceElement;");
  if (failed("error occurred during get getStackTrace method")) return;
  _throwableToString = throwableMethod(_throwableClass, "toString", "()Ljava/lang/String;");
  if (failed("error occurred during get toString method")) return;
  _stackTraceElementClass = findClass(env, "java/lang/StackTraceElement");
  if (failed("error occurred during loading StackTraceElement class")) return;
  _stackTraceElementToString = throwableMethod(_stackTraceElementClass, "toString", "()Ljava/lang/String;");
  failed("error occurred during get toString method");
}

// ---- queries ---------------------------------------------------------------------------------

jobject ReflectionEngine::callObject(JNIEnv* env, jobject object, jmethodID method) {
  if (env == nullptr || object == nullptr || method == nullptr) return nullptr;
  jobject result = env->CallObjectMethod(object, method);
  if (jniExceptionRaised(env, "Java reflection call failed")) return nullptr;
  return result;
}

JniSharedStr ReflectionEngine::callName(JNIEnv* env, jobject object, jmethodID method) {
  auto text = static_cast<jstring>(callObject(env, object, method));
  if (text == nullptr) return nullptr;
  auto name = JavaString::fromJava(text, env);
  env->DeleteLocalRef(text);
  return name;
}

bool ReflectionEngine::callArray(JNIEnv* env, jobject object, jmethodID method, std::vector<jobject>& out) {
  jobject array = callObject(env, object, method);
  bool any = getArrayElements(env, array, out);
  if (array != nullptr) env->DeleteLocalRef(array);
  return any;
}

bool ReflectionEngine::isInstance(JNIEnv* env, jobject object, jclass clazz) {
  return env != nullptr && object != nullptr && clazz != nullptr && env->IsInstanceOf(object, clazz);
}

bool ReflectionEngine::isTypeVariable(JNIEnv* env, jobject o) { return isInstance(env, o, _typeVariableClass); }
bool ReflectionEngine::isParameterizedType(JNIEnv* env, jobject o) { return isInstance(env, o, _paramedTypeClass); }
bool ReflectionEngine::isWildcardType(JNIEnv* env, jobject o) { return isInstance(env, o, _wildcardTypeClass); }
bool ReflectionEngine::isGenericArrayType(JNIEnv* env, jobject o) {
  return isInstance(env, o, _genericArrayTypeClass);
}

bool ReflectionEngine::isObjectClass(JNIEnv* env, jobject clazz) {
  return env != nullptr && clazz != nullptr && _objectClass != nullptr && env->IsSameObject(clazz, _objectClass);
}

bool ReflectionEngine::isInterface(JNIEnv* env, jobject clazz) {
  if (env == nullptr || clazz == nullptr || _classIsInterface == nullptr) return false;
  jboolean answer = env->CallBooleanMethod(clazz, _classIsInterface);
  return !jniExceptionRaised(env, "Java reflection call failed") && answer == JNI_TRUE;
}

namespace {

bool callModifierTest(JNIEnv* env, jclass clazz, jmethodID method, jint modifiers) {
  if (env == nullptr || clazz == nullptr || method == nullptr) return false;
  jboolean answer = env->CallStaticBooleanMethod(clazz, method, modifiers);
  return !jniExceptionRaised(env, "Java reflection call failed") && answer == JNI_TRUE;
}

}  // namespace

bool ReflectionEngine::isPublic(JNIEnv* env, jint modifiers) {
  return callModifierTest(env, _modifierClass, _modifierIsPublic, modifiers);
}

bool ReflectionEngine::isStatic(JNIEnv* env, jint modifiers) {
  return callModifierTest(env, _modifierClass, _modifierIsStatic, modifiers);
}

JniSharedStr ReflectionEngine::getClassName(JNIEnv* env, jobject c) { return callName(env, c, _classGetName); }
JniSharedStr ReflectionEngine::getMethodName(JNIEnv* env, jobject m) { return callName(env, m, _methodGetName); }
JniSharedStr ReflectionEngine::getFieldName(JNIEnv* env, jobject f) { return callName(env, f, _fieldGetName); }
JniSharedStr ReflectionEngine::getParameterName(JNIEnv* env, jobject p) {
  return callName(env, p, _parameterGetName);
}
JniSharedStr ReflectionEngine::getTypeNameFromType(JNIEnv* env, jobject t) {
  return callName(env, t, _typeGetTypeName);
}
JniSharedStr ReflectionEngine::getConstructorName(JNIEnv* env, jobject c) {
  auto name = callName(env, c, _constructorGetName);
  return name ? TypeNameUtil::getSimpleName(name) : nullptr;
}

jobject ReflectionEngine::getMethodReturnType(JNIEnv* env, jobject m) { return callObject(env, m, _methodGetReturnType); }
jobject ReflectionEngine::getMethodGenericReturnType(JNIEnv* env, jobject m) {
  return callObject(env, m, _methodGetGenericReturnType);
}
jobject ReflectionEngine::getFieldType(JNIEnv* env, jobject f) { return callObject(env, f, _fieldGetType); }
jobject ReflectionEngine::getFieldGenericType(JNIEnv* env, jobject f) {
  return callObject(env, f, _fieldGetGenericType);
}
jobject ReflectionEngine::getParameterType(JNIEnv* env, jobject p) { return callObject(env, p, _parameterGetType); }
jobject ReflectionEngine::getParameterGenericType(JNIEnv* env, jobject p) {
  return callObject(env, p, _parameterGetParameterizedType);
}
jobject ReflectionEngine::getRawType(JNIEnv* env, jobject t) { return callObject(env, t, _paramedTypeGetRawType); }

namespace {

jint callModifiers(JNIEnv* env, jobject object, jmethodID method) {
  if (env == nullptr || object == nullptr || method == nullptr) return 0;
  jint modifiers = env->CallIntMethod(object, method);
  return jniExceptionRaised(env, "Java reflection call failed") ? 0 : modifiers;
}

}  // namespace

jint ReflectionEngine::getFieldModifier(JNIEnv* env, jobject f) { return callModifiers(env, f, _fieldGetModifiers); }
jint ReflectionEngine::getMethodModifier(JNIEnv* env, jobject m) {
  return callModifiers(env, m, _methodGetModifiers);
}
jint ReflectionEngine::getConstructorModifier(JNIEnv* env, jobject c) {
  return callModifiers(env, c, _constructorGetModifiers);
}

bool ReflectionEngine::getFields(JNIEnv* env, jobject c, std::vector<jobject>& out) {
  return callArray(env, c, _classGetFields, out);
}
bool ReflectionEngine::getMethods(JNIEnv* env, jobject c, std::vector<jobject>& out) {
  return callArray(env, c, _classGetMethods, out);
}
bool ReflectionEngine::getConstructors(JNIEnv* env, jobject c, std::vector<jobject>& out) {
  return callArray(env, c, _classGetConstructors, out);
}
bool ReflectionEngine::getTypeParameters(JNIEnv* env, jobject c, std::vector<jobject>& out) {
  return callArray(env, c, _classGetTypeParameters, out);
}
bool ReflectionEngine::getMethodParameters(JNIEnv* env, jobject m, std::vector<jobject>& out) {
  return callArray(env, m, _methodGetParameters, out);
}
bool ReflectionEngine::getConstructorParameters(JNIEnv* env, jobject c, std::vector<jobject>& out) {
  return callArray(env, c, _constructorGetParameters, out);
}
bool ReflectionEngine::getActualTypeArguments(JNIEnv* env, jobject t, std::vector<jobject>& out) {
  return callArray(env, t, _paramedTypeGetActualTypeArguments, out);
}
bool ReflectionEngine::getLowerBounds(JNIEnv* env, jobject w, std::vector<jobject>& out) {
  return callArray(env, w, _wildcardGetLowerBounds, out);
}
bool ReflectionEngine::getUpperBounds(JNIEnv* env, jobject w, std::vector<jobject>& out) {
  return callArray(env, w, _wildcardGetUpperBounds, out);
}

bool ReflectionEngine::getArrayElements(JNIEnv* env, jobject array, std::vector<jobject>& out) {
  if (env == nullptr || array == nullptr) return false;
  auto objects = static_cast<jobjectArray>(array);
  jsize length = env->GetArrayLength(objects);
  for (jsize i = 0; i < length; ++i) {
    jobject element = env->GetObjectArrayElement(objects, i);
    if (jniExceptionRaised(env, "JNIEnv GetObjectArrayElement failed")) break;
    out.push_back(element);
  }
  return !out.empty();
}

// ---- throwables ------------------------------------------------------------------------------

void ReflectionEngine::logException(JNIEnv* env, jthrowable throwable) {
  std::stringstream out;
  dumpException(env, out, throwable);
  LOG(WARNING) << out.str();
}

void ReflectionEngine::dumpException(JNIEnv* env, std::stringstream& out, jthrowable throwable) {
  if (env == nullptr || throwable == nullptr) return;
  // Java calls are not allowed while an exception is pending: set it aside for the dump.
  jthrowable pending = nullptr;
  if (env->ExceptionCheck()) {
    pending = env->ExceptionOccurred();
    env->ExceptionClear();
  }
  std::vector<jthrowable> causes;
  jthrowable current = throwable;
  for (int depth = 0; current != nullptr; ++depth) {
    // Without a stack-trace array the cause is not followed.
    if (!dumpOne(env, out, current)) break;
    if (depth + 1 >= kMaxCauseDepth || _throwableGetCause == nullptr) break;
    auto cause = static_cast<jthrowable>(env->CallObjectMethod(current, _throwableGetCause));
    if (clearRaised(env) || cause == nullptr) break;
    bool repeated = env->IsSameObject(cause, throwable);
    for (jthrowable seen : causes) repeated = repeated || env->IsSameObject(cause, seen);
    if (repeated) {
      env->DeleteLocalRef(cause);
      break;
    }
    causes.push_back(cause);
    current = cause;
  }
  for (jthrowable cause : causes) env->DeleteLocalRef(cause);
  if (pending != nullptr) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
}

bool ReflectionEngine::dumpOne(JNIEnv* env, std::stringstream& out, jthrowable throwable) {
  VLOG(10) << "Call Throwable.toString()";
  if (_throwableToString != nullptr) {
    auto text = static_cast<jstring>(env->CallObjectMethod(throwable, _throwableToString));
    if (!clearRaised(env) && text != nullptr) {
      auto value = JavaString::fromJava(text, env);
      if (value) {
        if (out.tellp() > 0) out << "\nCaused by: ";
        out << *value;
      }
      env->DeleteLocalRef(text);
    }
  }
  VLOG(10) << "Call Throwable.getStackTrace()";
  if (_throwableGetStackTrace == nullptr || _stackTraceElementToString == nullptr) return false;
  auto frames = static_cast<jobjectArray>(env->CallObjectMethod(throwable, _throwableGetStackTrace));
  if (clearRaised(env) || frames == nullptr) return false;
  jsize count = env->GetArrayLength(frames);
  for (jsize i = 0; i < count; ++i) {
    jobject frame = env->GetObjectArrayElement(frames, i);
    if (clearRaised(env)) break;
    if (frame == nullptr) continue;
    auto text = static_cast<jstring>(env->CallObjectMethod(frame, _stackTraceElementToString));
    if (!clearRaised(env) && text != nullptr) {
      auto value = JavaString::fromJava(text, env);
      if (value) out << "\n    " << *value;
      env->DeleteLocalRef(text);
    }
    env->DeleteLocalRef(frame);
  }
  env->DeleteLocalRef(frames);
  return true;
}

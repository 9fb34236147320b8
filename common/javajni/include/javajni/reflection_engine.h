// The process-wide gateway to the Java reflection API: the reflection classes (global
// references) and method identifiers, looked up once; queries about classes, members, parameters
// and generic types; and the text of a throwable with its frames and causes.
#pragma once

#include <jni.h>

#include <sstream>
#include <vector>

#include "javajni/jni_str_util.h"

class ReflectionEngine {
 public:
  // Created and initialised on the first call, with the calling thread's environment.
  static ReflectionEngine& get();
  // True on the thread that is constructing the engine.
  static bool inConstruction();

  void init(JNIEnv* env);
  // A global reference to the named class, or null.
  jclass findClass(JNIEnv* env, const char* name);

  bool isTypeVariable(JNIEnv* env, jobject object);
  bool isParameterizedType(JNIEnv* env, jobject object);
  bool isWildcardType(JNIEnv* env, jobject object);
  bool isGenericArrayType(JNIEnv* env, jobject object);
  bool isObjectClass(JNIEnv* env, jobject clazz);
  bool isInterface(JNIEnv* env, jobject clazz);
  bool isPublic(JNIEnv* env, jint modifiers);
  bool isStatic(JNIEnv* env, jint modifiers);

  JniSharedStr getClassName(JNIEnv* env, jobject clazz);
  JniSharedStr getMethodName(JNIEnv* env, jobject method);
  JniSharedStr getFieldName(JNIEnv* env, jobject field);
  JniSharedStr getParameterName(JNIEnv* env, jobject parameter);
  JniSharedStr getTypeNameFromType(JNIEnv* env, jobject type);
  JniSharedStr getConstructorName(JNIEnv* env, jobject constructor);

  jobject getMethodReturnType(JNIEnv* env, jobject method);
  jobject getMethodGenericReturnType(JNIEnv* env, jobject method);
  jobject getFieldType(JNIEnv* env, jobject field);
  jobject getFieldGenericType(JNIEnv* env, jobject field);
  jobject getParameterType(JNIEnv* env, jobject parameter);
  jobject getParameterGenericType(JNIEnv* env, jobject parameter);
  jobject getRawType(JNIEnv* env, jobject paramedType);

  jint getFieldModifier(JNIEnv* env, jobject field);
  jint getMethodModifier(JNIEnv* env, jobject method);
  jint getConstructorModifier(JNIEnv* env, jobject constructor);

  // Append the elements (local references) to out; true when out is not empty afterwards.
  bool getFields(JNIEnv* env, jobject clazz, std::vector<jobject>& out);
  bool getMethods(JNIEnv* env, jobject clazz, std::vector<jobject>& out);
  bool getConstructors(JNIEnv* env, jobject clazz, std::vector<jobject>& out);
  bool getTypeParameters(JNIEnv* env, jobject clazz, std::vector<jobject>& out);
  bool getMethodParameters(JNIEnv* env, jobject method, std::vector<jobject>& out);
  bool getConstructorParameters(JNIEnv* env, jobject constructor, std::vector<jobject>& out);
  bool getActualTypeArguments(JNIEnv* env, jobject paramedType, std::vector<jobject>& out);
  bool getLowerBounds(JNIEnv* env, jobject wildcard, std::vector<jobject>& out);
  bool getUpperBounds(JNIEnv* env, jobject wildcard, std::vector<jobject>& out);
  bool getArrayElements(JNIEnv* env, jobject array, std::vector<jobject>& out);

  // Logs the dump of the throwable as one WARNING.
  void logException(JNIEnv* env, jthrowable throwable);
  // Appends the throwable's text, one line per frame ("    " + frame), then "Caused by: " and
  // each cause's text and frames. A pending exception is set aside while the dump runs and is
  // pending again afterwards. The cause chain stops at a repeated throwable or kMaxCauseDepth.
  void dumpException(JNIEnv* env, std::stringstream& out, jthrowable throwable);

  static constexpr int kMaxCauseDepth = 64;

 private:
  ReflectionEngine();

  jobject callObject(JNIEnv* env, jobject object, jmethodID method);
  JniSharedStr callName(JNIEnv* env, jobject object, jmethodID method);
  bool callArray(JNIEnv* env, jobject object, jmethodID method, std::vector<jobject>& out);
  bool isInstance(JNIEnv* env, jobject object, jclass clazz);
  // Writes one throwable's text and frames; false when it gave no stack-trace array.
  bool dumpOne(JNIEnv* env, std::stringstream& out, jthrowable throwable);

  jclass _classClass = nullptr;
  jclass _objectClass = nullptr;
  jmethodID _classGetName = nullptr;
  jmethodID _classIsInterface = nullptr;
  jmethodID _classGetFields = nullptr;
  jmethodID _classGetMethods = nullptr;
  jmethodID _classGetConstructors = nullptr;
  jmethodID _classGetTypeParameters = nullptr;
  jclass _typeVariableClass = nullptr;
  jmethodID _typeVariableGetBounds = nullptr;
  jclass _typeClass = nullptr;
  jmethodID _typeGetTypeName = nullptr;
  jclass _paramedTypeClass = nullptr;
  jmethodID _paramedTypeGetActualTypeArguments = nullptr;
  jmethodID _paramedTypeGetRawType = nullptr;
  jclass _wildcardTypeClass = nullptr;
  jmethodID _wildcardGetUpperBounds = nullptr;
  jmethodID _wildcardGetLowerBounds = nullptr;
  jclass _genericArrayTypeClass = nullptr;
  jmethodID _genericArrayGetComponentType = nullptr;
  jclass _fieldClass = nullptr;
  jmethodID _fieldGetName = nullptr;
  jmethodID _fieldGetType = nullptr;
  jmethodID _fieldGetGenericType = nullptr;
  jmethodID _fieldGetModifiers = nullptr;
  jclass _methodClass = nullptr;
  jmethodID _methodGetName = nullptr;
  jmethodID _methodGetReturnType = nullptr;
  jmethodID _methodGetGenericReturnType = nullptr;
  jmethodID _methodGetParameters = nullptr;
  jmethodID _methodGetModifiers = nullptr;
  jclass _constructorClass = nullptr;
  jmethodID _constructorGetName = nullptr;
  jmethodID _constructorGetParameters = nullptr;
  jmethodID _constructorGetModifiers = nullptr;
  jclass _parameterClass = nullptr;
  jmethodID _parameterGetName = nullptr;
  jmethodID _parameterGetType = nullptr;
  jmethodID _parameterGetParameterizedType = nullptr;
  jclass _modifierClass = nullptr;
  jmethodID _modifierIsPublic = nullptr;
  jmethodID _modifierIsStatic = nullptr;
  jclass _throwableClass = nullptr;
  jmethodID _throwableGetCause = nullptr;
  jmethodID _throwableGetStackTrace = nullptr;
  jmethodID _throwableToString = nullptr;
  jclass _stackTraceElementClass = nullptr;
  jmethodID _stackTraceElementToString = nullptr;
};

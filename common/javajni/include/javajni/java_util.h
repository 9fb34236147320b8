// Look-ups by name through the JNI (classes, methods, fields) and JNI method signatures built
// from type names. A null environment means the calling thread's environment from the global
// state. A failed look-up logs, clears the Java exception and answers null.
#pragma once

#include <jni.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "javajni/jni_str_util.h"

class JavaClassInfo;
class JavaValue;
class JavaValueType;

class JavaUtil {
 public:
  static jclass getClass(JNIEnv* env, jobject object);
  // The run-time class name of the object, dotted ("java.util.ArrayList"); null when none.
  static JniSharedStr getObjectClassName(jobject object, JNIEnv* env);
  // The registry's type of the object's run-time class (imported on first use); empty when the
  // class cannot be told or imported.
  static std::shared_ptr<JavaValueType> getValueType(jobject object, JNIEnv* env);
  // Dots become slashes; a local class reference or null.
  static jclass findClass(const JniSharedStr& name, JNIEnv* env);
  static jmethodID findMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature);
  static jmethodID findStaticMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature);
  static jmethodID getMethodID(JNIEnv* env, jclass clazz, const char* name, const char* signature, bool isStatic);
  // env must not be null.
  static jfieldID getFieldID(JNIEnv* env, jclass clazz, const char* name, const char* signature, bool isStatic);

  // The descriptor of one type name: one letter, "[x", "[L...;" and "L...;" unchanged; another
  // name becomes "L" name ";".
  static JniSharedStr makeNameForSignature(const char* typeName);
  // "(" parameter descriptors ")" return descriptor; parameters end with a null pointer; a null
  // return type is "V".
  static JniSharedStr makeSignature(const char* returnType, ...);
  static JniSharedStr makeSignatureWithVaList(const char* returnType, va_list args);
  static JniSharedStr makeSignatureWithArgTypes(const char* returnType, const JniSharedStrVec& argTypes);

  // The value for an object a Java method or field gave for the declared class type: a value of
  // the declared type holding a local-policy wrapper; for an interface, that value's real value is
  // a value of the object's run-time class (empty when that class cannot be told or imported).
  static std::shared_ptr<JavaValue> buildReturnValue(JNIEnv* env, const std::shared_ptr<JavaValueType>& declared,
                                                     jobject result);

  // Null-safe forms of the value and value-type operations: empty for an empty first argument.
  static std::shared_ptr<JavaClassInfo> getClassInfo(const std::shared_ptr<JavaValueType>& type);
  static void updateAppType(const std::shared_ptr<JavaValueType>& type, void* appType);
  static JniSharedStr getTypeName(const std::shared_ptr<JavaValue>& value);
  static std::shared_ptr<JavaValueType> getValueType(const std::shared_ptr<JavaValue>& value);
  static void setValueType(JavaValue& value, const std::shared_ptr<JavaValueType>& type);
  static std::shared_ptr<JavaValueType> getClassGenericType(const std::shared_ptr<JavaValueType>& type);
  static std::shared_ptr<JavaValueType> getArrayType(const std::shared_ptr<JavaValueType>& type);
  static std::shared_ptr<JavaValueType> getArrayElementType(const std::shared_ptr<JavaValueType>& type);
  static std::shared_ptr<JavaValueType> getClassOfType(
      const std::shared_ptr<JavaValueType>& type,
      const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& args);
  static std::shared_ptr<JavaValueType> wildCardBound(const std::shared_ptr<JavaValueType>& type, bool upper);
  // The type arguments of a parameterised class; empty otherwise.
  static std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>> getParamemeterTypes(
      const std::shared_ptr<JavaValueType>& type);
};

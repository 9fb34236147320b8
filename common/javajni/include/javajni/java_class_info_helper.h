// Asks the virtual machine, through the reflection engine, what a class is made of: its
// interface flag and type variables, its public fields, and its public constructors and methods
// (the root class's methods left out of every class but the root class).
#pragma once

#include <jni.h>

#include <memory>

#include "javajni/java_member_info.h"

#include <vector>

class JavaClassInfo;

// Local references of one reflective walk, deleted when it is done.
struct JniLocalRefs {
  JNIEnv* env;
  std::vector<jobject> refs;
  ~JniLocalRefs() {
    for (jobject r : refs) {
      if (r != nullptr) env->DeleteLocalRef(r);
    }
  }
  jobject keep(jobject r) {
    refs.push_back(r);
    return r;
  }
};

class JavaClassInfoHelper {
 public:
  static void dumpClass(JavaClassInfo& classInfo, JNIEnv* env);
  static JniSharedStrVec getTypeVariables(jclass classRef, JNIEnv* env);
  static std::shared_ptr<JavaFieldList> dumpFields(JavaClassInfo& classInfo, JNIEnv* env);
  static std::shared_ptr<JavaFieldInfo> dumpField(JNIEnv* env, jobject fieldObj, bool withGeneric);
  // Also sets the record's default constructor (the public one without parameters).
  static std::shared_ptr<JavaMethodList> dumpMethods(JavaClassInfo& classInfo, JNIEnv* env);
  static std::shared_ptr<JavaMethodInfo> dumpMethod(JNIEnv* env, jobject methodObj, bool keepObjectMethods,
                                                    bool withGeneric);
  static std::shared_ptr<JavaMethodInfo> dumpConstructor(JNIEnv* env, jobject constructorObj);
  static std::shared_ptr<JavaParameterInfo> dumpParameter(JNIEnv* env, jobject parameterObj, bool withGeneric);
  static void getGenericType(JavaTypeInfo& typeInfo, jobject typeObj, JNIEnv* env);
};

// The class information of a generic class bound to actual type arguments: the generic class's
// public members, with every member whose declared type uses the type variables replaced by a copy
// whose type is bound to the arguments.
#pragma once

#include <jni.h>

#include <memory>

#include "javajni/java_class.h"
#include "javajni/java_member_info.h"

class JavaParamedClass;

class ParamedClassInfo : public JavaClassInfo {
 public:
  // The record does not keep its class alive: the class owns its record.
  explicit ParamedClassInfo(const std::shared_ptr<JavaParamedClass>& paramedClass) : _paramedClass(paramedClass) {}

  // The base initialisation (never eager: the member lists need the generic class's information
  // first), then the generic class's information, interface flag and default constructor; no open
  // type variables. With the eager flag the lists are built last.
  bool initWith(const JniSharedStr& name, jclass classRef, bool eager, JNIEnv* env) override;
  using JavaClassInfo::initWith;

  std::shared_ptr<JavaFieldInfo> convertField(const std::shared_ptr<JavaFieldInfo>& field, jobject fieldObj, JNIEnv* env);
  std::shared_ptr<JavaMethodInfo> convertMethod(const std::shared_ptr<JavaMethodInfo>& method, JNIEnv* env);
  std::shared_ptr<JavaParameterInfo> convertParameter(const std::shared_ptr<JavaParameterInfo>& parameter,
                                                      jobject parameterObj, JNIEnv* env);
  // The target takes the source's type; a generic source is then bound through the reflected type
  // (on failure the target reads as the plain raw type).
  void convertType(const JavaTypeInfo& source, JavaTypeInfo& target, jobject typeObj, JNIEnv* env);
  static void copyType(const JavaTypeInfo& source, JavaTypeInfo& target);
  // Binds the reflected type named typeName into the target: a type variable becomes its argument,
  // a parameterised type a "JX{" name, a bounded wildcard a "JXE?" name. False when it cannot.
  bool convertType(const JniSharedStr& typeName, JavaTypeInfo& target, jobject typeObj, JNIEnv* env);
  // A new record for a type argument or bound; null when it cannot be bound.
  std::shared_ptr<JavaTypeInfo> convertType(jobject typeObj, JNIEnv* env);
  // The actual argument bound to the generic class's type variable of that name; null when none.
  std::shared_ptr<JavaValueType> interpretTypeVar(const JniSharedStr& name, JNIEnv* env);

  const std::shared_ptr<JavaClassInfo>& getGenericClassInfo() const { return _genericClassInfo; }

 protected:
  std::shared_ptr<JavaFieldList> doGetFields(JNIEnv* env) override { return dumpFields(env); }
  std::shared_ptr<JavaMethodList> doGetMethods(JNIEnv* env) override { return dumpMethods(env); }

 private:
  std::shared_ptr<JavaFieldList> dumpFields(JNIEnv* env);
  std::shared_ptr<JavaMethodList> dumpMethods(JNIEnv* env);

  std::weak_ptr<JavaParamedClass> _paramedClass;
  std::shared_ptr<JavaClassInfo> _genericClassInfo;
};

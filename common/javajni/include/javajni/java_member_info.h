// Records of the public members of a reflected Java class: methods and constructors, fields and
// parameters, each with the type information Java reported.
#pragma once

#include <jni.h>

#include <memory>
#include <vector>

#include "javajni/jni_str_util.h"

class JavaValueType;

struct JavaTypeInfo {
  JniSharedStr typeName;     // Class.getName(): "int", "java.lang.String", "[I"
  JniSharedStr paramedType;  // Type.getTypeName() of a generic type, else null
  std::shared_ptr<JavaValueType> type;

  JniSharedStr& getTypeName() { return typeName; }
  JniSharedStr& getParamedType() { return paramedType; }
  bool isGeneric() const { return !JniStrUtil::isEmpty(paramedType); }
  bool isType(const char* name) const { return typeName && name != nullptr && *typeName == name; }
  // The readable form of the type name ("int[]", "String" unqualified); empty without a name.
  JniSharedStr getTypeDesc(bool qualified) const;
  JniSharedStr getSimpleName() const { return getTypeDesc(true); }
};

struct JavaParameterInfo : JavaTypeInfo {
  JniSharedStr name;

  JavaParameterInfo() = default;
  JavaParameterInfo(JniSharedStr parameterName, JniSharedStr type) : name(std::move(parameterName)) {
    typeName = std::move(type);
  }
  JniSharedStr getName() const { return name; }
  // An argument of that type can be passed: the same type name, or a class assignable to the
  // parameter's class. No boxing or widening.
  bool isAssignableFrom(const std::shared_ptr<JavaValueType>& argType);
  // Type description, " " and the name.
  JniSharedStr toString(bool qualified) const;
  // The generic type text, " " and the name ("T x"); null without generic text.
  JniSharedStr toStringGeneric() const;
};

struct JavaFieldInfo : JavaTypeInfo {
  JniSharedStr name;
  jfieldID fieldId = nullptr;
  bool staticFlag = false;

  JavaFieldInfo() = default;
  explicit JavaFieldInfo(JniSharedStr fieldName) : name(std::move(fieldName)) {}
  JniSharedStr getName() const { return name; }
  jfieldID jfield() const { return fieldId; }
  bool isGeneric() const { return paramedType != nullptr; }
};

using JavaParameterList = std::vector<std::shared_ptr<JavaParameterInfo>>;

struct JavaMethodInfo {
  JniSharedStr name;
  JavaTypeInfo returnType;
  std::shared_ptr<JavaParameterList> parameters;
  jmethodID methodId = nullptr;
  bool staticFlag = false;  // also set for constructors
  bool constructorFlag = false;

  JavaMethodInfo() = default;
  explicit JavaMethodInfo(JniSharedStr methodName) : name(std::move(methodName)) {}
  JniSharedStr& getName() { return name; }
  JniSharedStr& getReturnTypeName() { return returnType.typeName; }
  std::shared_ptr<JavaParameterList>& getParameters() { return parameters; }
  jmethodID jmethod() const { return methodId; }
  bool isConstructor() const { return constructorFlag; }
  size_t getParametersCount() const { return parameters ? parameters->size() : 0; }
  bool isReturnTypeGeneric() const { return returnType.isGeneric(); }
  bool anyParameterGeneric() const;
  bool isGeneric() const { return isReturnTypeGeneric() || anyParameterGeneric(); }

  // "static int max(int, int)": the method as found, parameter types only.
  JniSharedStr dumpMethod() const;
  // "max(int, int)": a method as asked for.
  static JniSharedStr dumpMethod(const JniSharedStr& name, const std::vector<std::shared_ptr<JavaValueType>>& argTypes);
  // The declaration; a generic method gives its generic declaration on a line before.
  JniSharedStr toString(bool qualified) const;
};

using JavaFieldList = std::vector<std::shared_ptr<JavaFieldInfo>>;
using JavaMethodList = std::vector<std::shared_ptr<JavaMethodInfo>>;

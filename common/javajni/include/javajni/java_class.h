// The class model's naming part: a Java class known by its dotted name, built in or not.
#pragma once

#include <jni.h>

#include <memory>
#include <string>

#include "javajni/java_member_info.h"
#include "javajni/jni_str_util.h"

class JavaObject;

// The Java side of a class: its global class reference, interface flag, type variables and the
// tables of its public fields and of its public constructors and methods (built on first use).
class JavaClassInfo {
 public:
  JavaClassInfo() = default;
  virtual ~JavaClassInfo();
  JavaClassInfo(const JavaClassInfo&) = delete;
  JavaClassInfo& operator=(const JavaClassInfo&) = delete;

  // Finds the class by name and keeps a global reference to it; false when it is not found. The
  // eager form builds both tables at once.
  virtual bool initWith(const JniSharedStr& name, bool eager, JNIEnv* env);
  const JniSharedStr& getClassName() const { return _className; }
  jclass getClass() const { return _classRef; }
  bool isInterface() const { return _isInterface; }
  const JniSharedStrVec& getParamedTypes() const { return _paramedTypes; }
  bool isGeneric() const { return _paramedTypes && !_paramedTypes->empty(); }

  std::shared_ptr<JavaFieldList> getFields(JNIEnv* env);
  std::shared_ptr<JavaMethodList> getMethods(JNIEnv* env);
  bool anyFieldGeneric(JNIEnv* env);
  bool anyMethodGeneric(JNIEnv* env);
  // The public constructor without parameters (building the method table), or null.
  std::shared_ptr<JavaMethodInfo> getDefaultConstructor(JNIEnv* env);
  // A new local reference made by the default constructor, or null.
  jobject newRawInstance(JNIEnv* env);

  // Set by the member discovery.
  void setDescription(bool isInterface, JniSharedStrVec paramedTypes) {
    _isInterface = isInterface;
    _paramedTypes = std::move(paramedTypes);
  }
  void setDefaultConstructor(std::shared_ptr<JavaMethodInfo> constructor) { _defaultConstructor = std::move(constructor); }

 protected:
  virtual std::shared_ptr<JavaFieldList> doGetFields(JNIEnv* env);
  virtual std::shared_ptr<JavaMethodList> doGetMethods(JNIEnv* env);

 private:
  JniSharedStr _className;
  jclass _classRef = nullptr;
  std::shared_ptr<JavaMethodInfo> _defaultConstructor;
  bool _isInterface = false;
  JniSharedStrVec _paramedTypes;
  std::shared_ptr<JavaFieldList> _fields;
  std::shared_ptr<JavaMethodList> _methods;
};

class JavaClass : public std::enable_shared_from_this<JavaClass> {
 public:
  JavaClass() = default;
  explicit JavaClass(const char* name) { setClassName(name); }
  virtual ~JavaClass() = default;

  // The name as stored: dotted ("java.lang.String"); null when none.
  const JniSharedStr& getClassName() const { return _className; }
  // The part after the last '.', the whole name when it has none.
  JniSharedStr getSimpleName() const;
  const char* className2Print() const { return JniStrUtil::toPrint(_className); }
  // Stores a copy of the text with every '/' turned into '.'.
  void setClassName(const char* name);
  void setBuiltin(bool builtin) { _builtin = builtin; }
  bool isBuiltin() const { return _builtin; }

  // Looks the class up through JNI; false without a name or when it is not found.
  virtual bool init(JNIEnv* env);
  const std::shared_ptr<JavaClassInfo>& getClassInfo() const { return _classInfo; }
  jclass getClass() const { return _classInfo ? _classInfo->getClass() : nullptr; }
  bool isInterface() const { return _classInfo && _classInfo->isInterface(); }

  // The same shared string when it is null or holds no '/'; otherwise a dotted copy.
  static JniSharedStr normalizeClassName(const JniSharedStr& name);

 private:
  JniSharedStr _className;
  bool _builtin = false;
  std::shared_ptr<JavaClassInfo> _classInfo;
};

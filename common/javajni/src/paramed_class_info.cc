#include "javajni/paramed_class_info.h"

#include <unordered_map>

#include "core/vev2_glog.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_class_info_helper.h"
#include "javajni/java_value_type.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"

bool ParamedClassInfo::initWith(const JniSharedStr& name, jclass classRef, bool eager, JNIEnv* env) {
  if (!JavaClassInfo::initWith(name, classRef, false, env)) return false;
  auto paramed = _paramedClass.lock();
  auto generic = paramed ? paramed->getGenericClass() : nullptr;
  _genericClassInfo = generic ? generic->getClassInfo() : nullptr;
  if (!_genericClassInfo) return false;
  setDescription(_genericClassInfo->isInterface(), nullptr);
  setDefaultConstructor(_genericClassInfo->getDefaultConstructor(nullptr));
  if (eager) {
    getFields(env);
    getMethods(env);
  }
  return true;
}

std::shared_ptr<JavaFieldList> ParamedClassInfo::dumpFields(JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (!_genericClassInfo->anyFieldGeneric(nullptr)) return _genericClassInfo->getFields(nullptr);
  auto genericFields = _genericClassInfo->getFields(nullptr);
  auto list = std::make_shared<JavaFieldList>(genericFields->size());
  if (genericFields->empty() || env == nullptr) return genericFields;
  // The reflected fields by name: the table leaves out fields it could not describe, so the
  // positions of the two lists need not agree.
  JniLocalRefs reflected{env, {}};
  auto& engine = ReflectionEngine::get();
  engine.getFields(env, _genericClassInfo->getClass(), reflected.refs);
  std::unordered_map<std::string, jobject> byName;
  for (jobject f : reflected.refs) {
    auto fieldName = engine.getFieldName(env, f);
    if (fieldName) byName.emplace(*fieldName, f);
  }
  for (size_t i = 0; i < genericFields->size(); ++i) {
    const auto& field = (*genericFields)[i];
    auto it = field && field->isGeneric() && field->name ? byName.find(*field->name) : byName.end();
    (*list)[i] = it != byName.end() ? convertField(field, it->second, env) : field;
  }
  return list;
}

std::shared_ptr<JavaMethodList> ParamedClassInfo::dumpMethods(JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (!_genericClassInfo->anyMethodGeneric(nullptr) || env == nullptr) return _genericClassInfo->getMethods(nullptr);
  auto genericMethods = _genericClassInfo->getMethods(nullptr);
  auto list = std::make_shared<JavaMethodList>(genericMethods->size());
  for (size_t i = 0; i < genericMethods->size(); ++i) {
    const auto& method = (*genericMethods)[i];
    (*list)[i] = method && method->isGeneric() ? convertMethod(method, env) : method;
  }
  return list;
}

std::shared_ptr<JavaFieldInfo> ParamedClassInfo::convertField(const std::shared_ptr<JavaFieldInfo>& field,
                                                              jobject fieldObj, JNIEnv* env) {
  auto converted = std::make_shared<JavaFieldInfo>(field->name);
  converted->fieldId = field->fieldId;
  converted->staticFlag = field->staticFlag;
  JniLocalRefs refs{env, {}};
  convertType(*field, *converted, refs.keep(ReflectionEngine::get().getFieldGenericType(env, fieldObj)), env);
  return converted;
}

std::shared_ptr<JavaMethodInfo> ParamedClassInfo::convertMethod(const std::shared_ptr<JavaMethodInfo>& method,
                                                                JNIEnv* env) {
  auto converted = std::make_shared<JavaMethodInfo>(method->name);
  converted->staticFlag = method->staticFlag;
  converted->methodId = method->methodId;
  auto& engine = ReflectionEngine::get();
  JniLocalRefs refs{env, {}};
  jobject methodObj = refs.keep(env->ToReflectedMethod(getClass(), method->methodId, method->staticFlag));
  if (jniExceptionRaised(env, "Error occurred during ToReflectedMethod()")) methodObj = nullptr;
  if (method->isReturnTypeGeneric() && methodObj != nullptr) {
    convertType(method->returnType, converted->returnType,
                refs.keep(engine.getMethodGenericReturnType(env, methodObj)), env);
  } else {
    copyType(method->returnType, converted->returnType);
  }
  if (!method->anyParameterGeneric()) {
    converted->parameters = method->parameters;
    return converted;
  }
  const size_t n = method->getParametersCount();
  converted->parameters = std::make_shared<JavaParameterList>(n);
  JniLocalRefs params{env, {}};
  if (methodObj != nullptr) engine.getMethodParameters(env, methodObj, params.refs);
  for (size_t i = 0; i < n; ++i) {
    const auto& parameter = (*method->parameters)[i];
    const bool convert = parameter && parameter->isGeneric() && i < params.refs.size();
    (*converted->parameters)[i] = convert ? convertParameter(parameter, params.refs[i], env) : parameter;
  }
  return converted;
}

std::shared_ptr<JavaParameterInfo> ParamedClassInfo::convertParameter(const std::shared_ptr<JavaParameterInfo>& parameter,
                                                                      jobject parameterObj, JNIEnv* env) {
  auto converted = std::make_shared<JavaParameterInfo>();
  converted->name = parameter->name;
  JniLocalRefs refs{env, {}};
  convertType(*parameter, *converted, refs.keep(ReflectionEngine::get().getParameterGenericType(env, parameterObj)),
              env);
  return converted;
}

void ParamedClassInfo::copyType(const JavaTypeInfo& source, JavaTypeInfo& target) {
  target.typeName = source.typeName;
  target.type = source.type;
  target.paramedType = source.paramedType;
}

void ParamedClassInfo::convertType(const JavaTypeInfo& source, JavaTypeInfo& target, jobject typeObj, JNIEnv* env) {
  copyType(source, target);
  if (!source.isGeneric() || typeObj == nullptr) return;
  convertType(source.paramedType, target, typeObj, env);
}

bool ParamedClassInfo::convertType(const JniSharedStr& typeName, JavaTypeInfo& target, jobject typeObj, JNIEnv* env) {
  target.type = nullptr;
  target.paramedType = nullptr;
  auto& engine = ReflectionEngine::get();
  if (engine.isTypeVariable(env, typeObj)) {
    VLOG(10) << "Found type variable type:" << JniStrUtil::toPrint(typeName);
    auto bound = interpretTypeVar(typeName, env);
    if (!bound) {
      VLOG(10) << "Interpreting failed";
      return false;
    }
    target.typeName = bound->getTypeName();
    target.type = bound;
    VLOG(10) << "Interpreted as:" << JniStrUtil::toPrint(target.typeName);
    return true;
  }
  if (engine.isParameterizedType(env, typeObj)) {
    VLOG(10) << "Found parameterized type:" << JniStrUtil::toPrint(typeName);
    JniLocalRefs refs{env, {}};
    auto rawName = engine.getTypeNameFromType(env, refs.keep(engine.getRawType(env, typeObj)));
    VLOG(10) << "ParameterizedType class name:" << JniStrUtil::toPrint(rawName);
    std::string text = "JX{" + std::string(JniStrUtil::toPrint(rawName)) + ":";
    JniLocalRefs args{env, {}};
    engine.getActualTypeArguments(env, typeObj, args.refs);
    for (size_t i = 0; i < args.refs.size(); ++i) {
      auto arg = convertType(args.refs[i], env);
      if (!arg) {
        VLOG(10) << "Interpreting failed";
        return false;
      }
      VLOG(10) << "Converted type argument:" << JniStrUtil::toPrint(arg->typeName);
      text += JniStrUtil::toPrint(arg->typeName);
      if (i + 1 != args.refs.size()) text += ",";
    }
    target.typeName = std::make_shared<std::string>(std::move(text));
    VLOG(10) << "Interpreted as:" << *target.typeName;
    return true;
  }
  if (engine.isWildcardType(env, typeObj)) {
    VLOG(10) << "Found Wildcard type:" << JniStrUtil::toPrint(typeName);
    auto firstBound = [&](bool lower, const char* what) -> std::shared_ptr<JavaTypeInfo> {
      JniLocalRefs bounds{env, {}};
      if (lower) {
        engine.getLowerBounds(env, typeObj, bounds.refs);
      } else {
        engine.getUpperBounds(env, typeObj, bounds.refs);
      }
      if (bounds.refs.empty() || bounds.refs[0] == nullptr || engine.isObjectClass(env, bounds.refs[0])) return nullptr;
      auto converted = convertType(bounds.refs[0], env);
      if (converted) VLOG(10) << what << JniStrUtil::toPrint(converted->typeName);
      return converted;
    };
    auto lower = firstBound(true, "Converted lower bound:");
    auto upper = firstBound(false, "Converted upper bound:");
    if (lower) {
      target.typeName = std::make_shared<std::string>("JXE?<" + std::string(JniStrUtil::toPrint(lower->typeName)));
    } else if (upper) {
      target.typeName = std::make_shared<std::string>("JXE?>" + std::string(JniStrUtil::toPrint(upper->typeName)));
    } else {
      return false;
    }
    VLOG(10) << "Interpreted as:" << *target.typeName;
    return true;
  }
  if (engine.isGenericArrayType(env, typeObj)) VLOG(10) << "Found generic array type:" << JniStrUtil::toPrint(typeName);
  return false;
}

std::shared_ptr<JavaTypeInfo> ParamedClassInfo::convertType(jobject typeObj, JNIEnv* env) {
  auto info = std::make_shared<JavaTypeInfo>();
  auto name = ReflectionEngine::get().getTypeNameFromType(env, typeObj);
  VLOG(10) << "Got a type arg with typeName:" << JniStrUtil::toPrint(name);
  if (!convertType(name, *info, typeObj, env)) return nullptr;
  VLOG(10) << "Got a type value:" << JniStrUtil::toPrint(info->typeName);
  return info;
}

std::shared_ptr<JavaValueType> ParamedClassInfo::interpretTypeVar(const JniSharedStr& name, JNIEnv*) {
  if (!name) return nullptr;
  auto paramed = _paramedClass.lock();
  const auto& vars = _genericClassInfo ? _genericClassInfo->getParamedTypes() : nullptr;
  const auto& args = paramed ? paramed->getParamedTypes() : nullptr;
  VLOG(10) << "InterpretTypeVar:typeVarName=" << *name;
  if (JniStrUtil::startsWith(name->c_str(), "?") || !vars || !args) return nullptr;
  size_t pos = 0;
  while (pos < vars->size() && !JniStrUtil::equals((*vars)[pos], name)) ++pos;
  return pos < vars->size() && pos < args->size() ? (*args)[pos] : nullptr;
}

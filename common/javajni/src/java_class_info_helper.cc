#include "javajni/java_class_info_helper.h"

#include "core/vev2_glog.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_class.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"

namespace {

// The class's name as Java gives it; the class reference is released.
JniSharedStr classNameOf(JNIEnv* env, jobject clazz) {
  if (clazz == nullptr) return nullptr;
  auto name = ReflectionEngine::get().getClassName(env, clazz);
  return name;
}

// The generic name when the generic type is not the raw class itself.
void genericIfDifferent(JavaTypeInfo& info, jobject raw, jobject generic, JNIEnv* env) {
  if (generic != nullptr && !env->IsSameObject(raw, generic)) JavaClassInfoHelper::getGenericType(info, generic, env);
}

}  // namespace

void JavaClassInfoHelper::dumpClass(JavaClassInfo& classInfo, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return;
  classInfo.setDescription(ReflectionEngine::get().isInterface(env, classInfo.getClass()),
                           getTypeVariables(classInfo.getClass(), env));
}

JniSharedStrVec JavaClassInfoHelper::getTypeVariables(jclass classRef, JNIEnv* env) {
  auto names = std::make_shared<std::vector<JniSharedStr>>();
  env = checkAndGetJniEnv(env);
  if (env == nullptr || classRef == nullptr) return names;
  JniLocalRefs vars{env, {}};
  ReflectionEngine::get().getTypeParameters(env, classRef, vars.refs);
  for (jobject v : vars.refs) {
    auto name = ReflectionEngine::get().getTypeNameFromType(env, v);
    if (name) names->push_back(name);
  }
  return names;
}

std::shared_ptr<JavaFieldList> JavaClassInfoHelper::dumpFields(JavaClassInfo& classInfo, JNIEnv* env) {
  auto table = std::make_shared<JavaFieldList>();
  env = checkAndGetJniEnv(env);
  if (env == nullptr || classInfo.getClass() == nullptr) return table;
  JniLocalRefs fields{env, {}};
  ReflectionEngine::get().getFields(env, classInfo.getClass(), fields.refs);
  table->reserve(fields.refs.size());
  for (jobject f : fields.refs) {
    auto record = dumpField(env, f, classInfo.isGeneric());
    if (record) table->push_back(record);
  }
  table->shrink_to_fit();
  return table;
}

std::shared_ptr<JavaFieldInfo> JavaClassInfoHelper::dumpField(JNIEnv* env, jobject fieldObj, bool withGeneric) {
  auto& engine = ReflectionEngine::get();
  auto name = engine.getFieldName(env, fieldObj);
  if (!name) return nullptr;
  jint modifiers = engine.getFieldModifier(env, fieldObj);
  if (!engine.isPublic(env, modifiers)) {
    LOG(INFO) << "Found non-public field and skipped:" << JniStrUtil::toPrint(name);
    return nullptr;
  }
  auto record = std::make_shared<JavaFieldInfo>(name);
  record->staticFlag = engine.isStatic(env, modifiers);
  record->fieldId = env->FromReflectedField(fieldObj);
  JniLocalRefs types{env, {}};
  jobject type = types.keep(engine.getFieldType(env, fieldObj));
  record->typeName = classNameOf(env, type);
  if (withGeneric) genericIfDifferent(*record, type, types.keep(engine.getFieldGenericType(env, fieldObj)), env);
  return record;
}

std::shared_ptr<JavaMethodList> JavaClassInfoHelper::dumpMethods(JavaClassInfo& classInfo, JNIEnv* env) {
  auto table = std::make_shared<JavaMethodList>();
  env = checkAndGetJniEnv(env);
  if (env == nullptr || classInfo.getClass() == nullptr) return table;
  auto& engine = ReflectionEngine::get();
  const bool objectClass = engine.isObjectClass(env, classInfo.getClass());
  JniLocalRefs constructors{env, {}};
  JniLocalRefs methods{env, {}};
  engine.getConstructors(env, classInfo.getClass(), constructors.refs);
  engine.getMethods(env, classInfo.getClass(), methods.refs);
  table->reserve(constructors.refs.size() + methods.refs.size());
  for (jobject c : constructors.refs) {
    auto record = dumpConstructor(env, c);
    if (!record) continue;
    table->push_back(record);
    if (record->getParametersCount() == 0) classInfo.setDefaultConstructor(record);
  }
  for (jobject m : methods.refs) {
    auto record = dumpMethod(env, m, objectClass, classInfo.isGeneric());
    if (record) table->push_back(record);
  }
  table->shrink_to_fit();
  return table;
}

namespace {

std::shared_ptr<JavaParameterList> dumpParameters(JNIEnv* env, std::vector<jobject>& params, bool withGeneric) {
  auto list = std::make_shared<JavaParameterList>();
  for (jobject p : params) {
    auto record = JavaClassInfoHelper::dumpParameter(env, p, withGeneric);
    if (record) list->push_back(record);
  }
  return list;
}

}  // namespace

std::shared_ptr<JavaMethodInfo> JavaClassInfoHelper::dumpMethod(JNIEnv* env, jobject methodObj, bool keepObjectMethods,
                                                                 bool withGeneric) {
  auto& engine = ReflectionEngine::get();
  auto name = engine.getMethodName(env, methodObj);
  if (!name) return nullptr;
  if (!keepObjectMethods && JavaObjectClass::isObjectMethod(*name)) return nullptr;
  jint modifiers = engine.getMethodModifier(env, methodObj);
  if (!engine.isPublic(env, modifiers)) {
    LOG(INFO) << "Found non-public method and skipped:" << JniStrUtil::toPrint(name);
    return nullptr;
  }
  auto record = std::make_shared<JavaMethodInfo>(name);
  record->staticFlag = engine.isStatic(env, modifiers);
  record->methodId = env->FromReflectedMethod(methodObj);
  JniLocalRefs params{env, {}};
  engine.getMethodParameters(env, methodObj, params.refs);
  record->parameters = dumpParameters(env, params.refs, withGeneric);
  JniLocalRefs types{env, {}};
  jobject returnType = types.keep(engine.getMethodReturnType(env, methodObj));
  record->returnType.typeName = classNameOf(env, returnType);
  if (withGeneric) {
    genericIfDifferent(record->returnType, returnType, types.keep(engine.getMethodGenericReturnType(env, methodObj)),
                       env);
  }
  return record;
}

std::shared_ptr<JavaMethodInfo> JavaClassInfoHelper::dumpConstructor(JNIEnv* env, jobject constructorObj) {
  auto& engine = ReflectionEngine::get();
  auto name = engine.getConstructorName(env, constructorObj);
  jint modifiers = engine.getConstructorModifier(env, constructorObj);
  if (!engine.isPublic(env, modifiers)) {
    LOG(INFO) << "Found non-public constructor and skipped:" << JniStrUtil::toPrint(name);
    return nullptr;
  }
  auto record = std::make_shared<JavaMethodInfo>(name);
  record->constructorFlag = true;
  record->staticFlag = true;
  record->methodId = env->FromReflectedMethod(constructorObj);
  JniLocalRefs params{env, {}};
  engine.getConstructorParameters(env, constructorObj, params.refs);
  record->parameters = dumpParameters(env, params.refs, false);
  return record;
}

std::shared_ptr<JavaParameterInfo> JavaClassInfoHelper::dumpParameter(JNIEnv* env, jobject parameterObj,
                                                                      bool withGeneric) {
  auto& engine = ReflectionEngine::get();
  auto name = engine.getParameterName(env, parameterObj);
  JniLocalRefs types{env, {}};
  jobject type = types.keep(engine.getParameterType(env, parameterObj));
  auto record = std::make_shared<JavaParameterInfo>(name, classNameOf(env, type));
  if (withGeneric) genericIfDifferent(*record, type, types.keep(engine.getParameterGenericType(env, parameterObj)), env);
  return record;
}

void JavaClassInfoHelper::getGenericType(JavaTypeInfo& typeInfo, jobject typeObj, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return;
  typeInfo.paramedType = ReflectionEngine::get().getTypeNameFromType(env, typeObj);
}

#include "javajni/java_member_info.h"

#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "javajni/type_name_util.h"

JniSharedStr JavaTypeInfo::getTypeDesc(bool qualified) const {
  return TypeNameUtil::getTypeDesc(typeName, qualified);
}

JniSharedStr JavaParameterInfo::toString(bool qualified) const {
  return std::make_shared<std::string>(*getTypeDesc(qualified) + " " + JniStrUtil::toPrint(name));
}

JniSharedStr JavaParameterInfo::toStringGeneric() const {
  if (!paramedType) return nullptr;
  return std::make_shared<std::string>(*paramedType + " " + JniStrUtil::toPrint(name));
}

bool JavaMethodInfo::anyParameterGeneric() const {
  if (!parameters) return false;
  for (const auto& p : *parameters) {
    if (p && p->isGeneric()) return true;
  }
  return false;
}

JniSharedStr JavaMethodInfo::dumpMethod() const {
  std::string text = staticFlag ? "static " : "";
  text += JniStrUtil::toPrint(returnType.typeName);
  text += " ";
  text += JniStrUtil::toPrint(name);
  text += "(";
  for (size_t i = 0; parameters && i < parameters->size(); ++i) {
    if (i > 0) text += ", ";
    text += JniStrUtil::toPrint((*parameters)[i] ? (*parameters)[i]->typeName : nullptr);
  }
  return std::make_shared<std::string>(text + ")");
}

JniSharedStr JavaMethodInfo::toString(bool qualified) const {
  auto declaration = [this](bool generic, bool q) {
    std::string text = staticFlag ? "static " : "";
    if (!constructorFlag) {
      text += generic && returnType.paramedType ? *returnType.paramedType : *returnType.getTypeDesc(q);
      text += " ";
    }
    text += JniStrUtil::toPrint(name);
    text += "(";
    bool first = true;
    for (size_t i = 0; parameters && i < parameters->size(); ++i) {
      const auto& p = (*parameters)[i];
      if (!p) continue;
      if (!first) text += ", ";
      first = false;
      text += generic && p->paramedType ? *p->paramedType + " " + JniStrUtil::toPrint(p->name) : *p->toString(q);
    }
    return text + ")";
  };
  std::string text = isGeneric() ? declaration(true, true) + "\n" : "";
  return std::make_shared<std::string>(text + declaration(false, qualified));
}

JniSharedStr JavaMethodInfo::dumpMethod(const JniSharedStr& name,
                                        const std::vector<std::shared_ptr<JavaValueType>>& argTypes) {
  std::string text = JniStrUtil::toPrint(name);
  text += "(";
  for (size_t i = 0; i < argTypes.size(); ++i) {
    if (i > 0) text += ", ";
    text += JniStrUtil::toPrint(argTypes[i] ? argTypes[i]->getTypeName() : nullptr);
  }
  return std::make_shared<std::string>(text + ")");
}

bool JavaParameterInfo::isAssignableFrom(const std::shared_ptr<JavaValueType>& argType) {
  if (!argType) return false;
  if (JniStrUtil::equals(argType->getTypeName(), typeName)) return true;
  const auto& own = javaTypeOf(*this);
  return own && own->isAssignableFrom(argType);
}

#include "javajni/java_class.h"

#include <algorithm>

#include "javajni/type_name_util.h"

JniSharedStr JavaClass::getSimpleName() const { return TypeNameUtil::getSimpleName(_className); }

void JavaClass::setClassName(const char* name) {
  _className = normalizeClassName(name != nullptr ? std::make_shared<std::string>(name) : nullptr);
}

JniSharedStr JavaClass::normalizeClassName(const JniSharedStr& name) {
  if (!name || name->find('/') == std::string::npos) return name;
  auto dotted = std::make_shared<std::string>(*name);
  std::replace(dotted->begin(), dotted->end(), '/', '.');
  return dotted;
}

/*
 * Prints an extended attribute as its namespace number, name and value, joined by colons.
 */
#include "core/qvo_xattr.h"

#include <string>

QvoSharedString QvoXAttr::toString() const {
  std::string text = std::to_string(nameSpace_);
  text += ':';
  text += QvoStrUtil::toPrint(name_);
  text += ':';
  text += QvoStrUtil::toPrint(value_);
  return std::make_shared<std::string>(std::move(text));
}

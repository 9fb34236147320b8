// Extended attributes and the options records of their operations.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_class_export.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_meta_options_fields.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

// One extended attribute: namespace, name and value. The producer always sets the namespace.
class QVO_CLASS_EXPORT QvoXAttr {
 public:
  QvoXAttr() = default;

  int32_t getNameSpace() const { return nameSpace_; }
  void setNameSpace(int32_t nameSpace) { nameSpace_ = nameSpace; }
  QvoSharedString getName() const { return name_; }
  void setName(QvoSharedString name) { name_ = std::move(name); }
  QvoSharedString getValue() const { return value_; }
  void setValue(QvoSharedString value) { value_ = std::move(value); }

  // "<namespace>:<name>:<value>"; a null name or value prints as QvoStrUtil prints a null.
  QvoSharedString toString() const;

 private:
  int32_t nameSpace_ = 0;
  QvoSharedString name_;
  QvoSharedString value_;
};

class QvoSetXAttrOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(std::shared_ptr<QvoXAttr>, XAttr, xattr_, nullptr)
  // Set mode handed to the store.
  QVO_OPTION_FIELD(int32_t, Flag, flag_, 0)
};

// The attribute to remove, by its namespace and name.
class QvoRemoveXAttrOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(std::shared_ptr<QvoXAttr>, XAttr, xattr_, nullptr)
};

// The attributes to fetch, by their namespaces and names.
class QvoGetXAttrsOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoXAttrListPtr, XAttrs, xattrs_, nullptr)
};

class QvoListXAttrsOptions : public QvoPathedOptions {};

// Options records of the ACL operations.
#pragma once

#include "core/qvo_acl.h"
#include "core/qvo_meta_options_fields.h"
#include "core/qvo_options.h"

// The full ACL to set.
class QvoSetAclOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoAclEntryListPtr, AclSpec, aclSpec_, nullptr)
};

// Default true removes the default ACL, false the ACL.
class QvoRemoveAclOptions : public QvoPathedOptions {
  QVO_OPTION_FLAG(Default, default_, false)
};

class QvoGetAclStatusOptions : public QvoPathedOptions {};

class QvoRemoveAclEntriesOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoAclEntryListPtr, AclSpec, aclSpec_, nullptr)
};

// Entries to add or change.
class QvoModifyAclEntriesOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(QvoAclEntryListPtr, AclSpec, aclSpec_, nullptr)
};

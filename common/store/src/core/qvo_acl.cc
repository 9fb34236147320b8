#include "core/qvo_acl.h"

#include <string>

#include "core/qvo_status.h"

namespace {

constexpr const char* kEntryTypeNames[4] = {"USER", "GROUP", "MASK", "OTHER"};
constexpr const char* kActionSymbols[8] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
constexpr const char* kActionNames[8] = {"NONE", "EXECUTE",      "WRITE",      "WRITE_EXECUTE",
                                         "READ", "READ_EXECUTE", "READ_WRITE", "ALL"};
constexpr const char* kUnknown = "UNKNOWN";
constexpr const char* kDefaultScopeWord = "default";

// Index of the text in the table, compared in any letter case; -1 when absent.
template <size_t N>
int32_t findIgnoreCase(const char* const (&table)[N], const QvoSharedString& text) {
  if (!text) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (QvoStrUtil::equalsIgnoreCase(*text, table[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

std::shared_ptr<QvoStatus> invalid(const char* what, const QvoSharedString& text) {
  return std::make_shared<QvoStatus>(QvoStatusCode::INVALID_VALUE, std::string(what) + QvoStrUtil::toStrAllowingEmtpy(text));
}

bool isBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

QvoAclEntry::QvoAclEntry(int32_t type, QvoSharedString name, int32_t permission, int32_t scope)
    : type_(type), name_(std::move(name)), permission_(permission), scope_(scope) {}

QvoAclEntry::~QvoAclEntry() = default;

QvoSharedString QvoAclEntry::toStringStable() const {
  auto text = QvoStrUtil::toPtr();
  if (scope_ == QVO_ACL_ENTRY_SCOPE_DEFAULT) {
    text->append(kDefaultScopeWord).append(":");
  }
  if (type_ != QVO_ACL_ENTRY_TYPE_NOT_SET) {
    text->append(*aclEntryTypeToString(type_));
  }
  text->append(":");
  if (!QvoStrUtil::isEmpty(name_)) {
    text->append(*name_);
  }
  text->append(":");
  if (permission_ != -1) {
    text->append(*getSymbolFromAction(permission_));
  }
  return text;
}

QvoSharedString QvoAclEntry::toString() const { return toStringStable(); }

QvoSharedString QvoAclEntry::aclEntryTypeToString(int32_t type) {
  return QvoStrUtil::toPtr(type >= 0 && type <= 3 ? kEntryTypeNames[type] : kUnknown);
}

QvoSharedString QvoAclEntry::getSymbolFromAction(int32_t action) {
  return QvoStrUtil::toPtr(action >= 0 && action <= 7 ? kActionSymbols[action] : kActionSymbols[0]);
}

QvoSharedString QvoAclEntry::fsActionToString(int32_t action) {
  return QvoStrUtil::toPtr(action >= 0 && action <= 7 ? kActionNames[action] : kUnknown);
}

std::shared_ptr<QvoStatus> QvoAclEntry::parseAclEntryTypeFromString(const QvoSharedString& text, int32_t& type) {
  int32_t found = findIgnoreCase(kEntryTypeNames, text);
  if (found < 0) return invalid("invalid action ", text);
  type = found;
  return std::make_shared<QvoStatus>();
}

std::shared_ptr<QvoStatus> QvoAclEntry::getActionFromSymbol(const QvoSharedString& text, int32_t& action) {
  int32_t found = findIgnoreCase(kActionSymbols, text);
  if (found < 0) return invalid("invalid action ", text);
  action = found;
  return std::make_shared<QvoStatus>();
}

std::shared_ptr<QvoStatus> QvoAclEntry::getFsAction(const QvoSharedString& text, int32_t& action) {
  int32_t found = findIgnoreCase(kActionNames, text);
  if (found < 0) return invalid("invalid permission ", text);
  action = found;
  return std::make_shared<QvoStatus>();
}

std::shared_ptr<QvoAclEntry> QvoAclEntry::parseAclEntry(const QvoSharedString& text, bool includePermission) {
  if (!text) return nullptr;
  QvoStrings pieces;
  QvoStrUtil::splitStringWithEmptyString(*text, ":", pieces);
  if (pieces.empty()) return nullptr;

  auto entry = std::make_shared<QvoAclEntry>();
  size_t i = 0;
  if (*pieces[0] == kDefaultScopeWord) {
    entry->setScope(QVO_ACL_ENTRY_SCOPE_DEFAULT);
    i = 1;
  }

  if (i >= pieces.size()) return nullptr;
  int32_t type = QVO_ACL_ENTRY_TYPE_NOT_SET;
  if (!parseAclEntryTypeFromString(pieces[i], type)->isOk()) return nullptr;
  entry->setType(type);
  ++i;

  if (i < pieces.size()) {
    if (!pieces[i]->empty()) entry->setName(pieces[i]);
    ++i;
  }

  if (includePermission) {
    if (i >= pieces.size()) return nullptr;
    int32_t action = -1;
    if (!getActionFromSymbol(pieces[i], action)->isOk()) return nullptr;
    entry->setPermission(action);
    ++i;
  }

  if (i < pieces.size()) return nullptr;
  return entry;
}

QvoAclEntryListPtr QvoAclEntry::parseAclSpec(const QvoSharedString& text, bool includePermission) {
  auto entries = std::make_shared<QvoAclEntryList>();
  if (QvoStrUtil::isEmpty(text)) return entries;
  QvoStrings pieces;
  QvoStrUtil::splitString(*text, ",", pieces);
  for (const auto& piece : pieces) {
    // A piece of spaces only is as empty as one with nothing between the commas.
    if (isBlank(*piece)) continue;
    auto entry = parseAclEntry(piece, includePermission);
    if (!entry) return nullptr;
    entries->push_back(std::move(entry));
  }
  return entries;
}

QvoSharedString QvoAclEntry::aclSpecToString(const QvoAclEntryListPtr& list) {
  auto text = QvoStrUtil::toPtr();
  if (!list) return text;
  for (const auto& entry : *list) {
    if (!entry) continue;
    text->append(*entry->toStringStable()).append(",");
  }
  if (!text->empty()) text->pop_back();
  return text;
}

QvoAclStatus::QvoAclStatus() : entries_(std::make_shared<QvoAclEntryList>()) {}

QvoAclStatus::QvoAclStatus(QvoSharedString owner, QvoSharedString group, bool stickyBit, QvoAclEntryListPtr entries,
                           std::shared_ptr<QvoFilePermission> permission)
    : owner_(std::move(owner)),
      group_(std::move(group)),
      stickyBit_(stickyBit),
      entries_(std::move(entries)),
      permission_(std::move(permission)) {}

QvoAclStatus::~QvoAclStatus() = default;

void QvoAclStatus::addEntries(const QvoAclEntryListPtr& entries) {
  if (!entries || entries->empty()) return;
  if (!entries_) entries_ = std::make_shared<QvoAclEntryList>();
  QvoAclEntryList added(*entries);  // the given list may be this record's own
  entries_->insert(entries_->end(), added.begin(), added.end());
}

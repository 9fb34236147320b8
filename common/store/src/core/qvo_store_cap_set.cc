/*
 * Keeps a set of capability ids with a name for each, next to a constant table expanded from a
 * macro list. Ids outside kMinCapId to kMaxCapId are ignored by setCap and answered with false by
 * hasCapOf.
 */
#include "core/qvo_store_cap_set.h"

#include <iterator>

namespace {

#define QVO_OPERATION_CAP_ENTRY_(name, id) {id, #name},
constexpr QvoStoreCapSet::CapInfo kCapTable[] = {QVO_OPERATION_CAP_LIST(QVO_OPERATION_CAP_ENTRY_)};
#undef QVO_OPERATION_CAP_ENTRY_

bool validId(int id) { return id >= QvoStoreCapSet::kMinCapId && id <= QvoStoreCapSet::kMaxCapId; }

}  // namespace

const QvoStoreCapSet::CapInfo* QvoStoreCapSet::capTable() { return kCapTable; }

std::size_t QvoStoreCapSet::capTableSize() { return std::size(kCapTable); }

// Setting an id again replaces its name; a null name is stored as an empty string.
void QvoStoreCapSet::setCap(int id, const char* name) {
  if (!validId(id)) return;
  _ids.insert(id);
  _names[id] = name == nullptr ? std::string() : std::string(name);
}

bool QvoStoreCapSet::hasCapOf(int id) const { return validId(id) && _ids.count(id) != 0; }

QvoStoreCapSet& QvoStoreCapSet::operator|=(const QvoStoreCapSet& other) {
  // The standard library does not allow inserting a set's own range into itself, hence the early
  // return.
  if (this == &other) return *this;
  _ids.insert(other._ids.begin(), other._ids.end());
  // For an id present in both sets, the name from other wins.
  for (const auto& [id, name] : other._names) _names[id] = name;
  return *this;
}

std::string QvoStoreCapSet::toString() const {
  std::string out;
  for (const auto& entry : _names) {
    out += entry.second;
    out += '\n';
  }
  return out;
}

#include "ccapi/common/local_id_names.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

constexpr size_t kLookupBufferStart = 1024;
constexpr size_t kLookupBufferMax = 1 << 20;

// getpwuid_r and getgrgid_r answer "no such id" with 0 and no entry, or with one of these.
bool isNotFound(int rc) { return rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM; }

}  // namespace

LocalIdNames& LocalIdNames::instance() {
  // Never destroyed: calls on other threads may still run while the process exits.
  static auto* names = new LocalIdNames(&LocalIdNames::lookupUser, &LocalIdNames::lookupGroup);
  return *names;
}

LocalIdNames::LocalIdNames(Lookup users, Lookup groups, std::chrono::steady_clock::duration expiry, Clock clock,
                           size_t capacity)
    : _users(std::move(users)),
      _groups(std::move(groups)),
      _expiry(expiry),
      _clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      _capacity(capacity > 0 ? capacity : 1) {}

std::string LocalIdNames::userName(uid_t uid) { return resolve(_userTable, _users, static_cast<unsigned>(uid)); }

std::string LocalIdNames::groupName(gid_t gid) { return resolve(_groupTable, _groups, static_cast<unsigned>(gid)); }

std::string LocalIdNames::resolve(Table& table, const Lookup& lookup, unsigned id) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = table.find(id);
    if (it != table.end() && _clock() < it->second.expires) return it->second.name;
  }
  // The database may be remote (LDAP): look up without holding the lock.
  std::optional<std::string> name = lookup(id);
  if (!name.has_value()) return std::string();
  std::lock_guard<std::mutex> lock(_mutex);
  const auto now = _clock();
  if (table.size() >= _capacity && table.find(id) == table.end()) {
    std::erase_if(table, [&](const auto& kv) { return !(now < kv.second.expires); });
    if (table.size() >= _capacity) table.clear();
  }
  table[id] = Entry{*name, now + _expiry};
  return std::move(*name);
}

std::optional<std::string> LocalIdNames::lookupUser(unsigned uid) {
  std::vector<char> buffer(kLookupBufferStart);
  while (true) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int rc = getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kLookupBufferMax) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && found != nullptr) return std::string(found->pw_name != nullptr ? found->pw_name : "");
    if (isNotFound(rc)) return std::string();
    return std::nullopt;
  }
}

std::optional<std::string> LocalIdNames::lookupGroup(unsigned gid) {
  std::vector<char> buffer(kLookupBufferStart);
  while (true) {
    struct group entry {};
    struct group* found = nullptr;
    const int rc = getgrgid_r(static_cast<gid_t>(gid), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kLookupBufferMax) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && found != nullptr) return std::string(found->gr_name != nullptr ? found->gr_name : "");
    if (isNotFound(rc)) return std::string();
    return std::nullopt;
  }
}

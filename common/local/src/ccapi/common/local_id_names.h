// User and group names of numeric ids, from the account database (NSS), kept for a short time so
// that the status of many entries (a listing) does not read the database once per entry.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class LocalIdNames {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Name of an id; empty when the database has no entry for it, none when the database failed
  // (such an answer is not kept).
  using Lookup = std::function<std::optional<std::string>(unsigned id)>;

  // How long a looked-up name (or the absence of one) is used before it is looked up again.
  static constexpr std::chrono::seconds kDefaultExpiry{10};
  // Entries kept per kind; when full, expired entries go, and all of them when none has expired.
  static constexpr size_t kDefaultCapacity = 4096;

  // The process-wide cache over the account database.
  static LocalIdNames& instance();

  LocalIdNames(Lookup users, Lookup groups, std::chrono::steady_clock::duration expiry = kDefaultExpiry,
               Clock clock = nullptr, size_t capacity = kDefaultCapacity);

  // Empty when the id has no entry.
  std::string userName(uid_t uid);
  std::string groupName(gid_t gid);

  // Name lookups in the account database, without the cache.
  static std::optional<std::string> lookupUser(unsigned uid);
  static std::optional<std::string> lookupGroup(unsigned gid);

 private:
  struct Entry {
    std::string name;
    std::chrono::steady_clock::time_point expires;
  };
  using Table = std::unordered_map<unsigned, Entry>;

  std::string resolve(Table& table, const Lookup& lookup, unsigned id);

  Lookup _users;
  Lookup _groups;
  std::chrono::steady_clock::duration _expiry;
  Clock _clock;
  size_t _capacity;
  std::mutex _mutex;
  Table _userTable;
  Table _groupTable;
};

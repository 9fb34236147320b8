#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "ccapi/common/local_id_names.h"

namespace {

using namespace std::chrono_literals;

// An account database in memory that counts its lookups and can be made to fail.
struct FakeDatabase {
  std::map<unsigned, std::string> names;
  int lookups = 0;
  bool failing = false;

  LocalIdNames::Lookup lookup() {
    return [this](unsigned id) -> std::optional<std::string> {
      ++lookups;
      if (failing) return std::nullopt;
      auto it = names.find(id);
      return it == names.end() ? std::string() : it->second;
    };
  }
};

class LocalIdNamesTest : public ::testing::Test {
 protected:
  LocalIdNames make(size_t capacity = LocalIdNames::kDefaultCapacity) {
    return LocalIdNames(users_.lookup(), groups_.lookup(), 10s, [this] { return now_; }, capacity);
  }

  FakeDatabase users_{{{1000, "alice"}, {0, "root"}}};
  FakeDatabase groups_{{{1000, "staff"}}};
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(LocalIdNamesTest, NamesAreKeptUntilTheyExpire) {
  auto names = make();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(names.userName(1000), "alice");
  EXPECT_EQ(users_.lookups, 1);

  users_.names[1000] = "bob";
  now_ += 9s;
  EXPECT_EQ(names.userName(1000), "alice");
  EXPECT_EQ(users_.lookups, 1);
  now_ += 1s;
  EXPECT_EQ(names.userName(1000), "bob");
  EXPECT_EQ(names.userName(1000), "bob");
  EXPECT_EQ(users_.lookups, 2);
}

TEST_F(LocalIdNamesTest, UsersAndGroupsAreSeparateTables) {
  auto names = make();
  EXPECT_EQ(names.userName(1000), "alice");
  EXPECT_EQ(names.groupName(1000), "staff");
  EXPECT_EQ(names.groupName(0), "");
  EXPECT_EQ(names.userName(0), "root");
  EXPECT_EQ(users_.lookups, 2);
  EXPECT_EQ(groups_.lookups, 2);
}

// An id without an entry answers empty and is kept like a name; a failing database is asked again.
TEST_F(LocalIdNamesTest, UnknownIdsAreKeptFailuresAreNot) {
  auto names = make();
  EXPECT_EQ(names.userName(4242), "");
  EXPECT_EQ(names.userName(4242), "");
  EXPECT_EQ(users_.lookups, 1);

  users_.failing = true;
  EXPECT_EQ(names.userName(7), "");
  EXPECT_EQ(names.userName(7), "");
  EXPECT_EQ(users_.lookups, 3);
  users_.failing = false;
  users_.names[7] = "seven";
  EXPECT_EQ(names.userName(7), "seven");
  EXPECT_EQ(names.userName(7), "seven");
  EXPECT_EQ(users_.lookups, 4);
}

// A full table drops expired entries first, and everything when none has expired.
TEST_F(LocalIdNamesTest, TableStaysWithinItsCapacity) {
  users_.names = {{1, "a"}, {2, "b"}, {3, "c"}};
  auto names = make(2);
  EXPECT_EQ(names.userName(1), "a");
  now_ += 11s;
  EXPECT_EQ(names.userName(2), "b");
  EXPECT_EQ(names.userName(3), "c");  // 1 had expired and made room
  EXPECT_EQ(names.userName(2), "b");
  EXPECT_EQ(users_.lookups, 3);
  EXPECT_EQ(names.userName(1), "a");  // full of live entries: cleared
  EXPECT_EQ(users_.lookups, 4);
  EXPECT_EQ(names.userName(1), "a");
  EXPECT_EQ(names.userName(2), "b");
  EXPECT_EQ(users_.lookups, 5);
}

// The process-wide cache answers what the account database answers.
TEST(LocalIdNamesSystemTest, ProcessCacheMatchesTheAccountDatabase) {
  auto& names = LocalIdNames::instance();
  const struct passwd* self = ::getpwuid(::getuid());
  const struct group* selfGroup = ::getgrgid(::getgid());
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(names.userName(0), "root");
    EXPECT_EQ(names.groupName(0), "root");
    EXPECT_EQ(names.userName(::getuid()), self != nullptr ? self->pw_name : "");
    EXPECT_EQ(names.groupName(::getgid()), selfGroup != nullptr ? selfGroup->gr_name : "");
  }
  const unsigned unknown = 3999999991u;
  ASSERT_EQ(::getpwuid(unknown), nullptr);
  ASSERT_EQ(::getgrgid(unknown), nullptr);
  EXPECT_EQ(names.userName(unknown), "");
  EXPECT_EQ(names.groupName(unknown), "");
  EXPECT_EQ(LocalIdNames::lookupUser(unknown), std::string());
  EXPECT_EQ(LocalIdNames::lookupUser(0), std::string("root"));
}

}  // namespace

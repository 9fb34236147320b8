#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/qvo_acl.h"
#include "core/qvo_permission.h"
#include "core/qvo_status.h"

namespace {

QvoSharedString S(const char* s) { return QvoStrUtil::toPtr(s); }

// ---- permission bits ----

struct ModeCase {
  int16_t mode;
  int32_t user, group, other;
  bool sticky;
  const char* symbol;
};

TEST(RecordsPermission, ModeDecodesPrintsAndRoundTrips) {
  const ModeCase cases[] = {
      {0644, 6, 4, 4, false, "rw-r--r--"},
      {0777, 7, 7, 7, false, "rwxrwxrwx"},
      {0, 0, 0, 0, false, "---------"},
      {0750, 7, 5, 0, false, "rwxr-x---"},
      // Sticky: "t" when others may execute, "T" otherwise.
      {01755, 7, 5, 5, true, "rwxr-xr-t"},
      {01751, 7, 5, 1, true, "rwxr-x--t"},
      {01777, 7, 7, 7, true, "rwxrwxrwt"},
      {01754, 7, 5, 4, true, "rwxr-xr-T"},
      {01770, 7, 7, 0, true, "rwxrwx--T"},
      {01000, 0, 0, 0, true, "--------T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    QvoFilePermission p(c.mode);
    EXPECT_EQ(p.getUserAction(), c.user);
    EXPECT_EQ(p.getGroupAction(), c.group);
    EXPECT_EQ(p.getOtherAction(), c.other);
    EXPECT_EQ(p.getStickyBit(), c.sticky);
    EXPECT_EQ(*p.getSymbol(), c.symbol);
    EXPECT_EQ(p.toShort(), c.mode);
    EXPECT_EQ(p.toExtendedShort(), c.mode);
    EXPECT_FALSE(p.getAclBit());
  }
}

TEST(RecordsPermission, BitsAboveTheStickyBitAreDropped) {
  QvoFilePermission p(static_cast<int16_t>(0x7FFF));
  EXPECT_EQ(p.toShort(), 0x3FF);
  QvoFilePermission negative(static_cast<int16_t>(-1));  // every bit set
  EXPECT_EQ(negative.toShort(), 0x3FF);
  EXPECT_EQ(*negative.getSymbol(), "rwxrwxrwt");
}

TEST(RecordsPermission, FromShortResetsEveryField) {
  QvoFilePermission p(01777);
  p.fromShort(0640);
  EXPECT_FALSE(p.getStickyBit());
  EXPECT_EQ(*p.getSymbol(), "rw-r-----");
}

TEST(RecordsPermission, SetStoresUncheckedValuesThatPrintAsNone) {
  QvoFilePermission p(0);
  p.set(5, 8, -1, true);
  EXPECT_EQ(p.getGroupAction(), 8);
  EXPECT_EQ(p.getOtherAction(), -1);
  // Out-of-range actions print as "---"; others cannot execute, so the sticky bit shows "T".
  EXPECT_EQ(*p.getSymbol(), "r-x-----T");
}

TEST(RecordsPermission, Defaults) {
  EXPECT_EQ(QvoFilePermission::getDefault()->toShort(), 511);
  EXPECT_EQ(QvoFilePermission::getFileDefault()->toShort(), 438);
  EXPECT_NE(QvoFilePermission::getDefault(), QvoFilePermission::getDefault());  // a new record each time
}

TEST(RecordsPermission, SymbolFromActionTable) {
  const char* expected[] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
  for (int32_t a = 0; a < 8; ++a) EXPECT_EQ(*QvoFilePermission::getSymbolFromAction(a), expected[a]);
  EXPECT_EQ(*QvoFilePermission::getSymbolFromAction(-1), "---");
  EXPECT_EQ(*QvoFilePermission::getSymbolFromAction(8), "---");
}

TEST(RecordsPermission, ExtensionAddsFlagsThroughTheBaseInterface) {
  auto base = std::make_shared<QvoFilePermission>(0644);
  struct Case {
    bool acl, second;
    int16_t extended;
  } cases[] = {{false, false, 420}, {true, false, 4516}, {false, true, 420 + 8192}, {true, true, 420 + 4096 + 8192}};
  for (const auto& c : cases) {
    std::shared_ptr<QvoFilePermission> p = std::make_shared<QvoFilePermissionExtension>(base, c.acl, c.second);
    EXPECT_EQ(p->toExtendedShort(), c.extended);
    EXPECT_EQ(p->getAclBit(), c.acl);
    EXPECT_EQ(p->toShort(), 420);
  }
  EXPECT_EQ(base->toExtendedShort(), 420);
  EXPECT_FALSE(base->getAclBit());
}

TEST(RecordsPermission, ExtensionKeepsStickyBitAndAcceptsNull) {
  QvoFilePermissionExtension sticky(std::make_shared<QvoFilePermission>(01755), true, false);
  EXPECT_TRUE(sticky.getStickyBit());
  EXPECT_EQ(sticky.toExtendedShort(), 01755 + 4096);
  QvoFilePermissionExtension none(nullptr, false, false);
  EXPECT_EQ(none.toShort(), 0);
}

// ---- ACL entry text ----

TEST(RecordsAclEntry, DefaultsAreNotSet) {
  QvoAclEntry e;
  EXPECT_EQ(e.getType(), -1);
  EXPECT_EQ(e.getName(), nullptr);
  EXPECT_EQ(e.getPermission(), -1);
  EXPECT_EQ(e.getScope(), 0);
  EXPECT_EQ(*e.toString(), "::");
}

TEST(RecordsAclEntry, PrintTable) {
  struct Case {
    int32_t type;
    const char* name;  // nullptr: null name
    int32_t permission, scope;
    const char* text;
  } cases[] = {
      {0, "alice", 7, 0, "USER:alice:rwx"},
      {1, nullptr, 5, 1, "default:GROUP::r-x"},
      {1, "", 5, 0, "GROUP::r-x"},  // an empty name prints like a null one
      {2, nullptr, 4, 0, "MASK::r--"},
      {3, nullptr, 0, 0, "OTHER::---"},
      {9, "x", 12, 0, "UNKNOWN:x:---"},
      {-1, "bob", -1, 1, "default::bob:"},
      {0, "bob", -1, 0, "USER:bob:"},
  };
  for (const auto& c : cases) {
    QvoAclEntry e(c.type, c.name ? S(c.name) : nullptr, c.permission, c.scope);
    EXPECT_EQ(*e.toStringStable(), c.text);
    EXPECT_EQ(*e.toString(), c.text);
  }
}

TEST(RecordsAclEntry, NameTables) {
  const char* types[] = {"USER", "GROUP", "MASK", "OTHER"};
  for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(*QvoAclEntry::aclEntryTypeToString(t), types[t]);
  EXPECT_EQ(*QvoAclEntry::aclEntryTypeToString(-1), "UNKNOWN");
  EXPECT_EQ(*QvoAclEntry::aclEntryTypeToString(4), "UNKNOWN");

  const char* actions[] = {"NONE", "EXECUTE", "WRITE", "WRITE_EXECUTE", "READ", "READ_EXECUTE", "READ_WRITE", "ALL"};
  for (int32_t a = 0; a < 8; ++a) {
    EXPECT_EQ(*QvoAclEntry::fsActionToString(a), actions[a]);
    int32_t parsed = -1;
    EXPECT_TRUE(QvoAclEntry::getFsAction(S(actions[a]), parsed)->isOk());
    EXPECT_EQ(parsed, a);
    EXPECT_EQ(*QvoAclEntry::getSymbolFromAction(a), *QvoFilePermission::getSymbolFromAction(a));
  }
  EXPECT_EQ(*QvoAclEntry::fsActionToString(-1), "UNKNOWN");
  EXPECT_EQ(*QvoAclEntry::fsActionToString(8), "UNKNOWN");
}

TEST(RecordsAclEntry, ParseStepsReportInvalidValueAndKeepTheOutput) {
  struct Case {
    std::shared_ptr<QvoStatus> (*parse)(const QvoSharedString&, int32_t&);
    QvoSharedString text;
    std::optional<int32_t> value;  // empty: failure
    const char* message;
  } cases[] = {
      {&QvoAclEntry::parseAclEntryTypeFromString, S("user"), 0, nullptr},
      {&QvoAclEntry::parseAclEntryTypeFromString, S("Other"), 3, nullptr},
      {&QvoAclEntry::parseAclEntryTypeFromString, S("person"), std::nullopt, "invalid action person"},
      {&QvoAclEntry::parseAclEntryTypeFromString, nullptr, std::nullopt, "invalid action "},
      {&QvoAclEntry::parseAclEntryTypeFromString, S(""), std::nullopt, "invalid action "},
      {&QvoAclEntry::getActionFromSymbol, S("RW-"), 6, nullptr},
      {&QvoAclEntry::getActionFromSymbol, S("---"), 0, nullptr},
      {&QvoAclEntry::getActionFromSymbol, S("rwz"), std::nullopt, "invalid action rwz"},
      {&QvoAclEntry::getActionFromSymbol, S("rwxx"), std::nullopt, "invalid action rwxx"},
      {&QvoAclEntry::getFsAction, S("read_write"), 6, nullptr},
      {&QvoAclEntry::getFsAction, S("UNKNOWN"), std::nullopt, "invalid permission UNKNOWN"},
      {&QvoAclEntry::getFsAction, nullptr, std::nullopt, "invalid permission "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QvoStrUtil::toPrint(c.text));
    int32_t out = 42;
    auto status = c.parse(c.text, out);
    ASSERT_NE(status, nullptr);
    if (c.value) {
      EXPECT_EQ(status->getErrCode(), 0);
      EXPECT_EQ(out, *c.value);
    } else {
      EXPECT_EQ(status->getErrCode(), 4120);
      ASSERT_NE(status->getErrMsg(), nullptr);
      EXPECT_EQ(*status->getErrMsg(), c.message);
      EXPECT_EQ(out, 42);
    }
  }
}

struct EntryExpect {
  int32_t scope, type;
  const char* name;  // nullptr: null name
  int32_t permission;
};

void expectEntry(const std::shared_ptr<QvoAclEntry>& e, const EntryExpect& x) {
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getScope(), x.scope);
  EXPECT_EQ(e->getType(), x.type);
  if (x.name) {
    ASSERT_NE(e->getName(), nullptr);
    EXPECT_EQ(*e->getName(), x.name);
  } else {
    EXPECT_EQ(e->getName(), nullptr);
  }
  EXPECT_EQ(e->getPermission(), x.permission);
}

TEST(RecordsAclEntry, ParseEntryTable) {
  struct Case {
    const char* text;
    bool withPermission;
    std::optional<EntryExpect> expect;  // empty: null result
  } cases[] = {
      {"user:alice:rwx", true, EntryExpect{0, 0, "alice", 7}},
      {"group::r-x", true, EntryExpect{0, 1, nullptr, 5}},
      {"default:user:bob:rw-", true, EntryExpect{1, 0, "bob", 6}},
      {"default:USER:bob:RW-", true, EntryExpect{1, 0, "bob", 6}},
      {"DEFAULT:user:bob:rw-", true, std::nullopt},  // the scope word is compared with case
      {"user:alice", false, EntryExpect{0, 0, "alice", -1}},
      {"user:alice", true, std::nullopt},
      {"user:alice:rwx", false, std::nullopt},  // a piece is left over
      {"user", false, EntryExpect{0, 0, nullptr, -1}},
      {"user:", false, EntryExpect{0, 0, nullptr, -1}},
      {"default", false, std::nullopt},
      {"default", true, std::nullopt},
      {"user:alice:rwx:x", true, std::nullopt},
      {"person:alice:rwx", true, std::nullopt},
      {"user:alice:rwz", true, std::nullopt},
      {" user : alice : rwx ", true, EntryExpect{0, 0, "alice", 7}},  // pieces are trimmed
      {"mask::r--", true, EntryExpect{0, 2, nullptr, 4}},
      {"other::---", true, EntryExpect{0, 3, nullptr, 0}},
      {"", true, std::nullopt},
      {":", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.withPermission ? " (with permission)" : ""));
    auto e = QvoAclEntry::parseAclEntry(S(c.text), c.withPermission);
    if (c.expect) {
      expectEntry(e, *c.expect);
    } else {
      EXPECT_EQ(e, nullptr);
    }
  }
  EXPECT_EQ(QvoAclEntry::parseAclEntry(nullptr, true), nullptr);
}

TEST(RecordsAclSpec, ParseSpecKeepsOrderAndFailsAsAWhole) {
  auto list = QvoAclEntry::parseAclSpec(S("user:alice:rwx,group::r-x,other::r--"), true);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  expectEntry((*list)[0], {0, 0, "alice", 7});
  expectEntry((*list)[1], {0, 1, nullptr, 5});
  expectEntry((*list)[2], {0, 3, nullptr, 4});

  EXPECT_EQ(QvoAclEntry::parseAclSpec(S("user:alice:rwx,person::r-x,other::r--"), true), nullptr);
  EXPECT_EQ(QvoAclEntry::parseAclSpec(S("user:alice:rwx,group::r-x,other::r--"), false), nullptr);

  auto spaced = QvoAclEntry::parseAclSpec(S("user:alice:rwx , ,group::r--"), true);
  ASSERT_NE(spaced, nullptr);
  ASSERT_EQ(spaced->size(), 2u);
  expectEntry((*spaced)[1], {0, 1, nullptr, 4});

  auto dropped = QvoAclEntry::parseAclSpec(S(",,user:bob,"), false);
  ASSERT_NE(dropped, nullptr);
  ASSERT_EQ(dropped->size(), 1u);

  for (auto empty : {QvoSharedString(), S("")}) {
    auto none = QvoAclEntry::parseAclSpec(empty, true);
    ASSERT_NE(none, nullptr);  // an empty list, not a failure
    EXPECT_TRUE(none->empty());
  }
}

TEST(RecordsAclSpec, PrintThenParseGivesTheEntriesBack) {
  auto entries = std::make_shared<QvoAclEntryList>();
  entries->push_back(std::make_shared<QvoAclEntry>(0, S("alice"), 7, 0));
  entries->push_back(std::make_shared<QvoAclEntry>(1, nullptr, 5, 0));
  entries->push_back(std::make_shared<QvoAclEntry>(3, nullptr, 4, 0));
  entries->push_back(std::make_shared<QvoAclEntry>(0, S("bob"), 6, 1));
  entries->push_back(std::make_shared<QvoAclEntry>(2, nullptr, 0, 1));

  auto text = QvoAclEntry::aclSpecToString(entries);
  EXPECT_EQ(*text, "USER:alice:rwx,GROUP::r-x,OTHER::r--,default:USER:bob:rw-,default:MASK::---");

  auto parsed = QvoAclEntry::parseAclSpec(text, true);
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(parsed->size(), entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    SCOPED_TRACE(i);
    const auto& want = *(*entries)[i];
    EntryExpect x{want.getScope(), want.getType(), want.getName() ? want.getName()->c_str() : nullptr,
                  want.getPermission()};
    expectEntry((*parsed)[i], x);
  }
}

TEST(RecordsAclSpec, PrintEmptyAndSingle) {
  EXPECT_EQ(*QvoAclEntry::aclSpecToString(nullptr), "");
  EXPECT_EQ(*QvoAclEntry::aclSpecToString(std::make_shared<QvoAclEntryList>()), "");
  auto one = std::make_shared<QvoAclEntryList>(1, std::make_shared<QvoAclEntry>());
  EXPECT_EQ(*QvoAclEntry::aclSpecToString(one), "::");
}

// ---- ACL status ----

TEST(RecordsAclStatus, NewStatusHasItsOwnEmptyList) {
  QvoAclStatus a, b;
  ASSERT_NE(a.getEntries(), nullptr);
  EXPECT_TRUE(a.getEntries()->empty());
  EXPECT_NE(a.getEntries(), b.getEntries());
  EXPECT_EQ(a.getOwner(), nullptr);
  EXPECT_EQ(a.getGroup(), nullptr);
  EXPECT_EQ(a.getPermission(), nullptr);
  EXPECT_FALSE(a.isStickyBit());
}

TEST(RecordsAclStatus, AddEntriesAppendsInOrder) {
  QvoAclStatus status;
  status.addEntries(nullptr);
  status.addEntries(std::make_shared<QvoAclEntryList>());
  EXPECT_TRUE(status.getEntries()->empty());

  auto first = QvoAclEntry::parseAclSpec(S("user:a:rwx,group::r-x"), true);
  auto second = QvoAclEntry::parseAclSpec(S("other::---"), true);
  status.addEntries(first);
  status.addEntries(second);
  EXPECT_EQ(*QvoAclEntry::aclSpecToString(status.getEntries()), "USER:a:rwx,GROUP::r-x,OTHER::---");
  EXPECT_EQ(first->size(), 2u);  // the given list is not changed

  status.addEntries(status.getEntries());  // appending its own list doubles it
  EXPECT_EQ(status.getEntries()->size(), 6u);
}

TEST(RecordsAclStatus, AddEntriesMakesAListWhenNoneIsHeld) {
  auto perm = std::make_shared<QvoFilePermission>(0750);
  QvoAclStatus status(S("alice"), S(""), true, nullptr, perm);
  EXPECT_EQ(*status.getOwner(), "alice");
  ASSERT_NE(status.getGroup(), nullptr);  // empty is kept apart from null
  EXPECT_TRUE(status.getGroup()->empty());
  EXPECT_TRUE(status.isStickyBit());
  EXPECT_EQ(status.getPermission(), perm);
  EXPECT_EQ(status.getEntries(), nullptr);
  status.addEntries(QvoAclEntry::parseAclSpec(S("mask::rw-"), true));
  ASSERT_NE(status.getEntries(), nullptr);
  EXPECT_EQ(status.getEntries()->size(), 1u);
}

TEST(RecordsAclStatus, SetEntriesSharesTheList) {
  QvoAclStatus status;
  auto list = std::make_shared<QvoAclEntryList>();
  status.setEntries(list);
  list->push_back(std::make_shared<QvoAclEntry>());
  EXPECT_EQ(status.getEntries()->size(), 1u);
}

}  // namespace

// The mount-point table: lookups and listings as tables of (mounts, URI), the version rule
// against local changes, credentials kept out of the log, and lookups during updates.
#include <gtest/gtest.h>
#include <flatbuffers/flatbuffers.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/qvfsx_client_mount_points_manager.h"
#include "fbproto/qvfsx_connect_proto.h"
#include "fbs/cache_reply_wire_generated.h"
#include "testing/log_capture.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

// A path of nullopt leaves the field out of the buffer, which differs from an empty path. An empty
// key or secret is left out as well.
struct MountSpec {
  std::optional<std::string> path;
  std::string under = "s3://b/u";
  std::string accessKey = "";
  std::string accessSecret = "";
};

// A received list, built with flatc's generated code.
std::shared_ptr<QvfsxMountPointletListProto> mountList(int64_t version, const std::vector<MountSpec>& mounts,
                                                       bool withMessages = true) {
  // FlatBuffers does not allow a string to be created while a table is being built, so the strings
  // of a mount are made first and passed to the table as offsets. A null offset leaves its field
  // out.
  flatbuffers::FlatBufferBuilder b(1024);
  std::vector<flatbuffers::Offset<qvtest::fsw::QvfsxMountPointlet>> items;
  for (const auto& m : mounts) {
    auto path = m.path ? b.CreateString(*m.path) : flatbuffers::Offset<flatbuffers::String>();
    auto under = b.CreateString(m.under);
    auto ak = m.accessKey.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(m.accessKey);
    auto sk = m.accessSecret.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(m.accessSecret);
    items.push_back(qvtest::fsw::CreateQvfsxMountPointlet(b, path, under, 1, ak, sk, b.CreateString("simple")));
  }
  // Without messages the vector field is absent, which is not the same buffer as one with a vector
  // of no items.
  auto messages = withMessages ? b.CreateVector(items) : flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<qvtest::fsw::QvfsxMountPointlet>>>();
  b.Finish(qvtest::fsw::CreateQvfsxMountPointletList(b, version, messages));
  // The bytes are copied out because the builder and its buffer are gone once this function
  // returns.
  auto list = QvfsxMountPointletListProto::fromData(
      std::make_shared<std::string>(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize()));
  EXPECT_TRUE(list);
  return list;
}

std::vector<MountSpec> pathsOnly(const std::vector<std::optional<std::string>>& paths) {
  std::vector<MountSpec> out;
  for (const auto& p : paths) {
    MountSpec m;
    m.path = p;
    m.under = "s3://b" + p.value_or("none");
    out.push_back(m);
  }
  return out;
}

StrPtr uriOf(const std::string& s) { return std::make_shared<std::string>(s); }

std::string found(QvfsxClientMountPointsManager& table, const std::string& uri) {
  auto m = table.findMatchingMount(uriOf(uri));
  if (!m) {
    return "<none>";
  }
  return *m->getMountPoint() + " -> " + *m->getUnderPath();
}

// The mounts are given in table order, which matters where a case checks that a longer match wins
// whether it comes first or last.
struct FindCase {
  std::vector<std::optional<std::string>> mounts;
  const char* uri;
  const char* expected;
};

// Each case on a table of its own mounts.
void expectFound(const std::vector<FindCase>& cases) {
  // A new table per case keeps the mounts of one case from answering the next, and the trace names
  // the URI that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    QvfsxClientMountPointsManager table;
    table.updateMountPoints(mountList(1, pathsOnly(c.mounts)));
    EXPECT_EQ(found(table, c.uri), c.expected);
  }
}

// The longest mount path that covers the URI's path wins, whatever its place in the table, and it
// must end at a name boundary: with "/a" and "/a/b", the path "/a/bc" falls to "/a", and "/ab" to
// none. The authority plays no part, and a URI without a path matches nothing.
TEST(MountTable, FindTheMountThatCoversAPath) {
  const std::vector<FindCase> cases = {
      {{"/a", "/a/b"}, "tarvo://ns1/a/b/c", "/a/b -> s3://b/a/b"},
      {{"/a", "/a/b"}, "tarvo://ns1/a/bc", "/a -> s3://b/a"},
      {{"/a", "/a/b"}, "tarvo://ns1/c", "<none>"},
      {{"/a", "/a/b"}, "tarvo://ns1/a", "/a -> s3://b/a"},
      {{"/a", "/a/b"}, "tarvo://ns1/ab", "<none>"},
      {{"/a/b", "/a"}, "tarvo://ns1/a/b", "/a/b -> s3://b/a/b"},
      {{"/", "/a"}, "tarvo://ns1/b", "/ -> s3://b/"},
      {{"/", "/a"}, "tarvo://ns1/a/b", "/a -> s3://b/a"},
      {{"/a", "/"}, "tarvo://ns1/a/x", "/a -> s3://b/a"},
      {{"/a", "/"}, "tarvo://ns1/b/c", "/ -> s3://b/"},
      {{"/"}, "tarvo://ns1/", "/ -> s3://b/"},
      {{"/"}, "tarvo://ns1/x/y", "/ -> s3://b/"},
      {{"/a"}, "tarvo:///a/b", "/a -> s3://b/a"},
      {{std::nullopt, "/a"}, "tarvo://ns1/a", "/a -> s3://b/a"},
      {{std::nullopt}, "tarvo://ns1/a", "<none>"},
      {{"/a"}, "tarvo://ns1", "<none>"},
      {{"/a"}, "tarvo:", "<none>"},
      {{}, "tarvo://ns1/a", "<none>"},
  };
  expectFound(cases);
  // Equally long mount paths: the first in the table wins.
  QvfsxClientMountPointsManager table;
  table.updateMountPoints(mountList(1, {{"/a", "first"}, {"/a", "second"}}));
  EXPECT_EQ(found(table, "tarvo://ns1/a/x"), "/a -> first");
  // A null URI gives a null mount, not a failure.
  EXPECT_EQ(table.findMatchingMount(nullptr), nullptr);
}

// The returned list is dereferenced without a check, so this helper relies on the listing being an
// empty list, not null, when nothing matches. Mount points are kept in the order they came.
std::vector<std::string> listed(QvfsxClientMountPointsManager& table, const std::string& uri) {
  std::vector<std::string> out;
  const auto mounts = table.listingMatchingMount(uriOf(uri));
  for (const auto& m : *mounts) {
    out.push_back(*m->getMountPoint());
  }
  return out;
}

// Direct children are listed in table order. "/y/z" lies two levels under the root and is left
// out, with no "/y" made up for it; the root does not list itself, and the entry without a path is
// passed over. "/a/" is in the table too but appears in none of these listings.
TEST(MountTable, ListTheMountsOneLevelUnderADirectory) {
  QvfsxClientMountPointsManager table;
  table.updateMountPoints(
      mountList(1, pathsOnly({"/x", "/y/z", "/", "/ab", std::nullopt, "/a", "/a/x", "/a/x/y", "/a/"})));
  using V = std::vector<std::string>;
  EXPECT_EQ(listed(table, "tarvo://ns1/"), (V{"/x", "/ab", "/a"}));
  EXPECT_EQ(listed(table, "tarvo:///"), (V{"/x", "/ab", "/a"}));
  EXPECT_EQ(listed(table, "tarvo://ns1/a"), (V{"/a/x"}));
  EXPECT_EQ(listed(table, "tarvo://ns1/a/"), (V{"/a/x"}));
  EXPECT_EQ(listed(table, "tarvo://ns1/a/x"), (V{"/a/x/y"}));
  EXPECT_EQ(listed(table, "tarvo://ns1/q"), V{});
  // The URI ends at its authority and has no path, so it lists nothing, while the same URI with a
  // closing slash lists the root's mounts.
  EXPECT_EQ(listed(table, "tarvo://ns1"), V{});
}

// Empty names, of the URI's path or of a mount path, name nothing: "//" matches and lists as "/".
TEST(MendMountTableNames, EmptyNamesAreFoldedInLookupsAndListings) {
  // Folding happens for the comparison alone: the mount found is reported in its own spelling,
  // such as "//lake//". Name boundaries still hold after folding, so "//lakeside/x" goes to "/",
  // and "/x//lake" is not taken for "/lake" because matching starts at the root.
  const std::vector<FindCase> cases = {
      {{"/", "/lake"}, "tarvo://ns//lake/x", "/lake -> s3://b/lake"},
      {{"/", "/lake"}, "tarvo://ns/lake//x", "/lake -> s3://b/lake"},
      {{"/", "/lake"}, "tarvo://ns///lake", "/lake -> s3://b/lake"},
      {{"/", "/lake"}, "tarvo://ns//lakeside/x", "/ -> s3://b/"},
      {{"/", "/lake"}, "tarvo://ns/x//lake", "/ -> s3://b/"},
      {{"/lake"}, "tarvo://ns//", "<none>"},
      {{"//lake//"}, "tarvo://ns/lake/x", "//lake// -> s3://b//lake//"},
      {{"/a", "/a//b"}, "tarvo://ns/a/b/c", "/a//b -> s3://b/a//b"},
  };
  expectFound(cases);
  QvfsxClientMountPointsManager table;
  // "//z" counts as one level under the root, and "/lake/x/w" as two levels under "/lake". The
  // mount "//" is the root itself, so listing "//" leaves it out.
  table.updateMountPoints(mountList(1, pathsOnly({"/lake/x", "/lake//y", "//z", "/lake/x/w", "//"})));
  using V = std::vector<std::string>;
  EXPECT_EQ(listed(table, "tarvo://ns//lake"), (V{"/lake/x", "/lake//y"}));
  EXPECT_EQ(listed(table, "tarvo://ns/lake//x//"), (V{"/lake/x/w"}));
  EXPECT_EQ(listed(table, "tarvo://ns//"), (V{"//z"}));
}

// Two numbers are at work: the version of the last applied list, and the time of the last local
// change. An incoming list is held against the local time, not against the current version, which
// is why the version can go down from 5 to 3.
TEST(MountTable, VersionRuleAgainstTheLocalUpdateTime) {
  QvfsxClientMountPointsManager table;
  EXPECT_EQ(table.getCurrentVersion(), -1);
  EXPECT_EQ(found(table, "tarvo://ns1/a"), "<none>");
  table.updateMountPoints(mountList(5, pathsOnly({"/a"})));
  EXPECT_EQ(table.getCurrentVersion(), 5);
  // Lower than the current version, no local change made: applied.
  table.updateMountPoints(mountList(3, pathsOnly({"/b"})));
  EXPECT_EQ(table.getCurrentVersion(), 3);
  EXPECT_EQ(found(table, "tarvo://ns1/a"), "<none>");
  EXPECT_EQ(found(table, "tarvo://ns1/b"), "/b -> s3://b/b");

  // Adding this mount moves the local time to 10 but leaves the version at 3, as the check after
  // the refused list shows.
  auto local = std::make_shared<QvfsxMountPoint>();
  local->setMountPoint(uriOf("/local"));
  local->setUnderPath(uriOf("s3://l/"));
  qvo::testing::LogCapture log;
  table.addLocalMountPoints(local, 10);
  EXPECT_TRUE(log.contains("Local mount received, update time local: 10")) << log.text();
  EXPECT_EQ(found(table, "tarvo://ns1/local/f"), "/local -> s3://l/");
  // Lower than the local update time: ignored.
  table.updateMountPoints(mountList(9, pathsOnly({"/c"})));
  EXPECT_TRUE(log.contains("Heartbeat mount point update received, remote: 9")) << log.text();
  EXPECT_TRUE(log.contains("Remote heart beat receive but was sent before local update, local: 10")) << log.text();
  EXPECT_EQ(table.getCurrentVersion(), 3);
  EXPECT_EQ(found(table, "tarvo://ns1/c"), "<none>");
  EXPECT_EQ(found(table, "tarvo://ns1/b"), "/b -> s3://b/b");
  // Equal to it: applied, replacing the local mount.
  table.updateMountPoints(mountList(10, pathsOnly({"/c", "/d"})));
  EXPECT_EQ(table.getCurrentVersion(), 10);
  EXPECT_EQ(found(table, "tarvo://ns1/c"), "/c -> s3://b/c");
  EXPECT_EQ(found(table, "tarvo://ns1/local"), "<none>");
  EXPECT_TRUE(log.contains("Remote heart beat receive mount points /c, /d")) << log.text();

  // The removal takes effect at once and moves the local time to 20, while the version stays at
  // 10.
  table.rmLocalMountPoints(uriOf("/c"), 20);
  EXPECT_EQ(found(table, "tarvo://ns1/c"), "<none>");
  EXPECT_EQ(found(table, "tarvo://ns1/d"), "/d -> s3://b/d");
  EXPECT_EQ(table.getCurrentVersion(), 10);
  // 19 is above the current version of 10 but below the local time of 20, so the list is dropped.
  // The next one, 21, passes.
  table.updateMountPoints(mountList(19, pathsOnly({"/e"})));
  EXPECT_EQ(table.getCurrentVersion(), 10);
  // A list without messages empties the table and still sets the version.
  table.updateMountPoints(mountList(21, pathsOnly({"/e"}), false));
  EXPECT_EQ(table.getCurrentVersion(), 21);
  EXPECT_EQ(found(table, "tarvo://ns1/d"), "<none>");
  EXPECT_EQ(listed(table, "tarvo://ns1/"), std::vector<std::string>{});
}

TEST(MountTable, CredentialsNeverReachTheLog) {
  // Created before the table, so the capture is in place for all the calls that follow.
  qvo::testing::LogCapture log;
  QvfsxClientMountPointsManager table;
  MountSpec m;
  m.path = "/secure";
  m.accessKey = "AKIDMOUNTKEY0001";
  m.accessSecret = "MOUNTSECRETVALUE0002";
  table.updateMountPoints(mountList(1, {m}));
  auto mount = table.findMatchingMount(uriOf("tarvo://ns1/secure/f"));
  ASSERT_TRUE(mount);
  // The credentials must still arrive in the mount itself; keeping them out of the log must not
  // mean losing them.
  EXPECT_EQ(*mount->getAccessKey(), m.accessKey);
  EXPECT_EQ(*mount->getAccessSecret(), m.accessSecret);
  EXPECT_EQ(mount->getMountType(), 1);
  EXPECT_EQ(*mount->getAuthMethod(), "simple");
  table.listingMatchingMount(uriOf("tarvo://ns1/"));
  // The mount that carries the credentials is passed back in as a local one and then removed, so
  // the add and remove paths are put to the log check too.
  table.addLocalMountPoints(mount, 2);
  table.rmLocalMountPoints(uriOf("/secure"), 3);
  // Makes sure that something about this mount was logged; on an empty log the next check would
  // pass without proving anything.
  EXPECT_TRUE(log.contains("/secure")) << log.text();
  EXPECT_TRUE(log.linesWithAny({m.accessKey, m.accessSecret}).empty()) << log.text();
}

// All the lists differ in order or size but give the same answers for the two URIs asked. A reader
// that meets an emptied or half-replaced table during an update would get another answer and count
// it as wrong.
TEST(MountTable, LookupsDuringUpdates) {
  QvfsxClientMountPointsManager table;
  // Applied before the readers start, so from the first lookup on there is a match and the version
  // is not the -1 of a new table.
  table.updateMountPoints(mountList(0, pathsOnly({"/a", "/a/b"})));
  std::vector<std::shared_ptr<QvfsxMountPointletListProto>> lists;
  // Built ahead so that the update loop does little but replace the table. Odd versions put "/a/b"
  // first and add "/x"; even ones hold two mounts.
  for (int v = 1; v <= 50; ++v) {
    lists.push_back(mountList(v, pathsOnly(v % 2 ? std::vector<std::optional<std::string>>{"/a/b", "/a", "/x"}
                                                 : std::vector<std::optional<std::string>>{"/a", "/a/b"})));
  }
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const auto m = table.findMatchingMount(uriOf("tarvo://ns1/a/b/c"));
        if (!m || *m->getMountPoint() != "/a/b") {
          wrong++;
        }
        const auto l = table.listingMatchingMount(uriOf("tarvo://ns1/a"));
        if (l->size() != 1 || *l->at(0)->getMountPoint() != "/a/b") {
          wrong++;
        }
        if (table.getCurrentVersion() < 0) {
          wrong++;
        }
      }
    });
  }
  // 1000 updates in all. Each new round goes back from version 50 to 1, which is accepted because
  // no local change was made, and the last list leaves 50.
  for (int round = 0; round < 20; ++round) {
    for (const auto& list : lists) {
      table.updateMountPoints(list);
    }
  }
  // The readers loop until they see this flag, so it has to be set before they are joined.
  done = true;
  for (auto& r : readers) {
    r.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(table.getCurrentVersion(), 50);
}

}  // namespace

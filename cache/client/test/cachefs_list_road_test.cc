// The roads of the listing, summary, mount listing, mkdir, create-symlink, delete and truncate
// calls over every strategy, metadata policy, write policy and magic path: which peer received
// what and the exported code, on an object-store and a local directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_road_table.h"
#include "call/qvfsx_list_directory_call.h"
#include "call/qvfsx_mkdir_call.h"
#include "core/qvo_namespace_records.h"

namespace cachefs_list_road_test {

using cachefs::str;
using cachefs_road::Backend;
using cachefs_road::RoadOutcome;
using cachefs_road::RoadRow;
using cachefs_road::RoadWorld;

// What a row expects of one operation.
struct Expect {
  std::vector<int> ns;   // namespace methods, in order
  bool backend = false;  // the object store listed the directory
  int32_t code = 0;
};

enum class Op { kList, kSummary, kMounts, kMkdir, kSymlink, kTruncate, kDelete };
constexpr Op kOps[] = {Op::kList, Op::kSummary, Op::kMounts, Op::kMkdir, Op::kSymlink, Op::kTruncate, Op::kDelete};

const char* opName(Op op) {
  switch (op) {
    case Op::kList: return "list";
    case Op::kSummary: return "summary";
    case Op::kMounts: return "mount listing";
    case Op::kMkdir: return "mkdir";
    case Op::kSymlink: return "symlink";
    case Op::kTruncate: return "truncate";
    case Op::kDelete: return "delete";
  }
  return "";
}

// The decision tables: listings follow the metadata policy (a magic path lists from the
// backend), summaries the policy alone, NEVER and TTL leave both to the backend (1007); mkdir and
// create-symlink go to the namespace for DISTRIBUTED and DHT; truncate needs a store that can
// truncate and DISTRIBUTED; delete always goes to the namespace.
Expect expected(Op op, const RoadRow& r, Backend b) {
  const bool object = b == Backend::kObject;
  switch (op) {
    case Op::kList:
      if (r.metaPolicy == 0 || r.magic) return {{}, object, 0};
      if (r.metaPolicy == 1) return {{3010}, false, 0};
      return {{}, false, 1007};
    case Op::kSummary:
      if (r.metaPolicy == 0) return {{}, object, 0};
      if (r.metaPolicy == 1) return {{3007}, false, 0};
      return {{}, false, 1007};
    case Op::kMounts: return {{}, false, 0};
    case Op::kMkdir:
    case Op::kSymlink:
      if (r.strategy == 0 || r.strategy == 1) return {{op == Op::kMkdir ? 3039 : 3044}, false, 0};
      return {{}, false, r.strategy == 2 ? 1007 : 3005};
    case Op::kTruncate:
      if (object) return {{}, false, 3005};
      if (r.strategy == 0) return {{3027}, false, 0};
      return {{}, false, r.strategy == 1 ? 3005 : 4120};
    case Op::kDelete: return {{3002}, false, 0};
  }
  return {};
}

class CacheFsListRoadTest : public ::testing::TestWithParam<RoadRow> {
 protected:
  static RoadWorld& world() { return RoadWorld::get(); }

  // A file "f" in the row's directory on the backend and in the namespace.
  static void putFile(const RoadRow& r, Backend b) {
    const std::string dir = world().dir(r, b);
    if (b == Backend::kObject) {
      const std::string key = dir.substr(std::string("vos://").size() + std::string(cachefs_road::kObjectBucket).size() + 1);
      world().objects.putObject(cachefs_road::kObjectBucket, key + "/f", "0123456789");
    } else {
      const std::string local = dir.substr(std::string("local://").size());
      std::filesystem::create_directories(local);
      std::ofstream(local + "/f") << "0123456789";
    }
    world().fake.ns.putFile(world().converted(dir) + "/f", 10);
  }

  static RoadOutcome run(Op op, const RoadRow& r, Backend b) {
    const std::string dir = world().dir(r, b);
    return world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
      switch (op) {
        case Op::kList: {
          auto call = std::make_shared<QvfsxListDirectoryCall>();
          call->setPath(str(dir));
          call->execute(ctx);
          break;
        }
        case Op::kSummary: {
          auto call = std::make_shared<QvfsxGetContentSummaryCall>();
          call->setPath(str(dir));
          call->execute(ctx);
          break;
        }
        case Op::kMounts: {
          auto call = std::make_shared<QvfsxListMountPointsUnderPathCall>();
          call->setPath(str("tarvo://ns/"));
          call->execute(ctx);
          break;
        }
        case Op::kMkdir: {
          auto call = std::make_shared<QvfsxMkdirCall>();
          call->setPath(str(dir + "/new"));
          call->setPerm(0755);
          call->setCreateParent(true);
          call->execute(ctx);
          break;
        }
        case Op::kSymlink: {
          auto call = std::make_shared<QvfsxCreateSymlinkCall>();
          call->setPath(str(dir + "/link"));
          call->setTarget(str(dir + "/f"));
          call->setCreateParent(false);
          call->execute(ctx);
          break;
        }
        case Op::kTruncate: {
          auto call = std::make_shared<QvfsxTruncateCall>();
          call->setPath(str(dir + "/f"));
          call->setSize(4);
          call->execute(ctx);
          break;
        }
        case Op::kDelete: {
          auto call = std::make_shared<QvfsxDeleteCall>();
          call->setPath(str(dir + "/f"));
          call->execute(ctx);
          break;
        }
      }
    });
  }
};

TEST_P(CacheFsListRoadTest, PeersAndCodes) {
  const RoadRow r = GetParam();
  for (Backend b : {Backend::kObject, Backend::kLocal}) {
    putFile(r, b);
    // The backend store of the bucket exists before the table is read.
    run(Op::kList, RoadRow{0, 0, 0, false}, b);
    const std::string converted = world().converted(world().dir(r, b));
    for (Op op : kOps) {
      const std::string what = std::string(opName(op)) + (b == Backend::kObject ? " on the object store" : " on local");
      const Expect want = expected(op, r, b);
      const RoadOutcome got = run(op, r, b);
      EXPECT_EQ(got.code, want.code) << what << ": " << got.message;
      EXPECT_EQ(got.nsMethods(), want.ns) << what;
      if (want.backend) {
        // Lookups of the directory and at least one listing under it, nothing else.
        const std::string key = converted.substr(converted.find("/road/") + 1);
        bool listed = false;
        for (const auto& o : got.backend) {
          listed = listed || o.rfind("ListObjects prefix=" + key + "/", 0) == 0;
          EXPECT_TRUE(o.rfind("ListObjects prefix=" + key + "/", 0) == 0 || o == "GetObjectMeta " + key ||
                      o == "GetObjectMeta " + key + "/")
              << what << ": " << o;
        }
        EXPECT_TRUE(listed) << what;
      } else {
        EXPECT_TRUE(got.backend.empty()) << what << ": " << (got.backend.empty() ? "" : got.backend.front());
      }
      if (got.ns.empty()) continue;
      const auto& request = got.ns.front();
      switch (op) {
        case Op::kList:
          // Rebuilt for the namespace: cmd set, nothing of the client's table but path and flags.
          EXPECT_EQ(request.path, converted) << what;
          EXPECT_EQ(request.fields.count("cmd"), 1u) << what;
          EXPECT_EQ(request.fields.count("located"), 0u) << what;
          EXPECT_EQ(request.fields.count("reCacheLocation"), 0u) << what;
          EXPECT_EQ(request.fields.count("recursive"), 0u) << what;
          break;
        case Op::kSummary:
        case Op::kTruncate: EXPECT_EQ(request.path, converted + (op == Op::kTruncate ? "/f" : "")) << what; break;
        case Op::kMkdir:
          EXPECT_EQ(request.path, converted + "/new") << what;
          EXPECT_EQ(request.fields.at("perm"), "493") << what;
          EXPECT_EQ(request.fields.at("createParent"), "1") << what;
          break;
        case Op::kSymlink:
          EXPECT_EQ(request.path, converted + "/link") << what;
          EXPECT_EQ(request.fields.at("target"), converted + "/f") << what;
          break;
        case Op::kDelete:
          EXPECT_EQ(request.path, converted + "/f") << what;
          // Only a CACHE_ONLY set keeps the backend's copy.
          if (r.writePolicy == 3) {
            EXPECT_EQ(request.fields.at("reserveRemoteStore"), "1") << what;
          } else {
            EXPECT_EQ(request.fields.count("reserveRemoteStore"), 0u) << what;
          }
          break;
        case Op::kMounts: break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, CacheFsListRoadTest, ::testing::ValuesIn(cachefs_road::allRows()),
                         cachefs_road::testName);

}  // namespace cachefs_list_road_test

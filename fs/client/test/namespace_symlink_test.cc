// Client-side resolution of symbolic links: the resolved path and the exact link lookups, against
// a link table that answers like the service's getFileLinkInfo.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/qvfs_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_str_util.h"

namespace nslink {

// Entries: a path maps to "" (a file or directory) or to its link target.
using Table = std::map<std::string, std::string>;

// A row feeds resolveSymlink a link table, a path and a mode, and fixes the outcome. The lookups
// are compared in order and with repeats, so a row also fails when the resolution asks once too
// often or stops a step late.
struct LinkCase {
  const char* name;
  Table table;
  std::string path;
  QvfsResolveSymlinkOpType kind;
  std::string resolved;  // empty: the resolution fails
  int32_t code;          // SDK code of a failure
  std::vector<std::string> lookups;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of LinkCase.
// Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// Builds links + 1 entries: chain(2) is /c0 -> /c1, /c1 -> /c2 and the plain entry /c2, where a
// resolution within the budget ends.
Table chain(int links) {
  Table t;
  for (int i = 0; i < links; ++i) t["/c" + std::to_string(i)] = "/c" + std::to_string(i + 1);
  t["/c" + std::to_string(links)] = "";
  return t;
}

// Both chain rows expect chainLookups(34), /c0 to /c33. With 33 links /c33 is the plain end; with
// 34 it is the link that exceeds the budget, so /c34 is not asked for.
std::vector<std::string> chainLookups(int count) {
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i) v.push_back("/c" + std::to_string(i));
  return v;
}

// Walks round the cycle until count entries are written: {/p, /q} and 34 give 17 of each, ending
// with /q. The cycle must not be empty when count is above zero, as the index is taken modulo its
// size.
std::vector<std::string> repeat(const std::vector<std::string>& cycle, size_t count) {
  std::vector<std::string> v;
  for (size_t i = 0; i < count; ++i) v.push_back(cycle[i % cycle.size()]);
  return v;
}

class NamespaceSymlink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(NamespaceSymlink, ResolvesWithTheExpectedLookups) {
  const auto& c = GetParam();
  auto context = std::make_shared<QvfsStoreContext>(std::make_shared<QvoStoreConfig>(),
                                                    std::make_shared<std::string>("wyke://ns1/"));
  std::vector<std::string> lookups;
  // Answers from the table in place of the service. The lambda holds lookups and c by reference,
  // so it is valid just while this body runs.
  context->setLinkLookup([&](const std::shared_ptr<QvoOperationOptions>&, const std::shared_ptr<std::string>& path,
                             std::shared_ptr<QvfsFileStatus>* out) -> QvfsStatusPtr {
    // Recorded before the table is searched, so a missing path counts as a lookup too, as /a/new
    // does in AllMustExist.
    lookups.push_back(*path);
    auto it = c.table.find(*path);
    if (it == c.table.end()) return QvfsStatus::FileNotFound("File does not exist: " + *path);
    auto status = std::make_shared<QvfsFileStatus>();
    status->setPath(std::make_shared<std::string>(*path));
    // An empty target marks a plain entry, so the table cannot describe a link whose target is
    // empty.
    if (!it->second.empty()) status->setSymlink(std::make_shared<std::string>(it->second));
    *out = status;
    return QvfsStatus::OK();
  });
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto result = context->resolveSymlink(ctx, std::make_shared<std::string>(c.path), nullptr, c.kind);
  if (c.resolved.empty()) {
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(ctx->getErrCode(), c.code) << QvoStrUtil::toPrint(ctx->getErrMsg());
  } else {
    ASSERT_NE(result, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_EQ(*result, c.resolved);
    EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
  // Compared after failures as well, which pins the point where a refused resolution stops.
  EXPECT_EQ(lookups, c.lookups);
}

// The cache rows share /l -> /a, so m is looked up as /a/m. In TargetRewrittenByCache its target
// /l/n starts with the resolved /l and becomes /a/n with no second lookup of /l or /a. In
// CacheKeyOnlyAtComponentBoundary the target /lx/n merely shares the letters /l, so /lx is looked
// up itself. The mode decides about missing entries: /a/new passes when the last component may be
// missing and fails with 3001 under RESOLVE_ALL.
const LinkCase kCases[] = {
    {"Root", {}, "/", RESOLVE_ALL, "/", 0, {}},
    {"SlashesOnly", {}, "///", RESOLVE_ALL, "/", 0, {}},
    {"UriPathTaken", {{"/a", ""}}, "wyke://ns1/a/", RESOLVE_ALL, "/a", 0, {"/a"}},
    {"LinkInParent",
     {{"/a", "/x"}, {"/x", ""}, {"/x/b", ""}, {"/x/b/c", ""}},
     "/a/b/c",
     RESOLVE_ALL,
     "/x/b/c",
     0,
     {"/a", "/x", "/x/b", "/x/b/c"}},
    {"TargetRewrittenByCache",
     {{"/l", "/a"}, {"/a", ""}, {"/a/m", "/l/n"}, {"/a/n", ""}, {"/a/n/f", ""}},
     "/l/m/f",
     RESOLVE_ALL,
     "/a/n/f",
     0,
     {"/l", "/a", "/a/m", "/a/n", "/a/n/f"}},
    {"CacheKeyOnlyAtComponentBoundary",
     {{"/l", "/a"}, {"/a", ""}, {"/a/m", "/lx/n"}, {"/lx", ""}, {"/lx/n", ""}, {"/lx/n/f", ""}},
     "/l/m/f",
     RESOLVE_ALL,
     "/lx/n/f",
     0,
     {"/l", "/a", "/a/m", "/lx", "/lx/n", "/lx/n/f"}},
    {"ChainOf33Links", chain(33), "/c0", RESOLVE_ALL, "/c33", 0, chainLookups(34)},
    {"ChainOf34Links", chain(34), "/c0", RESOLVE_ALL, "", 4134, chainLookups(34)},
    {"Cycle", {{"/p", "/q"}, {"/q", "/p"}}, "/p", RESOLVE_ALL, "", 4134, repeat({"/p", "/q"}, 34)},
    {"ExceptLastKeepsTheLink", {{"/a", ""}, {"/a/link", "/x"}}, "/a/link", RESOLVE_EXCEPT_LAST, "/a/link", 0, {"/a"}},
    {"LastMayBeMissing", {{"/a", ""}}, "/a/new", RESOLVE_LAST_MAY_BE_MISSING, "/a/new", 0, {"/a", "/a/new"}},
    {"AllMustExist", {{"/a", ""}}, "/a/new", RESOLVE_ALL, "", 3001, {"/a", "/a/new"}},
    {"AnyMayBeMissing",
     {{"/a", ""}},
     "/a/missing/new",
     RESOLVE_ANY_MAY_BE_MISSING,
     "/a/missing/new",
     0,
     {"/a", "/a/missing", "/a/missing/new"}},
    {"ParentMustExistForLastMayBeMissing",
     {{"/a", ""}},
     "/a/missing/new",
     RESOLVE_LAST_MAY_BE_MISSING,
     "",
     3001,
     {"/a", "/a/missing"}},
    {"BlankKeptInComponent", {{"/a", ""}, {"/a/ b", ""}}, "/a/ b", RESOLVE_ALL, "/a/ b", 0, {"/a", "/a/ b"}},
};

// The row name becomes part of the test name, so it must be unique within kCases and made of
// characters gtest accepts there, which excludes blanks and dashes.
INSTANTIATE_TEST_SUITE_P(Cases, NamespaceSymlink, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Two chains of 20 links, one per component: 40 links in one path.
Table twoChains() {
  Table t;
  for (int i = 0; i < 20; ++i) t["/p" + std::to_string(i)] = "/p" + std::to_string(i + 1);
  t["/p20"] = "";
  // The second chain hangs below the end of the first, so /p0/q0 has spent 20 links before /p20/q0
  // is looked up.
  for (int i = 0; i < 20; ++i) t["/p20/q" + std::to_string(i)] = "/p20/q" + std::to_string(i + 1);
  t["/p20/q20"] = "";
  return t;
}

// The first loop gives 21 lookups, 20 links and the plain /p20. The second gives 14 more links,
// and 20 + 14 = 34 is one above the 33 allowed. A budget per component would let both chains
// through.
std::vector<std::string> twoChainsLookups() {
  std::vector<std::string> v;
  for (int i = 0; i <= 20; ++i) v.push_back("/p" + std::to_string(i));
  for (int i = 0; i <= 13; ++i) v.push_back("/p20/q" + std::to_string(i));  // the 34th link is refused
  return v;
}

// Targets resolved component by component with one budget of links for the whole path: a target
// through another link, relative targets (taken from the link's parent), targets of this store
// given as URIs, targets of another namespace or scheme (4131), and a target that is missing.
const LinkCase kMendCases[] = {
    {"TargetThroughAnotherLink",
     {{"/l1", "/ln/f"}, {"/ln", "/d"}, {"/d", ""}, {"/d/f", ""}},
     "/l1",
     RESOLVE_ALL,
     "/d/f",
     0,
     {"/l1", "/ln", "/d", "/d/f"}},
    {"TargetThroughAnotherLinkInAParent",
     {{"/l1", "/ln/e"}, {"/ln", "/d"}, {"/d", ""}, {"/d/e", ""}, {"/d/e/f", ""}},
     "/l1/f",
     RESOLVE_ALL,
     "/d/e/f",
     0,
     {"/l1", "/ln", "/d", "/d/e", "/d/e/f"}},
    {"RelativeTarget", {{"/d", ""}, {"/d/rel", "f"}, {"/d/f", ""}}, "/d/rel", RESOLVE_ALL, "/d/f", 0,
     {"/d", "/d/rel", "/d/f"}},
    {"RelativeTargetUpAndDown",
     {{"/d", ""}, {"/d/up", "../e/./g"}, {"/e", ""}, {"/e/g", ""}, {"/e/g/h", ""}},
     "/d/up/h",
     RESOLVE_ALL,
     "/e/g/h",
     0,
     {"/d", "/d/up", "/e", "/e/g", "/e/g/h"}},
    {"RelativeTargetAtTheRoot", {{"/r", "d"}, {"/d", ""}}, "/r", RESOLVE_ALL, "/d", 0, {"/r", "/d"}},
    {"TargetAsAUriOfThisStore", {{"/d", ""}, {"/d/u", "wyke://ns1/d/f"}, {"/d/f", ""}}, "/d/u", RESOLVE_ALL, "/d/f",
     0, {"/d", "/d/u", "/d/f"}},
    {"TargetInAnotherNamespace", {{"/d", ""}, {"/d/x", "wyke://other/d/f"}, {"/d/f", ""}}, "/d/x", RESOLVE_ALL, "",
     4131, {"/d", "/d/x"}},
    {"TargetOfAnotherScheme", {{"/d", ""}, {"/d/x", "vos://ns1/d/f"}, {"/d/f", ""}}, "/d/x", RESOLVE_ALL, "", 4131,
     {"/d", "/d/x"}},
    {"ForeignTargetInAParent", {{"/x", "wyke://other/d"}, {"/d", ""}}, "/x/new", RESOLVE_ANY_MAY_BE_MISSING, "", 4131,
     {"/x"}},
    {"OneBudgetForThePath", twoChains(), "/p0/q0", RESOLVE_ALL, "", 4134, twoChainsLookups()},
    {"MissingTargetOfTheLastAllowed", {{"/d", ""}, {"/d/dangling", "/d/none"}}, "/d/dangling",
     RESOLVE_LAST_MAY_BE_MISSING, "/d/dangling", 0, {"/d", "/d/dangling", "/d/none"}},
    {"MissingTargetOfAParentRefused", {{"/d", ""}, {"/d/dangling", "/d/none"}}, "/d/dangling/f",
     RESOLVE_LAST_MAY_BE_MISSING, "", 3001, {"/d", "/d/dangling", "/d/none"}},
};

INSTANTIATE_TEST_SUITE_P(MendLinks, NamespaceSymlink, ::testing::ValuesIn(kMendCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(NamespaceStoragePolicy, OnlyKnownIdsPass) {
  for (int8_t id : {65, 66, 67, 68, 69, 80, 81, 82}) {
    EXPECT_EQ(QvfsStoreContext::convertQvoStoragePolicy(id), id);
    EXPECT_EQ(QvfsStoreContext::convertToQvoStoragePolicy(id), id);
  }
  // 64, 70, 79 and 83 border the accepted ranges 65 to 69 and 80 to 82, so a bound off by one
  // shows here. An unknown id becomes 0 in both directions.
  for (int8_t id : {0, 64, 70, 79, 83, -1}) {
    EXPECT_EQ(QvfsStoreContext::convertQvoStoragePolicy(id), 0);
    EXPECT_EQ(QvfsStoreContext::convertToQvoStoragePolicy(id), 0);
  }
}

}  // namespace nslink

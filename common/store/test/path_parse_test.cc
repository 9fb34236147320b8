#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "core/qvo_str_util.h"

namespace {

std::shared_ptr<QvoPath> parse(const std::string& text) {
  auto p = std::make_shared<QvoPath>(QvoStrUtil::toPtr(text));
  auto ctx = std::make_shared<QvoHandleCtx>();
  p->init(ctx);
  EXPECT_TRUE(ctx->isOk());  // parsing never reports
  return p;
}

struct PathCase {
  std::string text;
  bool valid;
  std::string scheme, userInfo, host;
  int32_t port;
  std::string bucket, endpoint, rawPath, query;
  // composed results
  std::string path, objectKey, root, parent;
};

TEST(QvoPathTest, ParseTable) {
  const PathCase cases[] = {
      {"vos://b.e.x/a/b/", true, "vos", "", "b.e.x", -1, "b", "e.x", "/a/b/", "",  //
       "/a/b", "a/b/", "vos://b.e.x", "vos://b.e.x/a"},
      {"hdfs://u@nn:8020/x", true, "hdfs", "u", "nn", 8020, "nn", "", "/x", "",  //
       "/x", "x", "hdfs://u@nn:8020", "hdfs://u@nn:8020/"},
      {"local:///tmp/f", true, "local", "", "", -1, "", "", "/tmp/f", "",  //
       "/tmp/f", "tmp/f", "local://", "local:///tmp"},
      {"tarvo:///p", true, "tarvo", "", "", -1, "", "", "/p", "", "/p", "p", "tarvo://", "tarvo:///"},
      {"hdfs:///x", false, "hdfs", "", "", -1, "", "", "/x", "", "", "", "", ""},
      {"/a/b", false, "", "", "", -1, "", "", "/a/b", "", "", "", "", ""},
      {"vos:/x", false, "", "", "vos", 0, "vos", "", "/x", "", "", "", "", ""},
      {"vos://b.e?x=1", true, "vos", "", "b.e", -1, "b", "e", "/", "x=1", "/", "", "vos://b.e", "vos://b.e/"},
      {"vos://b.e/p?x=1", true, "vos", "", "b.e", -1, "b", "e", "/p?x=1", "",  //
       "/p?x=1", "p?x=1", "vos://b.e", "vos://b.e/"},
      {"   vos://b.e/p", true, "vos", "", "b.e", -1, "b", "e", "/p", "", "/p", "p", "vos://b.e", "vos://b.e/"},
      {"vos://b.e x", false, "vos", "", "b.e", -1, "b", "e", "/", "", "", "", "", ""},
      {"vos://b.e   ", true, "vos", "", "b.e", -1, "b", "e", "/", "", "/", "", "vos://b.e", "vos://b.e/"},
      {"vos://b.e?q x", false, "vos", "", "b.e", -1, "b", "e", "/", "q", "", "", "", ""},
      {"vos://b.e?q  ", true, "vos", "", "b.e", -1, "b", "e", "/", "q", "/", "", "vos://b.e", "vos://b.e/"},
      {"vos://h:/p", true, "vos", "", "h", 0, "h", "", "/p", "", "/p", "p", "vos://h:0", "vos://h:0/"},
      {"vos://h:8a/p", true, "vos", "", "h:8a", -1, "h:8a", "", "/p", "", "/p", "p", "vos://h:8a", "vos://h:8a/"},
      {"vos://b.e#frag/x", true, "vos", "", "b.e", -1, "b", "e", "/", "", "/", "", "vos://b.e", "vos://b.e/"},
      {"vos://b.e/a b#c", true, "vos", "", "b.e", -1, "b", "e", "/a b#c", "",  //
       "/a b#c", "a b#c", "vos://b.e", "vos://b.e/"},
      {"vos://b", true, "vos", "", "b", -1, "b", "", "/", "", "/", "", "vos://b", "vos://b/"},
      {"vos://a@b@c/k", true, "vos", "a", "b@c", -1, "b@c", "", "/k", "", "/k", "k", "vos://a@b@c", "vos://a@b@c/"},
      {"s3://x://y/k", true, "s3", "", "x", 0, "x", "", "//y/k", "", "//y/k", "/y/k", "s3://x:0", "s3://x:0//y"},
      {"vos://b///", true, "vos", "", "b", -1, "b", "", "///", "", "//", "//", "vos://b", "vos://b/"},
      {"vos://h:99999999999/p", false, "vos", "", "h", -1, "h", "", "/p", "", "", "", "", ""},
      {"", false, "", "", "", -1, "", "", "/", "", "", "", "", ""},
  };
  // Each row parsed alone, beside a sibling of the same text, beside the previous row's path and
  // from a texts block given to the path.
  std::shared_ptr<QvoPath> previous = parse("hdfs://u@nn.x:1/q");
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    auto alone = parse(c.text);
    auto likeSame = std::make_shared<QvoPath>(QvoStrUtil::toPtr(c.text));
    likeSame->initLike(nullptr, *parse(c.text));
    auto likePrevious = std::make_shared<QvoPath>(QvoStrUtil::toPtr(c.text));
    likePrevious->initLike(nullptr, *previous);
    previous = alone;
    auto texts = std::make_shared<QvoPathTexts>();
    texts->text = c.text;
    auto inBlock = std::make_shared<QvoPath>(texts);
    inBlock->init(nullptr);
    std::vector<std::shared_ptr<QvoPath>> paths{alone, likeSame, likePrevious, inBlock};
    // Under every prefix of the text that lends its parts, from the whole text and from the rest
    // after the prefix (the text never made); both lend or neither.
    for (std::size_t k = 0; k <= c.text.size(); ++k) {
      const auto prefix = parse(c.text.substr(0, k));
      auto under = std::make_shared<QvoPath>(QvoStrUtil::toPtr(c.text));
      auto below = std::make_shared<QvoPath>(std::make_shared<QvoPathTexts>());
      const bool lends = under->initUnder(nullptr, *prefix);
      ASSERT_EQ(below->initBelow(*prefix, std::string_view(c.text).substr(k)), lends) << "prefix " << k;
      if (!lends) continue;
      EXPECT_EQ(*below->toString(), *alone->toString());
      paths.push_back(under);
      paths.push_back(below);
    }
    for (const auto& p : paths) {
      EXPECT_TRUE(p->isParsed());
      EXPECT_EQ(p->isValid(), c.valid);
      EXPECT_EQ(*p->getScheme(), c.scheme);
      EXPECT_EQ(*p->getUserInfo(), c.userInfo);
      EXPECT_EQ(*p->getHost(), c.host);
      EXPECT_EQ(p->getPort(), c.port);
      EXPECT_EQ(*p->getBucket(), c.bucket);
      EXPECT_EQ(*p->getEndpoint(), c.endpoint);
      EXPECT_EQ(*p->getRawPath(), c.rawPath);
      EXPECT_EQ(*p->getQuery(), c.query);
      EXPECT_EQ(*p->getPath(), c.path);
      EXPECT_EQ(*p->getObjectKey(), c.objectKey);
      EXPECT_EQ(*p->getRoot(), c.root);
      EXPECT_EQ(*p->getParent(), c.parent);
    }
  }
}

// Paths under a parsed directory are what their parse makes, for texts that look past the
// directory's "/" when they are scanned; a prefix whose path part was not found at a "/" followed
// by more, or that the text does not begin with, lends nothing.
TEST(QvoPathTest, InitUnderIsTheParseOfTheWholeText) {
  struct Case {
    const char* prefix;
    const char* text;
    bool lends;
  };
  const Case cases[] = {
      {"vos://u:pw@b.e:9/d", "vos://u:pw@b.e:9/d/f", true},
      {"vos://b/d", "vos://b/d//x", true},
      {"vos://b/d", "vos://b/d?q=1", true},
      {"vos://b/d", "vos://b/d x", true},
      {"vos://b/d", "vos://b/d", true},
      {"vos://b/", "vos://b/x", false},  // nothing after the "/"
      {"vos://b", "vos://b/x", false},
      {"vos:/", "vos://x/y", false},
      {"vos://b#/d", "vos://b#/d/e", false},
      {"vos://b?/d", "vos://b?/d/e", false},
      {"vos://b/d", "vos://c/d/e", false},
      {"vos://b/dir", "vos://b/d", false},
      {"vos://b x/d", "vos://b x/d/e", false},
      {"vos://bucket.endpoint-of-a-region/d", "vos://bucket.endpoint-of-a-region/d/f", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " -> " + c.text);
    const auto prefix = parse(c.prefix);
    auto under = std::make_shared<QvoPath>(QvoStrUtil::toPtr(c.text));
    ASSERT_EQ(under->initUnder(nullptr, *prefix), c.lends);
    if (!c.lends) {
      EXPECT_FALSE(under->isParsed());
      continue;
    }
    const auto whole = parse(c.text);
    EXPECT_TRUE(under->isParsed());
    EXPECT_EQ(under->isValid(), whole->isValid());
    EXPECT_EQ(*under->getScheme(), *whole->getScheme());
    EXPECT_EQ(*under->getUserInfo(), *whole->getUserInfo());
    EXPECT_EQ(*under->getHost(), *whole->getHost());
    EXPECT_EQ(*under->getBucket(), *whole->getBucket());
    EXPECT_EQ(*under->getEndpoint(), *whole->getEndpoint());
    EXPECT_EQ(under->getPort(), whole->getPort());
    EXPECT_EQ(*under->getRawPath(), *whole->getRawPath());
    EXPECT_EQ(*under->getQuery(), *whole->getQuery());
    EXPECT_EQ(*under->toString(), *whole->toString());
    // A long part is held once; a short one is the path's own copy.
    if (whole->getHost()->size() > QvoPath::kInlineChars) {
      EXPECT_EQ(under->getHost(), prefix->getHost());
    } else {
      EXPECT_NE(under->getHost(), prefix->getHost());
    }
    // Parsed again, a path under another is its own.
    under->init(nullptr);
    EXPECT_EQ(*under->getRawPath(), *whole->getRawPath());
  }
  // A prefix whose text its composed form replaced lends nothing.
  auto replaced = parse("vos://h:09/d");
  EXPECT_EQ(*replaced->toString(), "vos://h:9/d");
  QvoPath after(QvoStrUtil::toPtr("vos://h:9/d/x"));
  EXPECT_FALSE(after.initUnder(nullptr, *replaced));
  EXPECT_FALSE(after.initBelow(*replaced, "/x"));
  EXPECT_FALSE(after.isParsed());
  // The text a path below was made with is not read; it is composed when asked, and a path below
  // may itself be parsed again.
  QvoPath made(QvoStrUtil::toPtr("hdfs://other/text"));
  ASSERT_TRUE(made.initBelow(*parse("vos://u@b.e:9/d"), "/f?x"));
  EXPECT_EQ(*made.getRawPath(), "/d/f?x");
  EXPECT_EQ(made.rawPathText(), "/d/f?x");
  EXPECT_EQ(*made.getUserInfo(), "u");
  EXPECT_EQ(*made.toString(), "vos://u@b.e:9/d/f?x");
  made.init(nullptr);
  EXPECT_EQ(*made.getRawPath(), "/d/f?x");
}

TEST(QvoPathTest, InitLikeHoldsTheSiblingsEqualLongPartsOnce) {
  auto first = parse("wyke://clg-a.region-one.example/volume/v/f1");
  QvoPath next(QvoStrUtil::toPtr("wyke://clg-a.region-one.example/volume/v/f2"));
  next.initLike(nullptr, *first);
  EXPECT_EQ(next.getHost(), first->getHost());
  EXPECT_EQ(next.getEndpoint(), first->getEndpoint());
  // Parts that a string holds inline are copies.
  EXPECT_NE(next.getScheme(), first->getScheme());
  EXPECT_EQ(*next.getScheme(), "wyke");
  EXPECT_NE(next.getBucket(), first->getBucket());
  EXPECT_EQ(*next.getBucket(), "clg-a");
  EXPECT_NE(next.getRawPath(), first->getRawPath());
  EXPECT_EQ(*next.toString(), "wyke://clg-a.region-one.example/volume/v/f2");

  QvoPath other(QvoStrUtil::toPtr("wyke://u@clg-b.e/x"));
  other.initLike(nullptr, *first);
  EXPECT_NE(other.getHost(), first->getHost());
  EXPECT_EQ(*other.getScheme(), "wyke");
  EXPECT_EQ(*other.getHost(), "clg-b.e");
  EXPECT_EQ(*other.getBucket(), "clg-b");
  EXPECT_EQ(*other.getEndpoint(), "e");
  EXPECT_EQ(*other.getUserInfo(), "u");

  // A dotless host is the bucket, whichever path holds it.
  auto dotless = parse("wyke://catalog-of-volumes-a/v/f1");
  QvoPath beside(QvoStrUtil::toPtr("wyke://catalog-of-volumes-a/v/f2"));
  beside.initLike(nullptr, *dotless);
  EXPECT_EQ(beside.getHost(), dotless->getHost());
  EXPECT_EQ(beside.getBucket(), beside.getHost());

  // A sibling never parsed lends nothing.
  QvoPath unparsed(QvoStrUtil::toPtr("wyke://clg-a.region-one.example/volume/v/f1"));
  QvoPath third(QvoStrUtil::toPtr("wyke://clg-a.region-one.example/volume/v/f3"));
  third.initLike(nullptr, unparsed);
  EXPECT_NE(third.getHost(), unparsed.getHost());
  EXPECT_EQ(*third.getHost(), "clg-a.region-one.example");
}

// The many paths of a listing, and their copies, take no reference to a directory's or a
// sibling's short parts: each holds its own (a string's inline characters), so that making and
// dropping them counts no references on the parts' block.
TEST(QvoPathTest, PathsOfAListingTakeNoReferenceToShortParts) {
  auto dir = parse("vos://u@b.e:9/d");
  const auto dirParts = dir->getScheme();  // a pointer sharing the count of all the dir's parts
  auto sibling = parse("vos://u@b.e:9/x/0");
  const auto siblingParts = sibling->getScheme();
  const long dirBefore = dirParts.use_count();
  const long siblingBefore = siblingParts.use_count();
  std::vector<std::shared_ptr<QvoPath>> paths;
  for (int i = 0; i < 8; ++i) {
    auto under = std::make_shared<QvoPath>(QvoStrUtil::toPtr("vos://u@b.e:9/d/f" + std::to_string(i)));
    ASSERT_TRUE(under->initUnder(nullptr, *dir));
    auto like = std::make_shared<QvoPath>(QvoStrUtil::toPtr("vos://u@b.e:9/x/" + std::to_string(i)));
    like->initLike(nullptr, *sibling);
    paths.push_back(std::make_shared<QvoPath>(*under));
    paths.push_back(std::move(under));
    paths.push_back(std::move(like));
  }
  // A string holds such a part without an allocation.
  EXPECT_GE(std::string().capacity(), QvoPath::kInlineChars);
  EXPECT_EQ(dirParts.use_count(), dirBefore);
  EXPECT_EQ(siblingParts.use_count(), siblingBefore);
  EXPECT_EQ(*paths[0]->toString(), "vos://u@b.e:9/d/f0");
  EXPECT_EQ(*paths[2]->getUserInfo(), "u");

  // A long part is shared: one reference per path that holds it.
  auto far = parse("vos://bucket.endpoint-of-a-region/d");
  const auto farHost = far->getHost();
  const long farBefore = farHost.use_count();
  QvoPath under(QvoStrUtil::toPtr("vos://bucket.endpoint-of-a-region/d/f"));
  ASSERT_TRUE(under.initUnder(nullptr, *far));
  EXPECT_EQ(under.getHost(), farHost);
  EXPECT_GT(farHost.use_count(), farBefore);
}

// A path's parts share one block: texts handed out stay as they were when the path parses again,
// and outlive the path.
TEST(QvoPathTest, TextsHandedOutStayUnchangedAndOutliveThePath) {
  auto p = parse("vos://b.e?x=1");
  const auto query = p->getQuery();
  const auto host = p->getHost();
  EXPECT_EQ(*p->toString(), "vos://b.e/");  // the stored text changes
  p->init(nullptr);
  EXPECT_EQ(*p->getQuery(), "");
  EXPECT_EQ(*query, "x=1");

  // A copy shares the parsed texts; parsing the copy again leaves the original's alone.
  auto original = parse("vos://b.e/k");
  QvoPath copy(*original);
  copy.setPath(QvoStrUtil::toPtr("/other"));
  EXPECT_EQ(*copy.toString(), "vos://b.e/other");
  copy.init(nullptr);
  EXPECT_EQ(*copy.getRawPath(), "/other");
  EXPECT_EQ(*original->getRawPath(), "/k");

  p.reset();
  original.reset();
  EXPECT_EQ(*host, "b.e");  // the block lives while a part is held
}

// A path whose text is its block's takes no count on the block for it, nor does its copy; parsed
// again, each still reads that text, and the text handed out stays as it was.
TEST(QvoPathTest, TextOfTheBlockCountsNoReference) {
  auto texts = std::make_shared<QvoPathTexts>();
  texts->text = "vos://b.e/d/f";
  auto path = std::make_shared<QvoPath>(texts);
  EXPECT_EQ(texts.use_count(), 2);
  path->init(nullptr);
  auto copy = std::make_shared<QvoPath>(*path);
  EXPECT_EQ(texts.use_count(), 3);
  EXPECT_EQ(*copy->getRawPath(), "/d/f");
  copy->init(nullptr);  // parts of its own, the text still the block's
  EXPECT_EQ(*copy->getRawPath(), "/d/f");
  const auto text = path->toString();
  EXPECT_EQ(*text, "vos://b.e/d/f");
  EXPECT_EQ(text.get(), &texts->text);
  path->init(nullptr);
  EXPECT_EQ(*path->getHost(), "b.e");
  texts.reset();
  path.reset();
  EXPECT_EQ(*copy->toString(), "vos://b.e/d/f");
  EXPECT_EQ(*text, "vos://b.e/d/f");
}

// A directory's text form asked on several threads while paths are made under and below it:
// each of those lends from the text as parsed or declines, never half of each.
TEST(QvoPathTest, PathsMadeUnderADirectoryWhileItsTextIsComposed) {
  for (int round = 0; round < 50; ++round) {
    auto dir = parse("vos://h:09/d");  // its text form replaces the text
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&dir, &wrong] {
        for (int i = 0; i < 20; ++i) {
          if (*dir->toString() != "vos://h:9/d") ++wrong;
        }
      });
      threads.emplace_back([&dir, &wrong, t] {
        for (int i = 0; i < 20; ++i) {
          QvoPath below(std::make_shared<QvoPathTexts>());
          QvoPath under(QvoStrUtil::toPtr("vos://h:09/d/f"));
          const bool lends = t == 0 ? below.initBelow(*dir, "/f") : under.initUnder(nullptr, *dir);
          const QvoPath& made = t == 0 ? below : under;
          if (lends && (*made.getRawPath() != "/d/f" || *made.getHost() != "h" || made.getPort() != 9)) ++wrong;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// A derived path that splits the host its own way.
class SplitHostPath : public QvoPath {
 public:
  using QvoPath::QvoPath;
  void split(StrPtr bucket, StrPtr endpoint) { setBucketAndEndpoint(std::move(bucket), std::move(endpoint)); }
};

TEST(QvoPathTest, DotlessHostIsItsBucket) {
  auto p = parse("vos://bucket/k");
  EXPECT_EQ(p->getBucket(), p->getHost());  // one string object
  auto q = parse("vos://bucket.ep/k");
  EXPECT_NE(q->getBucket(), q->getHost());

  // A bucket and endpoint set by a derived path replace the parsed ones, absent ones included,
  // until the next parse.
  SplitHostPath split(QvoStrUtil::toPtr("vos://bucket/k"));
  split.init(nullptr);
  split.split(QvoStrUtil::toPtr("bk"), nullptr);
  EXPECT_EQ(*split.getBucket(), "bk");
  EXPECT_EQ(split.getEndpoint(), nullptr);
  EXPECT_EQ(*split.getHost(), "bucket");
  split.init(nullptr);
  EXPECT_EQ(split.getBucket(), split.getHost());
  EXPECT_EQ(*split.getEndpoint(), "");
}

TEST(QvoPathTest, ToStringNormalisesStoredText) {
  auto p = parse("vos://b.e?x=1");
  EXPECT_EQ(*p->toString(), "vos://b.e/");
  EXPECT_EQ(*p->toString(), "vos://b.e/");

  auto q = parse("  vos://b.e/a/");
  EXPECT_EQ(*q->toString(), "vos://b.e/a/");

  auto same = QvoStrUtil::toPtr("vos://b.e/k");
  QvoPath r(same);
  r.init(std::make_shared<QvoHandleCtx>());
  EXPECT_EQ(r.toString(), same);  // unchanged text: the stored pointer itself

  auto bad = parse("/a/b");
  EXPECT_EQ(*bad->toString(), "");
}

// Composed texts are values back ends receive: the user info stays whole. Only the printed form
// hides the password.
TEST(QvoPathTest, ComposedTextsKeepTheUserInfoAndPrintingHidesThePassword) {
  for (const char* text : {"hdfs://alice:pw123@nn:8020/dir/f", "vos://alice:pw123@b.e/dir/f"}) {
    SCOPED_TRACE(text);
    auto p = parse(text);
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(*p->getUserInfo(), "alice:pw123");
    const std::string root = *p->getRoot();
    EXPECT_NE(root.find("://alice:pw123@"), std::string::npos) << root;
    EXPECT_EQ(*p->getParent(), root + "/dir");
    EXPECT_EQ(*p->toString(), text);
    const std::string shown = p->toPrintable();
    EXPECT_EQ(shown.find("pw123"), std::string::npos) << shown;
    EXPECT_NE(shown.find("://alice:***@"), std::string::npos) << shown;
    EXPECT_EQ(*p->toString(), text) << "printing changes nothing";
  }
  EXPECT_NE(*parse("vos://alice:one@b.e/")->getRoot(), *parse("vos://alice:two@b.e/")->getRoot());
  EXPECT_EQ(parse("/no/scheme")->toPrintable(), "");
  EXPECT_EQ(QvoPath(QvoStrUtil::toPtr("vos://b.e/x")).toPrintable(), "") << "never parsed";
}

TEST(QvoPathTest, SetPath) {
  struct Case {
    const char* value;  // nullptr: null
    const char* path;
  } cases[] = {{"x", "/x"}, {"/y/", "/y/"}, {"", "/"}, {nullptr, "/"}};
  for (const auto& c : cases) {
    auto p = parse("vos://b.e/old");
    p->setPath(c.value == nullptr ? nullptr : QvoStrUtil::toPtr(c.value));
    EXPECT_EQ(*p->getRawPath(), c.path);
    EXPECT_EQ(*p->toString(), std::string("vos://b.e") + c.path);
  }
  auto bad = parse("hdfs:///x");
  bad->setPath(QvoStrUtil::toPtr("y"));
  EXPECT_EQ(*bad->getRawPath(), "/x");
}

TEST(QvoPathTest, ParentOfShallowPathsIsRootSlash) {
  for (const char* text : {"vos://b.e/a", "vos://b.e/", "vos://b.e", "vos://b.e/a/", "vos://b.e//"}) {
    EXPECT_EQ(*parse(text)->getParent(), "vos://b.e/") << text;
  }
  EXPECT_EQ(*parse("vos://b.e/a/b//")->getParent(), "vos://b.e/a");
}

// A path never parsed composes nothing and takes no path component; once parsed it is as any.
TEST(QvoPathTest, PathNeverParsedGivesEmptyTexts) {
  QvoPath p(QvoStrUtil::toPtr("vos://b.e.x/a/b"));
  p.setPath(QvoStrUtil::toPtr("/c"));
  EXPECT_FALSE(p.isParsed());
  EXPECT_EQ(*p.toString(), "");
  EXPECT_EQ(*p.getPath(), "");
  EXPECT_EQ(*p.getObjectKey(), "");
  EXPECT_EQ(*p.getRoot(), "");
  EXPECT_EQ(*p.getParent(), "");
  EXPECT_EQ(p.toPrintable(), "");
  p.init(std::make_shared<QvoHandleCtx>());
  EXPECT_EQ(*p.toString(), "vos://b.e.x/a/b");
}

}  // namespace

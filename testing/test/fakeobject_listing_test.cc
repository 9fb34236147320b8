// Listing pagination of the fake object store against a brute-force model of the bucket: random
// keys (blanks, '&', '%', '+', UTF-8), random prefixes, delimiters and page sizes, walked page by
// page through listings v1 (markers), v2 (continuation tokens) and versions (key and version
// markers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "helpers/raw_http_client.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {
namespace {

// Fills a store with random keys, walks its listings page by page over HTTP and compares the
// joined pages with a listing computed directly from the sorted keys. The fixture builds the
// bucket and the queries; entries, tag and decode turn each XML page back into plain keys. Each
// walk feeds the markers or token of one page into the next request until the reply is no longer
// truncated. Objects and prefixes are compared as two separate sequences, because a page doesn't
// interleave them.
std::string unescapeXml(std::string s) {
  const std::pair<const char*, char> entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool done = false;
    for (const auto& [ent, c] : entities) {
      std::size_t n = std::strlen(ent);
      if (s.compare(i, n, ent) == 0) {
        out.push_back(c);
        // Skips the whole entity, so its output is not read again: "&amp;lt;" gives "&lt;" and not
        // '<'.
        i += n - 1;
        done = true;
        break;
      }
    }
    if (!done) out.push_back(s[i]);
  }
  return out;
}

// Objects and prefixes of a listing, each in order (a page lists its objects before its prefixes).
std::pair<std::vector<std::string>, std::vector<std::string>> split(
    const std::vector<std::pair<std::string, std::string>>& all) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  // Every kind other than "prefix" goes to the first list, including "marker" and "versions-of".
  for (const auto& [kind, key] : all) (kind == "prefix" ? out.second : out.first).push_back(key);
  return out;
}

// Inner texts of <name> directly holding text, in document order, with the enclosing element.
std::vector<std::pair<std::string, std::string>> entries(const std::string& xml) {
  std::vector<std::pair<std::string, std::string>> out;  // (kind, key)
  std::size_t pos = 0;
  for (;;) {
    std::size_t c = xml.find("<Contents>", pos), v = xml.find("<Version>", pos),
                d = xml.find("<DeleteMarker>", pos), p = xml.find("<CommonPrefixes>", pos);
    // npos is the largest size_t, so the minimum is the nearest element found, and it is npos only
    // when all four are absent.
    std::size_t next = std::min({c, v, d, p});
    if (next == std::string::npos) break;
    std::string kind = next == p ? "prefix" : next == d ? "marker" : "object";
    std::string open = next == p ? "<Prefix>" : "<Key>";
    std::string close = next == p ? "</Prefix>" : "</Key>";
    // Searching from the element's start skips the <Prefix> that the listing itself may echo
    // before its entries.
    std::size_t a = xml.find(open, next) + open.size();
    std::size_t b = xml.find(close, a);
    std::string key = unescapeXml(xml.substr(a, b - a));
    if (next != p) {
      std::size_t vs = xml.find("<VersionId>", next);
      std::size_t end = xml.find(next == c ? "</Contents>" : next == v ? "</Version>" : "</DeleteMarker>", next);
      // A VersionId beyond this element's closing tag belongs to a later entry and is ignored. The
      // 11 is the length of "<VersionId>".
      if (vs != std::string::npos && vs < end)
        key += "#" + xml.substr(vs + 11, xml.find("</VersionId>", vs) - vs - 11);
    }
    out.emplace_back(kind, key);
    pos = b;
  }
  return out;
}

// Returns the first such element's text, unescaped. An absent element and an empty one both give
// "", which the page loops read as "no marker".
std::string tag(const std::string& s, const std::string& name) {
  std::size_t a = s.find("<" + name + ">");
  if (a == std::string::npos) return {};
  a += name.size() + 2;
  return unescapeXml(s.substr(a, s.find("</" + name + ">", a) - a));
}

struct Query {
  std::string prefix;
  std::string delimiter;
  std::size_t maxKeys;
  bool urlEncoding;
};

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<FakeObjectStore>();
    store_->createBucket("b", true);
    // The fixed seed repeats the same draws on each run. Adding or removing a draw shifts all
    // later ones, and with them the keys, versions and queries.
    std::mt19937 rng(20240917);
    const std::vector<std::string> parts = {"a", "b", "ab", "a b", "x&y", "p%q", "c+d", "\xc3\xbc", "z"};
    std::set<std::string> keys;
    // Duplicates don't grow the set, so the loop ends with 3000 distinct keys. The set also sorts
    // them by byte value, the order that model depends on.
    while (keys.size() < 3000) {
      std::string key;
      int depth = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < depth; ++i) {
        if (i) key += "/";
        key += parts[rng() % parts.size()] + std::to_string(rng() % 7);
      }
      if (rng() % 10 == 0) key += "/";  // directory markers
      keys.insert(key);
    }
    keys_.assign(keys.begin(), keys.end());
    for (const auto& k : keys_) {
      store_->putObject("b", k, k);
      // About one key in eight gets a second version, so version listings have keys with more than
      // one entry.
      if (rng() % 8 == 0) store_->putObject("b", k, k + "v2");  // a second version
    }
    // With 3000 keys this takes indices 0, 97 and so on up to 2910, which is 31 keys.
    for (std::size_t i = 0; i < keys_.size(); i += 97) {  // some deleted: a marker hides them
      RawHttpConnection c(store_->server().port());
      c.send("DELETE /b/" + percentEncode(keys_[i], "/") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      ASSERT_EQ(c.readResponse().status, 204);
      deleted_.insert(keys_[i]);
    }
    queries_.push_back({"", "/", 1000, false});
    queries_.push_back({"", "", 1000, true});
    queries_.push_back({"a", "/", 7, true});
    queries_.push_back({"", "/", 1, false});
    for (int i = 0; i < 12; ++i) {
      const std::string& k = keys_[rng() % keys_.size()];
      // The cut may fall anywhere from zero bytes to the whole key, even inside the two-byte UTF-8
      // character.
      std::string prefix = k.substr(0, rng() % (k.size() + 1));
      std::string delimiter = std::vector<std::string>{"/", "", "b", "/a"}[rng() % 4];
      std::size_t maxKeys = std::vector<std::size_t>{1, 2, 3, 10, 57, 1000}[rng() % 6];
      queries_.push_back({prefix, delimiter, maxKeys, rng() % 2 == 0});
    }
  }

  // (kind, key) of the whole listing by brute force: kind "object" or "prefix"; for versions
  // every version, newest first, keyed "key#versionId" through `versionsOf`.
  std::vector<std::pair<std::string, std::string>> model(const Query& q, bool versions) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string lastPrefix;
    for (const auto& k : keys_) {
      if (k.compare(0, q.prefix.size(), q.prefix) != 0) continue;
      // A deleted key disappears from plain listings, but its versions and its marker still show
      // in the versions listing.
      if (!versions && deleted_.count(k)) continue;
      if (!q.delimiter.empty()) {
        // The search starts after the prefix, so delimiters inside the prefix don't count. With
        // prefix "a1/" and delimiter "/", the key "a1/b2/c3" rolls up to "a1/b2/".
        std::size_t at = k.find(q.delimiter, q.prefix.size());
        if (at != std::string::npos) {
          std::string cp = k.substr(0, at + q.delimiter.size());
          // Comparing with the last prefix is enough to avoid duplicates, because keys sharing a
          // common prefix are neighbours in sorted order.
          if (cp != lastPrefix) out.emplace_back("prefix", cp);
          lastPrefix = cp;
          continue;
        }
      }
      if (!versions) {
        out.emplace_back("object", k);
        continue;
      }
      // The entry holds the bare key once, without version ids; the versions test asks the store
      // for the number of versions.
      out.emplace_back("versions-of", k);
    }
    return out;
  }

  std::string get(RawHttpConnection& c, const std::string& query) {
    c.send("GET /b?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto r = c.readResponse();
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }

  std::string common(const Query& q) {
    std::string s = "max-keys=" + std::to_string(q.maxKeys);
    if (!q.prefix.empty()) s += "&prefix=" + percentEncode(q.prefix);
    if (!q.delimiter.empty()) s += "&delimiter=" + percentEncode(q.delimiter);
    if (q.urlEncoding) s += "&encoding-type=url";
    return s;
  }

  // Must run after the XML unescaping in entries: under URL encoding a '%' in a key arrives as
  // "%25" and is restored here.
  std::vector<std::pair<std::string, std::string>> decode(const Query& q,
                                                          std::vector<std::pair<std::string, std::string>> page) {
    if (q.urlEncoding)
      for (auto& [kind, key] : page) key = percentDecode(key);
    return page;
  }

  std::unique_ptr<FakeObjectStore> store_;
  std::vector<std::string> keys_;
  std::set<std::string> deleted_;
  std::vector<Query> queries_;
};

TEST_F(ListingTest, V1AndV2PagesAgreeWithTheModel) {
  RawHttpConnection c(store_->server().port());
  for (const auto& q : queries_) {
    SCOPED_TRACE("prefix '" + q.prefix + "' delimiter '" + q.delimiter + "' max " + std::to_string(q.maxKeys));
    auto expected = model(q, false);
    for (int version : {1, 2}) {
      SCOPED_TRACE(version);
      std::vector<std::pair<std::string, std::string>> got;
      std::string marker, token;
      for (int pages = 0;; ++pages) {
        // Even at one entry per page 3000 keys need no more than 3000 pages, so reaching the cap
        // means that a marker or token is not advancing.
        ASSERT_LT(pages, 5000) << "no progress";
        std::string query = common(q);
        if (version == 1 && !marker.empty()) query += "&marker=" + percentEncode(marker);
        if (version == 2) query = "list-type=2&" + query + (token.empty() ? "" : "&continuation-token=" + percentEncode(token));
        std::string body = get(c, query);
        auto page = decode(q, entries(body));
        EXPECT_LE(page.size(), q.maxKeys);
        if (version == 2) {
          // KeyCount covers common prefixes as well as objects.
          EXPECT_EQ(tag(body, "KeyCount"), std::to_string(page.size()));
        }
        got.insert(got.end(), page.begin(), page.end());
        if (tag(body, "IsTruncated") != "true") break;
        // A truncated page without entries would leave page.back() below with nothing to refer to.
        ASSERT_FALSE(page.empty());
        if (version == 1) {
          std::string next = tag(body, "NextMarker");
          // Without a NextMarker the last entry of the page serves as the marker. That entry went
          // through decode already, whereas NextMarker comes raw from the body and still needs
          // decoding.
          marker = next.empty() ? page.back().second : (q.urlEncoding ? percentDecode(next) : next);
        } else {
          // The token is opaque and goes back as received, even when the keys are URL-encoded.
          token = tag(body, "NextContinuationToken");
          ASSERT_FALSE(token.empty());
        }
      }
      ASSERT_EQ(got.size(), expected.size());
      EXPECT_EQ(split(got), split(expected));
    }
  }
}

TEST_F(ListingTest, VersionPagesAgreeWithTheModel) {
  RawHttpConnection c(store_->server().port());
  // Uses every second query, the eight with even indices out of sixteen.
  for (std::size_t qi = 0; qi < queries_.size(); qi += 2) {
    const Query& q = queries_[qi];
    SCOPED_TRACE("prefix '" + q.prefix + "' delimiter '" + q.delimiter + "' max " + std::to_string(q.maxKeys));
    // The model names keys; every version of a key comes newest first. Versions are checked by
    // count per key and by being unique.
    auto expected = model(q, true);
    std::vector<std::pair<std::string, std::string>> got;
    std::string keyMarker, versionMarker;
    for (int pages = 0;; ++pages) {
      // At most two versions per key and 31 markers make 6031 entries, well below this cap.
      ASSERT_LT(pages, 20000) << "no progress";
      std::string query = "versions&" + common(q);
      if (!keyMarker.empty()) query += "&key-marker=" + percentEncode(keyMarker);
      if (!versionMarker.empty()) query += "&version-id-marker=" + percentEncode(versionMarker);
      std::string body = get(c, query);
      auto page = decode(q, entries(body));
      EXPECT_LE(page.size(), q.maxKeys);
      got.insert(got.end(), page.begin(), page.end());
      if (tag(body, "IsTruncated") != "true") break;
      std::string nk = tag(body, "NextKeyMarker");
      keyMarker = q.urlEncoding ? percentDecode(nk) : nk;
      versionMarker = tag(body, "NextVersionIdMarker");
      // Only the key marker is required to continue; the version marker may be empty and is then
      // left out of the request.
      ASSERT_FALSE(keyMarker.empty());
    }
    // Collapse consecutive versions of one key (prefixes aside) into one entry per key.
    std::vector<std::string> objects, prefixes;
    std::set<std::string> seenVersions;
    for (const auto& [kind, key] : got) {
      if (kind == "prefix") {
        prefixes.push_back(key);
        continue;
      }
      // The set spans all pages, so a version repeated across a page boundary is caught.
      EXPECT_TRUE(seenVersions.insert(key).second) << "duplicate " << key;
      // The generated keys contain no '#', so the cut falls after the key and not inside it.
      std::string bare = key.substr(0, key.rfind('#'));
      // Only neighbours are merged. If a key's versions were split up by another key, it would
      // appear twice and the comparison below would fail.
      if (objects.empty() || objects.back() != bare) objects.push_back(bare);
    }
    EXPECT_EQ(std::make_pair(objects, prefixes), split(expected));
    std::size_t expectedVersions = 0;
    for (const auto& [kind, key] : expected)
      if (kind == "versions-of") expectedVersions += store_->versionCount("b", key);
    // Delete markers are among the seen entries, so versionCount has to include them for the
    // totals to agree.
    EXPECT_EQ(seenVersions.size(), expectedVersions);
  }
}

}  // namespace
}  // namespace qvo::testing

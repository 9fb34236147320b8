// The namespace service's signature checks against requests signed by an independent script
// (fakenamespace_vectors/gen_signed_requests.py): each is accepted, and refused once any byte of
// a signed part changes.
#include <gtest/gtest.h>

#include "testing/namespace_signature_verifier.h"
#include "testing/object_signature_verifier.h"

namespace qvo::testing {
namespace {

// Replays stored signed requests through the verifier at a fixed clock and expects each to pass,
// then alters one thing at a time and expects a refusal. Rows become requests through requestOf,
// and check supplies the two known keys and the time. The row's name decides whether the version 1
// or version 4 expectations apply. The last test compares the helper functions and the canonical
// strings with worked values, without any stored row.
constexpr std::int64_t kVectorNow = 1767236645;  // the script's time

struct SignedRow {
  const char* name;
  const char* method;
  const char* target;
  std::vector<FakeHttpHeader> headers;
};

const std::vector<SignedRow>& signedRows() {
  static const std::vector<SignedRow> rows = {
#include "fakenamespace_vectors/signed_requests.inc"
  };
  return rows;
}

// Splits the target at its first '?'. Each row needs one: without it, find gives npos, npos + 1
// wraps to 0, and the whole target would land in the query.
FakeHttpRequest requestOf(const SignedRow& row) {
  FakeHttpRequest r;
  r.method = row.method;
  r.target = row.target;
  std::string t = row.target;
  r.path = t.substr(0, t.find('?'));
  r.query = t.substr(t.find('?') + 1);
  for (const auto& h : row.headers) r.headers.add(h.name, h.value);
  return r;
}

NamespaceSignatureVerdict check(const FakeHttpRequest& r, const std::string& bucket = "bucket",
                                std::int64_t now = kVectorNow) {
  NamespaceVerifierOptions o;
  o.now = now;
  return verifyNamespaceRequest(
      r, bucket,
      [](const std::string& id) -> std::optional<NamespaceKey> {
        // The last two fields are the session token and the expiry. AK has neither, while STSAK is
        // tied to TOKEN1, which the token test below relies on.
        if (id == "AK") return NamespaceKey{"AK", "SECRET", "", {}};
        if (id == "STSAK") return NamespaceKey{"STSAK", "STSSECRET", "TOKEN1", {}};
        return std::nullopt;
      },
      o);
}

// A row whose name doesn't start with "v1" is taken as version 4, so a new row must follow this
// naming.
bool isV1(const SignedRow& row) { return std::string(row.name).rfind("v1", 0) == 0; }

// Whether the version signs this header.
bool signedHeader(bool v1, const std::string& name) {
  // The comparison is exact in case for version 1, so "x-vos-foo" is signed and "X-Vos-Foo" is
  // not. The version 4 branch lowercases the name first and takes both, but leaves out Date.
  if (v1) return name == "Content-MD5" || name == "Content-Type" || name == "Date" || name.rfind("x-vos-", 0) == 0;
  std::string l;
  for (char c : name) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return l == "content-type" || l == "content-md5" || l.rfind("x-vos-", 0) == 0;
}

// The result differs from the input for every character, so a flip can't leave a value as it was.
char flip(char c) { return c == 'a' ? 'b' : 'a'; }

TEST(FakeNamespaceVerifier, AcceptsTheIndependentlySignedRequests) {
  ASSERT_EQ(signedRows().size(), 6u);
  for (const auto& row : signedRows()) {
    SCOPED_TRACE(row.name);
    auto v = check(requestOf(row));
    EXPECT_TRUE(v.ok) << v.code << ": " << v.message << "\n" << v.stringToSign << "\n" << v.canonicalRequest;
    EXPECT_EQ(v.version, isV1(row) ? 1 : 4);
    EXPECT_FALSE(v.accessKeyId.empty());
  }
}

TEST(FakeNamespaceVerifier, RefusesAnyChangedByteOfASignedPart) {
  for (const auto& row : signedRows()) {
    SCOPED_TRACE(row.name);
    const bool v1 = isV1(row);
    FakeHttpRequest base = requestOf(row);
    int refused = 0;
    // Every header: a changed byte of a signed one is refused, of another one accepted.
    for (std::size_t i = 0; i < base.headers.size(); ++i) {
      const auto& h = base.headers.entries()[i];
      // Authorization carries the signature itself and gets its own byte changes further down.
      if (h.name == "Authorization") continue;
      FakeHttpRequest r;
      r.method = base.method;
      r.path = base.path;
      r.query = base.query;
      // Copying the entries by index changes entry i alone, even if another header has the same
      // name.
      for (std::size_t j = 0; j < base.headers.size(); ++j) {
        auto e = base.headers.entries()[j];
        if (j == i) {
          // Takes the middle byte, so "abcd" becomes "abad". An empty value has no byte to change
          // and becomes "x" instead.
          std::size_t at = e.value.size() / 2;
          if (!e.value.empty() && e.value[at] == ' ') ++at;
          if (e.value.empty()) e.value = "x";
          else e.value[at] = flip(e.value[at]);
        }
        r.headers.add(e.name, e.value);
      }
      auto v = check(r);
      if (signedHeader(v1, h.name)) {
        EXPECT_FALSE(v.ok) << "changed " << h.name << " passed";
        ++refused;
      } else {
        EXPECT_TRUE(v.ok) << "changed unsigned " << h.name << ": " << v.code;
      }
    }
    // Makes sure that each row really carries at least six signed headers, so the loop above has
    // tested something.
    EXPECT_GE(refused, 6);
    // Method, bucket, sub-resource, key id and each part of the signature.
    FakeHttpRequest r = base;
    // This is a change only as long as no stored row is itself a PUT.
    r.method = "PUT";
    EXPECT_FALSE(check(r).ok);
    // The bucket is passed beside the request, so this shows that it takes part in the signature
    // although the request stays the same.
    EXPECT_FALSE(check(base, "buckeu").ok);
    r = base;
    r.query.back() = flip(r.query.back());
    EXPECT_FALSE(check(r).ok);
    std::string auth = base.headers.value("Authorization");
    // The first two positions count back from the end, into the signature. The third is the first
    // byte of the key id, which follows the first space in version 1 and the first '=' in version
    // 4. There "AK" turns into "BK", an id that check doesn't know.
    for (std::size_t at : {auth.size() - 1, auth.size() - 20, auth.find(v1 ? ' ' : '=') + 1}) {
      r = base;
      std::string changed = auth;
      changed[at] = changed[at] == 'A' ? 'B' : 'A';
      r.headers.set("Authorization", changed);
      auto v = check(r);
      EXPECT_FALSE(v.ok) << "changed byte " << at << " of " << changed;
    }
  }
}

TEST(FakeNamespaceVerifier, VendorHeaderCaseSelectsForV1OnlyExactly) {
  // "X-Vos-Foo" is outside the version 1 selection and inside the version 4 one.
  for (const auto& row : signedRows()) {
    FakeHttpRequest r = requestOf(row);
    if (!r.headers.has("X-Vos-Foo")) continue;
    SCOPED_TRACE(row.name);
    r.headers.set("X-Vos-Foo", "changed");
    // The same edit must leave a version 1 request accepted and make a version 4 request refused.
    EXPECT_EQ(check(r).ok, isV1(row));
  }
}

TEST(FakeNamespaceVerifier, StaleDatesUnknownKeysAndTokens) {
  for (const auto& row : signedRows()) {
    SCOPED_TRACE(row.name);
    FakeHttpRequest r = requestOf(row);
    // The limit is inclusive: 900 seconds after signing still passes and 901 does not. The clock
    // an hour behind the request is refused too, so the window has two sides.
    EXPECT_EQ(check(r, "bucket", kVectorNow + 15 * 60).code, "");
    EXPECT_EQ(check(r, "bucket", kVectorNow + 15 * 60 + 1).code, "RequestTimeTooSkewed");
    EXPECT_EQ(check(r, "bucket", kVectorNow - 3600).code, "RequestTimeTooSkewed");
    FakeHttpRequest t = r;
    // Both branches end in a token that doesn't match the key: TOKEN2 against TOKEN1, or TOKEN1
    // against a key without a token. The header is also a signed one, so the expected code shows
    // that the token is judged before the signature.
    if (t.headers.has("x-vos-security-token")) {
      t.headers.set("x-vos-security-token", "TOKEN2");
    } else {
      t.headers.add("x-vos-security-token", "TOKEN1");
    }
    EXPECT_EQ(check(t).code, "SecurityTokenExpired");
    FakeHttpRequest none = r;
    none.headers.remove("Authorization");
    EXPECT_EQ(check(none).code, "AccessDenied");
  }
  // An expired key is refused however well signed.
  FakeHttpRequest r = requestOf(signedRows()[0]);
  NamespaceVerifierOptions o;
  o.now = kVectorNow;
  auto expired = [](const std::string& id) -> std::optional<NamespaceKey> {
    // The expiry equals the verifier's clock, so a key already counts as expired in the very
    // second it ends.
    return NamespaceKey{id, "SECRET", "", kVectorNow};
  };
  EXPECT_EQ(verifyNamespaceRequest(r, "bucket", expired, o).code, "SecurityTokenExpired");
  auto unknown = [](const std::string&) -> std::optional<NamespaceKey> { return std::nullopt; };
  EXPECT_EQ(verifyNamespaceRequest(r, "bucket", unknown, o).code, "InvalidAccessKeyId");
}

TEST(FakeNamespaceVerifier, PiecesAgainstPublishedAndWorkedValues) {
  EXPECT_EQ(hmacSha1Base64("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
  EXPECT_EQ(toHex(hmacSha256Raw("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(parseRfc1123Date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parseCompactIsoDate("19941106T084937Z"), 784111777);
  // The trailing Z is required; without it there is no value rather than a guess at the zone.
  EXPECT_EQ(parseCompactIsoDate("19941106T084937"), std::nullopt);
  EXPECT_TRUE(isNamespaceSubResource("dfs"));
  EXPECT_FALSE(isNamespaceSubResource("DFS"));
  // AccountId is dropped because it is not a sub-resource, and "dfs" stays without an '=' since it
  // had no value.
  EXPECT_EQ(namespaceSubResourceQuery("dfs&AccountId=7&uploadId=3"), "?dfs&uploadId=3");

  // The canonical header lines of mixed-case duplicates, and what stays out.
  FakeHttpRequest r;
  r.method = "POST";
  r.query = "d%20e&b&a/c";
  r.headers.add("X-Vos-M", " a  b ");
  r.headers.add("x-vos-m", "c");
  r.headers.add("Date", "x");
  r.headers.add("Host", "h");
  r.headers.add("Content-Type", "text/plain");
  r.headers.add("X-Vos-Content-Sha256", "UNSIGNED-PAYLOAD");
  // The query is sorted and keeps its escapes. " a  b " is trimmed and collapsed to "a b", then
  // joined with "c" from the same name in other case. Date and Host don't appear.
  EXPECT_EQ(namespaceV4CanonicalRequest(r, "b"),
            "POST\n/b/\na/c&b&d%20e\ncontent-type:text/plain\nx-vos-content-sha256:UNSIGNED-PAYLOAD\n"
            "x-vos-m:a b,c\n\n\nUNSIGNED-PAYLOAD");
  EXPECT_EQ(namespaceV4CanonicalRequest(r, "").substr(0, 7), "POST\n/\n");
  r.query = "dfs";
  // Version 1 takes only the lowercase x-vos-m, so the value is "c" alone. The blank line after
  // POST is the absent Content-MD5.
  EXPECT_EQ(namespaceV1StringToSign(r, "b"), "POST\n\ntext/plain\nx\nx-vos-m:c\n/b/?dfs");
  r.headers.add("x-vos-b", "2");
  r.headers.add("x-vos-a", "1");
  // The headers were added b before a and come out sorted. An empty bucket leaves "//" here, while
  // the version 4 form above shortens it to "/".
  EXPECT_EQ(namespaceV1StringToSign(r, ""), "POST\n\ntext/plain\nx\nx-vos-a:1\nx-vos-b:2\nx-vos-m:c\n//?dfs");
}

}  // namespace
}  // namespace qvo::testing

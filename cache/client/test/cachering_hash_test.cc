// The ring's string hash and the consistent-hash ring: published values of the reference hash
// for the length classes where the ring's hash follows it, a second implementation written from
// the hash's description for every class, and the ring's choice, deletion and order rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cachering_fixture.h"
#include "engine/qvfsx_consistent_hash.h"

namespace cachering_test {
namespace {

// The hash once more, step by step from its description; shares nothing with the library's.
namespace second {

using U = std::uint64_t;
constexpr U K0 = 0xc3a5c85c97cb3127ULL, K1 = 0xb492b66fbe98f273ULL, K2 = 0x9ae16a3b2f90404fULL,
            K3 = 0xc949d7c7509e6557ULL, M = 0x9ddfea08eb382d69ULL;

U le(const std::string& s, std::size_t at, int bytes) {
  U v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<U>(static_cast<unsigned char>(s.at(at + i))) << (8 * i);
  return v;
}
U W64(const std::string& s, std::size_t p) { return le(s, p, 8); }
U W32(const std::string& s, std::size_t p) { return le(s, p, 4); }
U Rot(U v, unsigned r) { return r == 0 ? v : ((v >> r) | (v << (64 - r))); }
U Mix(U v) { return v ^ (v >> 47); }
U H16(U u, U v) {
  U a = Mix((u ^ v) * M);
  U b = Mix((v ^ a) * M);
  return b * M;
}
std::pair<U, U> Weak(const std::string& s, std::size_t p, U seedS, U seedT) {
  U w = W64(s, p), x = W64(s, p + 8), y = W64(s, p + 16), z = W64(s, p + 24);
  U a = seedS + w;
  U b = Rot(seedT + a + z, 21);
  U c = a;
  a = a + x + y;
  b = b + Rot(a, 44);
  return {a + z, b + c};
}

U H(const std::string& s) {
  const U n = s.size();
  if (n == 0) return K2;
  if (n <= 3) {
    const std::uint32_t a = static_cast<unsigned char>(s[0]);
    const std::uint32_t b = static_cast<unsigned char>(s[n / 2]);
    const std::uint32_t c = static_cast<unsigned char>(s[n - 1]);
    const std::uint32_t y = a + 256u * b;
    const std::uint32_t z = static_cast<std::uint32_t>(n) + 4u * c;
    return Mix(static_cast<U>(y) * K2 ^ static_cast<U>(z) * K3) * K2;
  }
  if (n <= 8) {
    const std::uint32_t a = static_cast<std::uint32_t>(W32(s, 0));
    const std::uint32_t a8 = static_cast<std::uint32_t>(8u * a);  // 32-bit product
    return H16(n + a8, W32(s, n - 4));
  }
  if (n <= 16) {
    U a = W64(s, 0), b = W64(s, n - 8);
    return H16(a, Rot(b + n, static_cast<unsigned>(n))) ^ b;
  }
  if (n <= 32) {
    U a = W64(s, 0) * K1, b = W64(s, 8), c = W64(s, n - 8) * K2, d = W64(s, n - 16) * K0;
    return H16(Rot(a - b, 43) + Rot(c, 30) + d, a + Rot(b ^ K3, 20) - c + n);
  }
  if (n <= 64) {
    U z = W64(s, 24);
    U a = W64(s, 0) + (n + W64(s, n - 16)) * K0;
    U b = Rot(a + z, 52);
    U c = Rot(a, 37);
    a = a + W64(s, 8);
    c = c + Rot(a, 7);
    a = a + W64(s, 16);
    U vf = a + z;
    U vs = b + Rot(a, 31) + c;
    a = W64(s, 16) + W64(s, n - 32);
    z = z + W64(s, n - 8);
    b = Rot(a + z, 52);
    c = Rot(a, 37);
    a = a + W64(s, n - 24);
    c = c + Rot(a, 7);
    a = a + W64(s, n - 16);
    U wf = a + z;
    U ws = b + Rot(a, 31) + c;
    U r = Mix((vf + ws) * K2 + (wf + vs) * K0);
    return Mix(r * K0 + vs) * K2;
  }
  U x = W64(s, n - 40);
  U y = W64(s, n - 16) + W64(s, n - 56);
  U z = H16(W64(s, n - 48) + n, W64(s, n - 24));
  auto [c1, c2] = Weak(s, n - 64, n, z);
  auto [d1, d2] = Weak(s, n - 32, y + K1, x);
  x = x * K1 + W64(s, 0);
  const U blocks = (n - 1) / 64;
  for (U i = 0; i < blocks; ++i) {
    const std::size_t p = static_cast<std::size_t>(i * 64);
    x = Rot(x + y + c1 + W64(s, p + 8), 37) * K1;
    y = Rot(y + c2 + W64(s, p + 48), 42) * K1;
    x = x ^ d2;
    y = y + c1 + W64(s, p + 40);
    z = Rot(z + d1, 33) * K1;
    std::tie(c1, c2) = Weak(s, p, c2 * K1, x + d1);
    std::tie(d1, d2) = Weak(s, p + 32, z + d2, y + W64(s, p + 16));
    std::swap(x, z);
  }
  return H16(H16(c1, d1) + Mix(y) * K1 + z, H16(c2, d2) + x);
}

}  // namespace second

// Published values of the reference hash, in the classes of 0-3 and 9-32 bytes where the ring's
// hash is the reference's.
TEST(RingHash, PublishedValuesOfTheReference) {
  const std::vector<std::pair<std::string, std::uint64_t>> published = {
      {"", 11160318154034397263ULL},
      {"0", 10408321403207385874ULL},
      {"1", 11413460447292444913ULL},
      {"9", 8705150437960110905ULL},
      {"11", 6402675039859784247ULL},
      {"12", 12074748272894662792ULL},
      {"lilei7_30709", 10448144543165062476ULL},
      {"AMR-WB/16000-6.60", 12987950667314430627ULL},
  };
  for (const auto& [s, h] : published) EXPECT_EQ(chef::hash64(s), h) << '"' << s << '"';
}

// Every length up to 300 bytes (each class and its bounds, several blocks of the long form) and
// the ring's own keys against the second implementation.
TEST(RingHash, AgreesWithTheDescriptionForEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 167 + 13) ^ (i >> 3)));
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string s = bytes.substr(0, n);
    ASSERT_EQ(chef::hash64(s), second::H(s)) << n << " bytes";
  }
  for (const std::string s : {"127.0.0.1:8101__0", "10.0.0.1:8101__2", "/warehouse/db/t/part-00017.parquet-0",
                              "/a/very/long/warehouse/path/with/many/levels/of/directories/and/a/file.orc-12",
                              "-0", "Moscow", "\xff\xfe\xfd\xfc\xfb"}) {
    EXPECT_EQ(chef::hash64(s), second::H(s)) << s;
  }
}

using Ring = chef::consistent_hash<3>;

std::string choose(const Ring& r, const std::string& key) {
  std::string node = "<untouched>";
  r.choice_one_node(key, node);
  return node;
}

// The node of the first point strictly above h, else of the lowest point.
std::string firstAbove(const Ring& r, std::uint64_t h) {
  const auto& points = r.points();
  for (const auto& [p, node] : points) {
    if (p > h) return node;
  }
  return points.begin()->second;
}

TEST(RingChoice, EqualKeyGoesToTheNextPointAndHighKeysWrap) {
  Ring r;
  for (const std::string n : {"10.0.0.1:8101", "10.0.0.2:8101", "10.0.0.3:8101"}) r.add_node(n);
  ASSERT_EQ(r.points().size(), 9u);
  const auto& points = r.points();
  // A point's own virtual key hashes to the point: it goes to the point after it.
  for (auto it = points.begin(); it != points.end(); ++it) {
    const auto next = std::next(it) == points.end() ? points.begin() : std::next(it);
    for (const std::string n : {"10.0.0.1:8101", "10.0.0.2:8101", "10.0.0.3:8101"}) {
      for (int i = 0; i < 3; ++i) {
        const std::string key = n + "__" + std::to_string(i);
        if (chef::hash64(key) == it->first) {
          EXPECT_EQ(choose(r, key), next->second) << key;
        }
      }
    }
  }
  // Keys above the highest point go to the lowest one.
  const std::uint64_t highest = points.rbegin()->first;
  int wrapped = 0;
  for (int i = 0; i < 20000 && wrapped < 3; ++i) {
    const std::string key = "/f" + std::to_string(i) + "-0";
    const std::uint64_t h = chef::hash64(key);
    if (h >= highest) {
      EXPECT_EQ(choose(r, key), points.begin()->second) << key;
      ++wrapped;
    } else {
      EXPECT_EQ(choose(r, key), firstAbove(r, h)) << key;
    }
  }
  EXPECT_GT(wrapped, 0);
}

TEST(RingChoice, OneNodeTakesEveryKeyAndAnEmptyRingNone) {
  Ring r;
  EXPECT_EQ(choose(r, "/a-0"), "<untouched>");
  EXPECT_FALSE(r.choice_one_node("/a-0", *std::make_unique<std::string>()));
  r.add_node("only:1");
  r.add_node("only:1");
  EXPECT_EQ(r.points().size(), 3u) << "a node added twice keeps its three points";
  for (int i = 0; i < 50; ++i) EXPECT_EQ(choose(r, "/k" + std::to_string(i) + "-0"), "only:1");
}

TEST(RingChoice, DeletionRemovesTheNodesPointsAndNothingElse) {
  Ring r;
  r.del_node("a:1");  // nothing to delete from
  EXPECT_EQ(r.nodesCount(), 0u);
  for (const std::string n : {"a:1", "b:1", "c:1"}) r.add_node(n);
  const auto before = r.points();
  r.del_node("x:1");  // not in the set: its keys own no point
  EXPECT_EQ(r.nodesCount(), 3u);
  EXPECT_EQ(r.points(), before);
  r.del_node("b:1");
  EXPECT_EQ(r.nodesCount(), 2u);
  ASSERT_EQ(r.points().size(), 6u);
  for (const auto& [p, node] : r.points()) EXPECT_NE(node, "b:1");
  // b's keys go to the next remaining point; other keys keep their node.
  for (int i = 0; i < 200; ++i) {
    const std::string key = "/d" + std::to_string(i) + "-1";
    EXPECT_EQ(choose(r, key), firstAbove(r, chef::hash64(key)));
  }
}

TEST(RingChoice, NodeOrderChangesNothing) {
  Ring forward, backward;
  const std::vector<std::string> nodes = {"127.0.0.1:8101", "127.0.0.1:8102", "127.0.0.1:8103", "127.0.0.1:8104"};
  for (const auto& n : nodes) forward.add_node(n);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) backward.add_node(*it);
  EXPECT_EQ(forward.points(), backward.points());
  std::map<std::string, int> load;
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "/t/part-" + std::to_string(i) + "-0";
    EXPECT_EQ(choose(forward, key), choose(backward, key));
    ++load[choose(forward, key)];
  }
  EXPECT_EQ(load.size(), nodes.size()) << "every node owns some keys";
}

}  // namespace
}  // namespace cachering_test

// Damaged listing bodies: cut short, bytes changed, elements dropped or repeated, spans moved.
// Every body is read from an exactly sized buffer (freed before the page is looked at), so the
// sanitizer build catches any read outside it. Each result must be a failure or the right page,
// judged by a DOM reading of the same body wherever that reading can judge it.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/object/response/qvdc_list_objects_inner_response.h"
#include "helpers/listing_golden.h"
#include "helpers/listing_test_support.h"

namespace {

// Thousands of damaged bodies each log a line; keep them out of the test output.
class ListingMutation : public ::testing::Test {
 protected:
  void SetUp() override {
    level_ = spdlog::default_logger()->level();
    spdlog::default_logger()->set_level(spdlog::level::off);
  }
  void TearDown() override { spdlog::default_logger()->set_level(level_); }

 private:
  spdlog::level::level_enum level_ = spdlog::level::info;
};

struct Golden {
  const char* name;
  std::string_view body;
  bool versions;
};

const Golden kGoldens[] = {
    {"v1", listing_golden::kV1, false},
    {"v1 shuffled", listing_golden::kV1Shuffled, false},
    {"v2", listing_golden::kV2, false},
    {"versions", listing_golden::kVersions, true},
    {"versions as objects", listing_golden::kVersions, false},
    {"prefixes only", listing_golden::kTruncatedPrefixesOnly, false},
};

struct Outcome {
  bool ok = false;
  std::string page;
};

void expectFailedPageState(QvdcListObjectsInnerResponse& page) {
  EXPECT_EQ(listing_test::statusCode(page), QvoStatusCode::IO_ERROR);
  ASSERT_NE(page.QvoHttpResponse::getStatus()->getErrMsg(), nullptr);
  // A body that could not be read gives no common prefixes (a page that was read but gives the
  // next request nowhere to start keeps them).
  if (listing_test::statusText(page).find("cannot parse") != std::string::npos) {
    EXPECT_TRUE(page.getCommonPrefix()->empty());
  }
}

Outcome readExact(std::string_view body, bool versions) {
  QvdcListObjectsInnerResponse page;
  Outcome out;
  {
    auto buffer = std::make_unique<char[]>(body.size());
    if (!body.empty()) std::memcpy(buffer.get(), body.data(), body.size());
    const std::string_view exact(buffer.get(), body.size());
    out.ok = versions ? page.parseVersionsXml(exact) : page.parseXml(exact);
  }
  EXPECT_TRUE(page.CommonPrefixes.empty());
  if (out.ok) {
    EXPECT_TRUE(listing_test::statusCode(page) == 0);
    out.page = listing_test::describePage(page);
  } else {
    expectFailedPageState(page);
  }
  return out;
}

struct Tally {
  size_t runs = 0, failed = 0, judged = 0;
};

// A failure is always an acceptable answer to a damaged body; a page must be the right one.
// strict: the body is well formed, so the reader must read it whenever the reference does.
void judge(std::string_view body, bool versions, const std::string& what, Tally& tally, bool strict = false) {
  ++tally.runs;
  const Outcome got = readExact(body, versions);
  if (!got.ok) ++tally.failed;
  if (!got.ok && !strict) return;
  const auto reference = listing_test::referencePage(body, versions);
  if (!reference) return;
  if (!got.ok) {
    EXPECT_EQ(*reference, "failed") << what << "\n" << listing_test::show(body);
    return;
  }
  ++tally.judged;
  EXPECT_EQ(got.page, *reference) << what << "\n" << listing_test::show(body);
}

// Spans of the elements below the root, found in a well-formed body.
std::vector<std::pair<size_t, size_t>> elementSpans(std::string_view body) {
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<size_t> open;
  for (size_t i = body.find('<'); i != std::string_view::npos; i = body.find('<', i + 1)) {
    const char c = i + 1 < body.size() ? body[i + 1] : '\0';
    if (c == '?' || c == '!') continue;
    const size_t gt = body.find('>', i);
    if (c == '/') {
      const size_t start = open.back();
      open.pop_back();
      if (!open.empty()) spans.emplace_back(start, gt + 1);
    } else if (body[gt - 1] == '/') {
      if (!open.empty()) spans.emplace_back(i, gt + 1);
    } else {
      open.push_back(i);
    }
  }
  return spans;
}

TEST_F(ListingMutation, GoldenBodiesReadCleanly) {
  for (const Golden& g : kGoldens) {
    const Outcome got = readExact(g.body, g.versions);
    ASSERT_TRUE(got.ok) << g.name;
    const auto reference = listing_test::referencePage(g.body, g.versions);
    ASSERT_TRUE(reference.has_value()) << g.name;
    EXPECT_EQ(got.page, *reference) << g.name;
  }
}

TEST_F(ListingMutation, CutShortFailsUnlessTheRootIsComplete) {
  for (const Golden& g : kGoldens) {
    const std::string whole = readExact(g.body, g.versions).page;
    const size_t rootEnd = g.body.rfind('>') + 1;
    for (size_t cut = 0; cut < g.body.size(); ++cut) {
      const Outcome got = readExact(g.body.substr(0, cut), g.versions);
      if (cut < rootEnd) {
        EXPECT_FALSE(got.ok) << g.name << " cut at " << cut;
      } else {
        EXPECT_TRUE(got.ok) << g.name << " cut at " << cut;
        EXPECT_EQ(got.page, whole) << g.name << " cut at " << cut;
      }
    }
  }
}

TEST_F(ListingMutation, ChangedBytes) {
  const char replacements[] = {'<', '>', '/', '&', ' ', '\0', '\xFF', '"', '\n', ';', '#'};
  for (const Golden& g : kGoldens) {
    Tally tally;
    std::string body(g.body);
    for (size_t i = 0; i < body.size(); ++i) {
      const char original = body[i];
      std::vector<char> tries(std::begin(replacements), std::end(replacements));
      tries.push_back(static_cast<char>(original ^ 0x01));
      tries.push_back(static_cast<char>(original ^ 0x20));
      for (char r : tries) {
        if (r == original) continue;
        body[i] = r;
        judge(body, g.versions, std::string(g.name) + ": byte " + std::to_string(i), tally);
      }
      body[i] = original;
    }
    EXPECT_GT(tally.judged, tally.runs / 40) << g.name << ": " << tally.runs << " runs, " << tally.failed
                                             << " failed, " << tally.judged << " judged";
  }
}

TEST_F(ListingMutation, ElementsDroppedOrRepeated) {
  for (const Golden& g : kGoldens) {
    Tally tally;
    const std::string body(g.body);
    const auto spans = elementSpans(g.body);
    ASSERT_GT(spans.size(), 5u) << g.name;
    for (const auto& [from, to] : spans) {
      const std::string element = body.substr(from, to - from);
      const std::string what = std::string(g.name) + ": " + element.substr(0, 40);
      judge(body.substr(0, from) + body.substr(to), g.versions, what + " dropped", tally, true);
      judge(body.substr(0, to) + element + body.substr(to), g.versions, what + " repeated", tally, true);
      judge(body.substr(0, to) + "\n" + element + body.substr(to), g.versions, what + " repeated", tally, true);
    }
    EXPECT_GT(tally.judged, tally.runs / 2) << g.name;
  }
}

TEST_F(ListingMutation, SpansDroppedOrCopiedElsewhere) {
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state](size_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % bound);
  };
  for (const Golden& g : kGoldens) {
    Tally tally;
    const std::string body(g.body);
    for (int round = 0; round < 400; ++round) {
      const size_t from = next(body.size());
      const size_t length = 1 + next(48);
      const std::string span = body.substr(from, length);
      judge(body.substr(0, from) + body.substr(std::min(body.size(), from + length)), g.versions,
            std::string(g.name) + ": drop " + std::to_string(from) + "+" + std::to_string(length), tally);
      const size_t at = next(body.size() + 1);
      judge(body.substr(0, at) + span + body.substr(at), g.versions,
            std::string(g.name) + ": copy " + std::to_string(from) + "+" + std::to_string(length) + " to " +
                std::to_string(at),
            tally);
    }
  }
}

}  // namespace

/*
 * Checks variables that can be published under a name and then read or listed as text. An unnamed
 * variable already works; exposing it enters it in a registry shared by the process, and hiding or
 * destroying it takes it out. Variable::dump_exposed() walks that registry and hands each selected
 * name and text to a Dumper, here Collect. Because the registry is shared, each test uses its own
 * name prefix and limits its dumps to it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "runtime/metric/variable.h"

namespace {

using namespace qvrt::metric;

// The return value of dump() decides whether the walk goes on. The pair is stored before the test,
// so stopAfter = 2 leaves two entries.
struct Collect : Dumper {
  std::vector<std::pair<std::string, std::string>> seen;
  size_t stopAfter = SIZE_MAX;
  bool dump(const std::string& name, std::string_view description) override {
    seen.emplace_back(name, std::string(description));
    return seen.size() < stopAfter;
  }
};

TEST(ExposedVariable, ExposeNormaliseHideAndDie) {
  Adder a;
  EXPECT_TRUE(a.is_hidden());
  // Prefix and name are joined with an underscore, letters are lowered, and the dot and the dash
  // become underscores.
  EXPECT_EQ(a.expose_as("Exp_Prefix", "Some.Name-1"), 0);
  EXPECT_EQ(a.name(), "exp_prefix_some_name_1");
  Adder b;
  // The clash is found on the normalised name, although a was given a different spelling.
  EXPECT_EQ(b.expose_as("exp_prefix", "some_name_1"), -1) << "taken";
  EXPECT_TRUE(b.is_hidden());
  b << 5;
  EXPECT_EQ(b.get_value(), 5) << "an unexposed variable still works";
  EXPECT_EQ(b.expose("", DISPLAY_ON_ALL), -1) << "empty name";

  a << 3 << 4;
  std::string v;
  ASSERT_TRUE(Variable::describe_exposed("exp_prefix_some_name_1", v));
  EXPECT_EQ(v, "7");
  // Exposing an exposed variable again moves it, so it never answers to both names.
  EXPECT_EQ(a.expose("exp_moved"), 0);
  EXPECT_FALSE(Variable::describe_exposed("exp_prefix_some_name_1", v)) << "moved, old name free";
  // The same call failed above; it succeeds now because the move of a released the name.
  EXPECT_EQ(b.expose_as("exp_prefix", "some_name_1"), 0);
  EXPECT_TRUE(a.hide());
  // hide() reports whether there was a name to remove, so the second call is harmless and returns
  // false.
  EXPECT_FALSE(a.hide());
  EXPECT_FALSE(Variable::describe_exposed("exp_moved", v));
  {
    IntStatus s;
    ASSERT_EQ(s.expose("exp_scoped"), 0);
  }
  EXPECT_FALSE(Variable::describe_exposed("exp_scoped", v)) << "hidden when it dies";
  // reset() returns the old sum and sets it to zero, and it works on a hidden variable.
  EXPECT_EQ(a.reset(), 7);
  EXPECT_EQ(a.get_value(), 0);
}

TEST(ExposedVariable, WildcardDumpInNameOrder) {
  Adder n1, n2, other;
  IntStatus st;
  StringStatus text;
  // b is exposed before a, so the sorted results below cannot come from the order of exposure.
  ASSERT_EQ(n2.expose("wcd_node_b"), 0);
  ASSERT_EQ(n1.expose("wcd_node_a"), 0);
  ASSERT_EQ(other.expose("wcd_other"), 0);
  // This variable is missing from plain text dumps and appears only in the rows that ask for
  // DISPLAY_ON_ALL.
  ASSERT_EQ(st.expose("wcd_node_status", DISPLAY_ON_HTML), 0);
  ASSERT_EQ(text.expose("wcd_node_text"), 0);
  n1 << 1;
  n2 << -2;
  st.set_value(9);
  text.set_value("hi");

  struct Row {
    const char* white;
    const char* black;
    DisplayFilter display;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // A name is listed if it matches a white pattern and no black one; patterns are separated by a
  // semicolon or a comma. A pattern must cover the whole name, so "wcd_node" finds nothing, and
  // "?" takes exactly one character, while "*" may take none.
  const std::vector<Row> rows = {
      {"wcd_node*", "", DISPLAY_ON_PLAIN_TEXT, {{"wcd_node_a", "1"}, {"wcd_node_b", "-2"}, {"wcd_node_text", "\"hi\""}}},
      {"wcd_node*", "", DISPLAY_ON_ALL,
       {{"wcd_node_a", "1"}, {"wcd_node_b", "-2"}, {"wcd_node_status", "9"}, {"wcd_node_text", "\"hi\""}}},
      {"wcd_node_?", "", DISPLAY_ON_ALL, {{"wcd_node_a", "1"}, {"wcd_node_b", "-2"}}},
      {"wcd_*_a;wcd_oth*", "", DISPLAY_ON_ALL, {{"wcd_node_a", "1"}, {"wcd_other", "0"}}},
      {"wcd_*", "*_b,*text", DISPLAY_ON_PLAIN_TEXT, {{"wcd_node_a", "1"}, {"wcd_other", "0"}}},
      {"wcd_node", "", DISPLAY_ON_ALL, {}},
      {"*wcd_node_a*", "", DISPLAY_ON_ALL, {{"wcd_node_a", "1"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.white) + " / " + r.black);
    DumpOptions opts;
    opts.white_wildcards = r.white;
    opts.black_wildcards = r.black;
    opts.display_filter = r.display;
    Collect c;
    EXPECT_EQ(Variable::dump_exposed(&c, &opts), static_cast<int>(r.expected.size()));
    EXPECT_EQ(c.seen, r.expected);
  }
  DumpOptions unquoted;
  unquoted.white_wildcards = "wcd_node_text";
  // String values are quoted by default, as the rows above expect; this switches the quotes off.
  unquoted.quote_string = false;
  Collect c;
  Variable::dump_exposed(&c, &unquoted);
  ASSERT_EQ(c.seen.size(), 1u);
  EXPECT_EQ(c.seen[0].second, "hi");

  DumpOptions all;
  all.white_wildcards = "wcd_*";
  Collect stop;
  stop.stopAfter = 2;
  // The entry at which the dumper stopped is included in the returned count.
  EXPECT_EQ(Variable::dump_exposed(&stop, &all), 2) << "a dumper stops the walk";
  EXPECT_EQ(Variable::dump_exposed(nullptr, &all), -1);

  EXPECT_TRUE(wildcardMatch("a*b?c", "axxbyc"));
  // After the b only "c" is left, so "?" would use it up and leave nothing for the final c.
  EXPECT_FALSE(wildcardMatch("a*b?c", "axxbc"));
  // The third argument replaces "?" as the single-character wildcard, and "?" is then an ordinary
  // character.
  EXPECT_TRUE(wildcardMatch("a#c", "abc", '#'));
  EXPECT_FALSE(wildcardMatch("a?c", "abc", '#'));
  EXPECT_TRUE(wildcardMatch("*", ""));
}

TEST(ExposedVariable, ConcurrentAddsExposureAndDumps) {
  Adder sum;
  ASSERT_EQ(sum.expose("conc_sum"), 0);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      // temp dies at the end of each round, which frees its name for the next one, so entries come
      // and go while the adders run.
      Adder temp;
      temp.expose("conc_temp");
      temp << 1;
      DumpOptions o;
      o.white_wildcards = "conc_*";
      Collect c;
      Variable::dump_exposed(&c, &o);
    }
  });
  std::vector<std::thread> adders;
  for (int t = 0; t < 8; ++t) {
    adders.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) sum << 1;
    });
  }
  // The adders are joined before stop is set, so exposing and dumping go on for as long as they
  // add. churn must then be joined before the locals it refers to go away.
  for (auto& t : adders) t.join();
  stop = true;
  churn.join();
  // Eight threads adding 20000 each give 160000; no add may be lost to the dumps that read the sum
  // meanwhile.
  EXPECT_EQ(sum.get_value(), 160000);
}

}  // namespace

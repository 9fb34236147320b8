/*
 * Checks the INI reader: which file gets loaded, how text is converted to the requested type, and
 * which source of a value wins. For dotted keys the environment overrides the file, values set in
 * memory override it too and survive reloads, and the caller's default is used when nothing fits.
 * The fixture writes its files below a temporary directory and clears the process-wide base path
 * and variables before and after each test. Many tests capture the error stream, because whether a
 * failure is logged is part of the behaviour checked.
 */
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "core/qvcom_file_util.h"
#include "core/qvcom_ini_reader.h"
#include "core/qvcom_util.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr S(const std::string& s) { return std::make_shared<std::string>(s); }

// Moves on by one character after a hit, so overlapping matches count as well: "aa" occurs twice
// in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Holds values that convert cleanly next to ones that do not: big.key is above the 32-bit limit of
// 2147483647, bad.int has trailing letters and padded.int a trailing blank.
const char* kIni =
    "[zidarizivi-common]\n"
    "vozedevo.block.size.mb = 16\n"
    "int.key = 42\n"
    "double.key = 2.5\n"
    "big.key = 9000000000\n"
    "bool.true = true\n"
    "bool.one = 1\n"
    "bool.word = yes\n"
    "bad.int = 12abc\n"
    "padded.int = 7 \n"
    "store.secret.key = s3cr3t\n"
    "[other]\n"
    "name = value\n"
    "[dotted.section]\n"
    "k = v\n";

class IniReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvcom_ini_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    section_ = S("zidarizivi-common");
    QvcomUtil::setBasePath(nullptr);
    // Variables inherited from the shell, NAME for instance, could otherwise reach the lookups.
    for (const char* v : kEnvNames) unsetenv(v);
  }
  void TearDown() override {
    QvcomUtil::setBasePath(nullptr);
    for (const char* v : kEnvNames) unsetenv(v);
    QvcomFileUtil::removeDir(dir_.c_str());
  }
  std::string write(const std::string& rel, const std::string& text) {
    std::string path = dir_ + "/" + rel;
    // Creates what lies before the last slash. For "base/conf/qvo.ini" both levels are missing, so
    // the call has to create the parent as well.
    QvcomFileUtil::mkdirIfNotExists(path.substr(0, path.rfind('/')).c_str(), 0700);
    std::ofstream(path) << text;
    return path;
  }
  // A reader set up the way the block configuration does it.
  void prepare(QvcomOptionsImpl& reader) {
    reader.confFileName = "qvo.ini";
    reader.confDirEnv = "QVCOM_TEST_CONF_DIR";
  }

  // The variables cleared around each test. A test that sets another one must add it here, or the
  // value leaks into the tests that follow.
  static constexpr const char* kEnvNames[] = {"QVCOM_TEST_CONF_DIR", "VOZEDEVO_BLOCK_SIZE_MB", "NAME",
                                              "INT_KEY", "BOOL_ONE", "QVCOM_TEST_X_Y"};
  std::string dir_;
  StrPtr section_;
};

TEST_F(IniReaderTest, SourcesTriedInOrder) {
  write("env/qvo.ini", "[s]\nfrom = env\n");
  write("base/conf/qvo.ini", "[s]\nfrom = base\n");
  write("default/qvo.ini", "[s]\nfrom = default\n");

  QvcomOptionsImpl reader;
  prepare(reader);
  // Kept in a named string so that the pointer handed to the reader stays valid for the whole
  // test.
  std::string defaultDir = dir_ + "/default/";
  reader.setDefaultConfDir(defaultDir.c_str());
  // With the variable unset and no base path, both sources give null, and loadConfig falls through
  // to the default directory.
  EXPECT_EQ(reader.getConfFromEnv(), nullptr);
  EXPECT_EQ(reader.getConfFromBase(), nullptr);
  ASSERT_TRUE(reader.loadConfig());
  EXPECT_EQ(*reader.getConfValue(S("s"), "from"), "default");
  EXPECT_EQ(*reader.getLoadedConfPath(), dir_ + "/default/qvo.ini");  // no doubled slash

  std::string base = dir_ + "/base";
  QvcomUtil::setBasePath(base.c_str());
  EXPECT_EQ(*reader.getConfFromBase(), base + "/conf/qvo.ini");
  // The default file still exists, so reading "base" shows that the base directory is tried before
  // it.
  ASSERT_TRUE(reader.loadConfig());
  EXPECT_EQ(*reader.getConfValue(S("s"), "from"), "base");

  // The directory is given with and without a trailing slash, and both must yield the same path.
  for (const std::string& envDir : {dir_ + "/env", dir_ + "/env/"}) {
    setenv("QVCOM_TEST_CONF_DIR", envDir.c_str(), 1);
    EXPECT_EQ(*reader.getConfFromEnv(), dir_ + "/env/qvo.ini");
    ASSERT_TRUE(reader.loadConfig());
    EXPECT_EQ(*reader.getConfValue(S("s"), "from"), "env");
  }

  // A source that does not load is skipped.
  setenv("QVCOM_TEST_CONF_DIR", (dir_ + "/nowhere").c_str(), 1);
  ASSERT_TRUE(reader.loadConfig());
  EXPECT_EQ(*reader.getConfValue(S("s"), "from"), "base");
}

TEST_F(IniReaderTest, NoSourceKeepsTreeAndLogsOnce) {
  std::string path = write("first.ini", kIni);
  QvcomOptionsImpl reader;
  prepare(reader);
  ASSERT_TRUE(reader.loadConfigFromFile(S(path)));

  testing::internal::CaptureStderr();
  // No variable, base path or default directory is set, so all sources fail. The failure is logged
  // as one line, and the tree loaded before stays usable.
  EXPECT_FALSE(reader.loadConfig());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "Failed to load configure file <null> or from base <null> or from default conf dir"), 1u)
      << err;
  EXPECT_EQ(reader.getConfValue(section_, "int.key", 0), 42);

  // A malformed file also leaves the loaded tree as it was.
  std::string bad = write("bad.ini", "[s]\nno equals sign here\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.loadConfigFromFile(S(bad)));
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "Failed to load config file " + bad + ", due to: "), 1u) << err;
  EXPECT_EQ(reader.getConfValue(section_, "int.key", 0), 42);
  // The reported path is that of the last successful load, not of the last attempt.
  EXPECT_EQ(*reader.getLoadedConfPath(), path);

  // Missing and null paths are silent.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.loadConfigFromFile(S(dir_ + "/missing.ini")));
  EXPECT_FALSE(reader.loadConfigFromFile(nullptr));
  // A directory given as the file is refused as quietly as a missing file.
  EXPECT_FALSE(reader.loadConfigFromFile(S(dir_)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(IniReaderTest, TypedLookups) {
  QvcomOptionsImpl reader;
  ASSERT_TRUE(reader.loadConfigFromFile(S(write("qvo.ini", kIni))));

  testing::internal::CaptureStderr();
  // The type of the default selects the conversion: -1 reads an int, -1LL a long long, 0.0 a
  // double and false a bool. The same text can thus fail for one type and succeed for another, as
  // big.key does.
  EXPECT_EQ(reader.getConfValue(section_, "int.key", -1), 42);
  EXPECT_EQ(reader.getConfValue(section_, "padded.int", -1), 7);  // trailing blanks allowed
  EXPECT_EQ(reader.getConfValue(section_, "bad.int", -1), -1);
  EXPECT_EQ(reader.getConfValue(section_, "big.key", -1), -1);     // out of int range
  EXPECT_EQ(reader.getConfValue(section_, "big.key", -1LL), 9000000000LL);
  EXPECT_DOUBLE_EQ(reader.getConfValue(section_, "double.key", 0.0), 2.5);
  EXPECT_TRUE(reader.getConfValue(section_, "bool.true", false));
  EXPECT_TRUE(reader.getConfValue(section_, "bool.one", false));
  EXPECT_FALSE(reader.getConfValue(section_, "bool.word", false));
  EXPECT_EQ(reader.getConfValue(section_, "absent.key", 5), 5);
  EXPECT_EQ(reader.getConfValue(S("absent-section"), "int.key", 5), 5);
  EXPECT_EQ(reader.getConfValue(nullptr, "int.key", 5), 5);
  EXPECT_EQ(reader.getConfValue(section_, nullptr, 5), 5);
  EXPECT_EQ(*reader.getConfValue(section_, "absent.key", "dflt"), "dflt");
  // The cast picks the text overload. A null default comes back as an empty string and not as a
  // null pointer.
  EXPECT_EQ(*reader.getConfValue(nullptr, "int.key", static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(*reader.getConfValue(section_, "int.key", "dflt"), "42");
  EXPECT_EQ(*reader.getConfValue(S("other"), "name"), "value");
  // Without a default a null section gives null, and this too leaves the error stream empty.
  EXPECT_EQ(reader.getConfValue(nullptr, "name"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "") << "defaults are given without a log line";

  testing::internal::CaptureStderr();
  // With no default to fall back on, a missing key gives null and writes one log line.
  EXPECT_EQ(reader.getConfValue(section_, "absent.key"), nullptr);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "Failed to get config zidarizivi-common/absent.key, due to: "), 1u) << err;
}

TEST_F(IniReaderTest, EnvironmentOverridesDottedKeys) {
  QvcomOptionsImpl reader;
  // The reader has loaded nothing yet, so the value below can come only from the environment.
  setenv("VOZEDEVO_BLOCK_SIZE_MB", "99", 1);
  // Before any file loaded, and in any section.
  EXPECT_EQ(reader.getConfValue(S("anything"), "vozedevo.block.size.mb", 1), 99);
  ASSERT_TRUE(reader.loadConfigFromFile(S(write("qvo.ini", kIni))));
  // To find the variable, "." and "-" become "_" and letters become upper case, so all three
  // spellings lead to VOZEDEVO_BLOCK_SIZE_MB.
  for (const char* key : {"vozedevo.block.size.mb", "vozedevo-block-size.mb", "VOZEDEVO.block.size.MB"}) {
    EXPECT_EQ(reader.getConfValue(section_, key, 1), 99) << key;
    EXPECT_EQ(reader.getConfValue(S("other"), key, 1LL), 99LL) << key;
    EXPECT_EQ(*reader.getConfValue(section_, key), "99") << key;
    EXPECT_EQ(*reader.getConfValue(section_, key, "x"), "99") << key;
  }
  // A key without a "." is never taken from the environment.
  setenv("NAME", "hijacked", 1);
  EXPECT_EQ(*reader.getConfValue(S("other"), "name"), "value");

  // Booleans from the environment: numbers only.
  struct Case {
    const char* value;
    bool expected;
    bool logged;
  };
  // Here the text must be a number, and non-zero means true, so "2" is true. "true" is accepted
  // from a file but not from the environment: it is logged and the default returned.
  const std::vector<Case> cases = {{"1", true, false}, {"0", false, false}, {"2", true, false},
                                   {"yes", false, true}, {"true", false, true}};
  for (const auto& c : cases) {
    setenv("BOOL_ONE", c.value, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.getConfValue(section_, "bool.one", false), c.expected) << c.value;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "Failed to get config zidarizivi-common/bool.one, due to: "), c.logged ? 1u : 0u)
        << c.value << ": " << err;
  }
  // Strict conversion of numbers from the environment.
  setenv("INT_KEY", "12abc", 1);
  testing::internal::CaptureStderr();
  // The unusable variable still hides the file's 42, so the default -1 is returned. It is logged
  // once, whereas the same text in the file gives the default silently.
  EXPECT_EQ(reader.getConfValue(section_, "int.key", -1), -1);
  EXPECT_EQ(count(testing::internal::GetCapturedStderr(), "Failed to get config"), 1u);
}

TEST_F(IniReaderTest, InMemoryValuesSurviveReloads) {
  QvcomOptionsImpl reader;
  // Works before any file is loaded; the section does not have to exist.
  reader.setConfValue(section_, "int.key", "7");
  reader.setConfValue(S("added"), "x", "1");
  EXPECT_EQ(reader.getConfValue(section_, "int.key", 0), 7);
  std::string path = write("qvo.ini", kIni);
  ASSERT_TRUE(reader.loadConfigFromFile(S(path)));
  EXPECT_EQ(reader.getConfValue(section_, "int.key", 0), 7);  // wins over the file
  EXPECT_EQ(reader.getConfValue(section_, "double.key", 0.0), 2.5);
  EXPECT_EQ(*reader.getConfValue(S("added"), "x"), "1");
  // A later value replaces the earlier one, and the reload below must bring back neither 7 nor the
  // file's 42.
  reader.setConfValue(section_, "int.key", "8");
  ASSERT_TRUE(reader.loadConfigFromFile(S(path)));
  EXPECT_EQ(reader.getConfValue(section_, "int.key", 0), 8);
}

TEST_F(IniReaderTest, SectionsMapsAndJson) {
  QvcomOptionsImpl reader;
  ASSERT_TRUE(reader.loadConfigFromFile(S(write("qvo.ini", kIni))));

  auto sections = reader.getConfSections();
  std::vector<std::string> names;
  for (const auto& s : *sections) names.push_back(*s);
  // Sections come in the order of the file, not sorted, and a dotted name is listed whole.
  EXPECT_EQ(names, (std::vector<std::string>{"zidarizivi-common", "other", "dotted.section"}));

  auto map = reader.getConfMap(S("other"));
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"name", "value"}}));
  EXPECT_EQ(reader.getConfMap(section_).at("int.key"), "42");
  EXPECT_TRUE(reader.getConfMap(nullptr).empty());
  EXPECT_TRUE(reader.getConfMap(S("")).empty());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(reader.getConfMap(S("missing")).empty());
  EXPECT_TRUE(reader.getConfMap(S("dotted.section")).empty());  // "." separates path levels here
  std::string out = testing::internal::GetCapturedStdout();
  // One line each for the missing and the dotted section, written to standard output and not to
  // the error stream.
  EXPECT_EQ(count(out, "Failed to get config map for section "), 2u) << out;

  auto json = reader.dumpToJsonString();
  ASSERT_NE(json, nullptr);
  std::istringstream in(*json);
  boost::property_tree::ptree tree;
  boost::property_tree::read_json(in, tree);
  // With "/" as separator the dots stay part of the key. The default separator would split
  // "int.key" into two levels and find nothing.
  EXPECT_EQ(tree.get<std::string>(boost::property_tree::ptree::path_type("other/name", '/')), "value");
  EXPECT_EQ(tree.get<std::string>(boost::property_tree::ptree::path_type("zidarizivi-common/int.key", '/')), "42");
  // Secrets are never dumped.
  EXPECT_EQ(json->find("s3cr3t"), std::string::npos);
  // Matches the written text itself: numbers are dumped as quoted strings, with a blank after the
  // colon.
  EXPECT_NE(json->find("\"int.key\": \"42\""), std::string::npos) << *json;
}

}  // namespace

// Metrics dump files: mapping file rules, file naming modes, private and atomic files, rollover,
// re-creation after removal, names that would escape the directory, and the cleaner.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/metrics/qvo_metrics_rolling_file_logger.h"
#include "core/qvo_metrics_service.h"

namespace fs = std::filesystem;

namespace {

using Writer = QvoMetricsRollingFileLogger;

// The fixed pid that env() reports. It turns up in expected names such as 4242.metrics and the
// directory 4242, so those checks do not depend on the real process.
constexpr int32_t kPid = 4242;

// Each test gets its own temporary root with base and conf as siblings, so entries(base) lists
// dump output and not the mapping file. The writer reads pid, command line, variables and time
// through the functions of env(), which makes file names and record times repeatable.
class MetricsFileDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing X characters in place, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/qvo-metrics-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    root = dir;
    base = root + "/metrics";
    conf = root + "/conf";
    fs::create_directory(base);
    fs::create_directory(conf);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown. remove_all
    // deletes symbolic links themselves and leaves their targets alone.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The temporary stream is closed at the end of the statement, so the mapping is complete on disk
  // when this returns. Earlier content is truncated.
  void writeMapping(const std::string& content) { std::ofstream(conf + "/process-mapping.txt") << content; }

  // Builds the writer's view of the process. The command line has a comma after each argument. The
  // variables and the command line are copied into the lambdas, but the clock captures the
  // fixture, so a writer must not outlive the test object.
  Writer::Environment env(std::string cmdline = "/usr/bin/app,--flag,\n",
                          std::map<std::string, std::string> vars = {}) {
    Writer::Environment e;
    e.pid = [] { return kPid; };
    e.cmdline = [cmdline](int32_t) { return cmdline; };
    e.getenv = [vars](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      // An unset variable gives nullopt, while a variable set to "" gives an empty string. The
      // naming tests exercise both, and both end in the pid name.
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    // Every call moves the shared clock on by 7 ms, so the first call in a test returns
    // 1700000000007 and no two calls return the same time, even across several writers.
    e.now = [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(clockMs += 7)); };
    return e;
  }

  // The two flags sit side by side and are easy to swap: pidEnable allows a pid-named file when no
  // mapping entry matches, pidAppend selects a directory per process with rolling files. The
  // default size is 128 MiB, and the 86400 passed below is the retention in seconds that the
  // cleaner test measures against.
  std::unique_ptr<Writer> writer(bool pidEnable, bool pidAppend, Writer::Environment e, uint64_t maxSize = 134217728,
                                 int32_t maxFiles = 16) {
    return std::make_unique<Writer>(base, "tarvosdk", maxSize, maxFiles, conf, 86400, pidEnable, pidAppend,
                                    std::move(e));
  }

  // A file that cannot be opened reads as an empty string, so a content check on a missing file
  // fails instead of throwing.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A missing directory also gives an empty set, because the error goes to ec. An emptiness check
  // therefore does not prove that the directory exists.
  static std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
  }

  std::string root;
  std::string base;
  std::string conf;
  int64_t clockMs = 1700000000000;
};

TEST_F(MetricsFileDumpTest, MappingFileRules) {
  struct Case {
    const char* what;
    const char* content;
    // The number of entries parsed from the whole file. Zero for a file that also has a good line
    // means that one bad line discards everything.
    size_t entries;
  };
  // A line needs at least three separators: the first three fields are kept, and the process name
  // is what follows the last separator. "server/web/front/x/y/gateway" thus gives server, web,
  // front and gateway, with x and y dropped.
  const Case cases[] = {
      {"one server line", "server/web/front/gateway\n", 1},
      {"two lines, no final line end", "server/web/front/gateway\ntask/batch/JOB_ID/worker", 2},
      {"middle fields after the third are dropped", "server/web/front/x/y/gateway\n", 1},
      {"two separators only", "server/web/gateway\n", 0},
      {"empty second line rejects the file", "server/web/front/gateway\n\ntask/a/b/c\n", 0},
      {"nothing after the last separator", "server/web/front/\n", 0},
  };
  for (const Case& c : cases) {
    writeMapping(c.content);
    const auto parsed = Writer::parseFile(conf + "/process-mapping.txt");
    EXPECT_EQ(parsed.size(), c.entries) << c.what;
  }
  // The table compares only counts, so this line is parsed again to check which fields survive.
  writeMapping("server/web/front/x/y/gateway\n");
  const auto parsed = Writer::parseFile(conf + "/process-mapping.txt");
  // This must stop the test on failure, since indexing an empty result below would be undefined.
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].type, "server");
  EXPECT_EQ(parsed[0].service, "web");
  EXPECT_EQ(parsed[0].component, "front");
  EXPECT_EQ(parsed[0].processname, "gateway");
  EXPECT_TRUE(Writer::parseFile(conf + "/missing.txt").empty());
  // A link in place of the mapping file is not followed.
  fs::create_symlink(conf + "/process-mapping.txt", conf + "/linked.txt");
  // The link's target is a mapping that has just parsed to one entry, so the empty result comes
  // from the link and not from the content.
  EXPECT_TRUE(Writer::parseFile(conf + "/linked.txt").empty());
}

// Each case runs the whole path from mapping file and command line to the path chosen by init()
// and the content left by log().
TEST_F(MetricsFileDumpTest, FileNamingModes) {
  struct Case {
    const char* what;
    const char* mapping;  // null: no mapping file
    const char* cmdline;
    std::map<std::string, std::string> vars;
    bool pidEnable;
    bool expectInit;
    std::string expectFile;  // relative to base
  };
  // A server entry names the file service/component.metrics. A task entry uses its third field as
  // a variable name and the value as the file name, falling back to the pid. The entry "gate"
  // matches "/opt/gateway,", so a match does not need the full program name. A missing mapping
  // file or a refused name makes init() fail even with pidEnable set; there is no fallback to the
  // pid file.
  const Case cases[] = {
      {"server entry", "server/web/front/gateway\n", "/opt/gateway,-x,\n", {}, false, true, "web/front.metrics"},
      {"first matching entry wins", "server/web/front/gate\nserver/other/back/gateway\n", "/opt/gateway,\n", {}, false,
       true, "web/front.metrics"},
      {"task entry with its variable", "task/batch/JOB_ID/worker\n", "worker,\n", {{"JOB_ID", "job-17"}}, false, true,
       "batch/job-17.metrics"},
      {"task entry without its variable", "task/batch/JOB_ID/worker\n", "worker,\n", {}, false, true,
       "batch/4242.metrics"},
      {"task entry with an empty variable", "task/batch/JOB_ID/worker\n", "worker,\n", {{"JOB_ID", ""}}, false, true,
       "batch/4242.metrics"},
      {"no match, pid file", "server/web/front/gateway\n", "other,\n", {}, true, true, "4242.metrics"},
      {"other type acts like no match", "client/web/front/app\n", "app,\n", {}, true, true, "4242.metrics"},
      {"no match, no pid file", "server/web/front/gateway\n", "other,\n", {}, false, false, ""},
      {"no mapping file", nullptr, "gateway,\n", {}, true, false, ""},
      {"escaping service refused", "server/../../outside/gateway\n", "gateway,\n", {}, true, false, ""},
      {"escaping variable value refused", "task/batch/JOB_ID/worker\n", "worker,\n", {{"JOB_ID", "../../evil"}}, true,
       false, ""},
      {"dot service refused", "server/./front/gateway\n", "gateway,\n", {}, true, false, ""},
  };
  for (const Case& c : cases) {
    // Both the output and the mapping of the previous case are cleared. Otherwise the null mapping
    // case would find an old file and the emptiness check would see old output.
    fs::remove_all(base);
    fs::create_directory(base);
    fs::remove(conf + "/process-mapping.txt");
    if (c.mapping) writeMapping(c.mapping);
    auto w = writer(c.pidEnable, false, env(c.cmdline, c.vars));
    ASSERT_EQ(w->init(), c.expectInit) << c.what;
    if (!c.expectInit) {
      EXPECT_TRUE(entries(base).empty()) << c.what;
      EXPECT_FALSE(fs::exists(root + "/outside")) << c.what;
      continue;
    }
    EXPECT_EQ(w->currentFile(), base + "/" + c.expectFile) << c.what;
    // Two records are needed to tell replacing from appending. regex_match has to cover the whole
    // content, so a leftover line for n=1 would fail the check.
    w->log("{\"n\":1}");
    w->log("{\"n\":2}");
    const std::string content = read(base + "/" + c.expectFile);
    EXPECT_TRUE(std::regex_match(content, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \{"n":2\}\n)")))
        << c.what << ": the file holds the latest record only: " << content;
  }
}

TEST_F(MetricsFileDumpTest, FilesAndDirectoriesArePrivate) {
  writeMapping("server/web/front/gateway\n");
  auto w = writer(false, false, env("gateway,\n"));
  ASSERT_TRUE(w->init());
  w->log("[]");
  struct stat st {};
  // lstat describes the entry itself, so a symbolic link would not pass with the mode of its
  // target.
  ASSERT_EQ(::lstat((base + "/web").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  ASSERT_EQ(::lstat((base + "/web/front.metrics").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Comparing the full set, and not just looking for the dump file, is what reveals a leftover
  // temporary file.
  EXPECT_EQ(entries(base + "/web"), (std::set<std::string>{"front.metrics"})) << "no temporary file left";
}

TEST_F(MetricsFileDumpTest, PlantedLinksAreReplacedOrRefusedNeverFollowed) {
  const std::string victim = root + "/victim";
  std::ofstream(victim) << "precious";
  // A link at the dump file's own path.
  writeMapping("server/web/front/gateway\n");
  // The directory exists beforehand with mode 0700, the mode the writer itself gives such a
  // directory, so the link inside is the only unusual thing here.
  fs::create_directory(base + "/web");
  ::chmod((base + "/web").c_str(), 0700);
  // init() still succeeds with this link in place. The next record has to replace the link with a
  // regular file, leaving the victim's text unchanged.
  fs::create_symlink(victim, base + "/web/front.metrics");
  auto w = writer(false, false, env("gateway,\n"));
  ASSERT_TRUE(w->init());
  w->log("[]");
  EXPECT_EQ(read(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(base + "/web/front.metrics"));

  // A link in place of the service directory.
  fs::remove_all(base + "/web");
  fs::create_directory(root + "/elsewhere");
  fs::create_directory_symlink(root + "/elsewhere", base + "/web");
  // A new writer is needed because the first one has already been initialised with a real
  // directory. Here the refusal comes from init() itself.
  auto refused = writer(false, false, env("gateway,\n"));
  EXPECT_FALSE(refused->init());
  EXPECT_TRUE(entries(root + "/elsewhere").empty());
}

// A base directory that is a symbolic link (one planted at the predictable default, say) is
// refused in every naming mode, and nothing is written at its target.
class MendMetricsBaseLink : public MetricsFileDumpTest {};

TEST_F(MendMetricsBaseLink, ALinkedBaseIsRefusedInEveryMode) {
  // The target is a usable directory with mode 0700, and a matching mapping is written below, so
  // the link is what makes each mode fail.
  const std::string target = root + "/planted";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0700);
  fs::remove_all(base);
  fs::create_directory_symlink(target, base);
  writeMapping("server/web/front/gateway\n");
  struct Mode {
    const char* name;
    bool pidEnable;
    bool pidAppend;
  } modes[] = {{"mapped service", false, false}, {"pid in the name", true, false}, {"per-process files", false, true}};
  for (const auto& m : modes) {
    auto w = writer(m.pidEnable, m.pidAppend, env("gateway,\n"));
    EXPECT_FALSE(w->init()) << m.name;
    // Logging after a failed init() must do nothing, so the target is checked again after the
    // call.
    w->log("[]");
    EXPECT_TRUE(entries(target).empty()) << m.name;
  }
  // The refused link is left in place, neither removed nor replaced by a directory.
  EXPECT_TRUE(fs::is_symlink(base));
}

TEST_F(MetricsFileDumpTest, ReadersNeverSeeAnEmptyOrPartialFile) {
  writeMapping("server/web/front/gateway\n");
  auto w = writer(false, false, env("gateway,\n"));
  ASSERT_TRUE(w->init());
  // One record is written before the reader starts, so an empty read cannot be explained by a file
  // that does not exist yet.
  w->log("{\"first\":true}");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string content = read(base + "/web/front.metrics");
      ++reads;
      // A whole dump is one line whose only newline is its last character. The empty test comes
      // first because back() on an empty string is undefined. A read cut off mid-record has no
      // final newline and counts as bad.
      if (content.empty() || content.back() != '\n' || content.find('\n') != content.size() - 1) ++bad;
    }
  });
  // Payloads grow from 1000 to 12063 characters in steps of 37, so successive files differ in
  // length and a mix of old and new content would be likely to show.
  for (int i = 0; i < 300; ++i) w->log("{\"payload\":\"" + std::string(1000 + (i * 37) % 20000, 'x') + "\"}");
  while (reads.load() < 50) std::this_thread::yield();
  // By now at least 50 reads have happened, so a pass does not rest on a reader that hardly ran.
  // The join must come before bad is read and before the captured locals go away.
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(MetricsFileDumpTest, AppendModeRollsOverAndKeepsTheNewestFiles) {
  fs::remove_all(base);  // created by the writer in this mode
  // No mapping file is written: this mode works without one. A 200 byte limit holds only a few of
  // the lines below, so 40 records roll over far more than three times.
  auto w = writer(false, true, env(), /*maxSize=*/200, /*maxFiles=*/3);
  ASSERT_TRUE(w->init());
  const std::string dir = base + "/4242";
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The name ends with the pid and carries digit groups of eight, six and one to three before it.
  // Only the file name is matched, as regex_match would reject the directory part.
  const std::regex name(R"(tarvosdk_\d{8}_\d{6}_\d{1,3}_4242\.metrics)");
  EXPECT_TRUE(std::regex_match(fs::path(w->currentFile()).filename().string(), name)) << w->currentFile();
  for (int i = 0; i < 40; ++i) {
    w->log("{\"i\":" + std::to_string(i) + ",\"pad\":\"................................\"}");
    // Distinct modification times for the oldest-first order.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::set<std::string> files = entries(dir);
  EXPECT_EQ(files.size(), 3u);
  for (const auto& f : files) EXPECT_TRUE(std::regex_match(f, name)) << f;
  // Pruning must never remove the file being written, and the last record, number 39, must be in
  // it.
  EXPECT_TRUE(files.count(fs::path(w->currentFile()).filename().string()));
  const std::string newest = read(w->currentFile());
  EXPECT_NE(newest.find("\"i\":39"), std::string::npos) << newest;
  // Every record is a whole line.
  std::istringstream lines(newest);
  std::string line;
  while (std::getline(lines, line)) {
    rapidjson::Document d;
    // The time prefix is 24 characters: 10 for the date, a space, 12 for the time with
    // milliseconds, and a space. What follows must parse as JSON by itself, so a record split
    // across two files would fail here.
    d.Parse(line.substr(24).c_str());
    EXPECT_FALSE(d.HasParseError()) << line;
  }
}

TEST_F(MetricsFileDumpTest, RemovedDirectoryIsCreatedAgainByTheNextRecord) {
  auto w = writer(false, true, env());
  ASSERT_TRUE(w->init());
  w->log("[1]");
  // The directory disappears together with the file in use, and init() is not called again, so
  // log() alone has to restore both.
  fs::remove_all(base + "/4242");
  w->log("[2]");
  ASSERT_TRUE(fs::exists(w->currentFile()));
  // The leading space and the newline tie the match to the end of a complete record.
  EXPECT_NE(read(w->currentFile()).find(" [2]\n"), std::string::npos);
}

TEST_F(MetricsFileDumpTest, MissingBaseDirectoryIsCreatedOnlyInAppendMode) {
  fs::remove_all(base);
  writeMapping("server/web/front/gateway\n");
  // The mapping matches and pidEnable is set, so the missing base directory is the reason for the
  // failure. The next check shows that it was not created on the way.
  EXPECT_FALSE(writer(true, false, env("gateway,\n"))->init());
  EXPECT_FALSE(fs::exists(base));
  EXPECT_TRUE(writer(false, true, env())->init());
  EXPECT_TRUE(fs::is_directory(base + "/4242"));
}

TEST_F(MetricsFileDumpTest, CleanerRemovesOnlyItsOwnOldDirectoriesAndNeverFollowsLinks) {
  writeMapping("server/web/front/gateway\n");
  auto w = writer(false, false, env("gateway,\n"));
  ASSERT_TRUE(w->init());
  w->log("[]");
  // The digits-only name has the form of a per-process directory, which makes this one a candidate
  // for removal, unlike "unrelated" below.
  fs::create_directory(base + "/12345");
  std::ofstream(base + "/12345/tarvosdk_20240101_000000_1_12345.metrics") << "x";
  fs::create_directory(base + "/unrelated");
  std::ofstream(base + "/unrelated/a.metrics") << "x";
  std::ofstream(base + "/loose.metrics") << "x";
  fs::create_directory(root + "/outside");
  std::ofstream(root + "/outside/keep.metrics") << "x";
  // The link has a pid-like name too, so only its being a link can protect it and the file behind
  // it.
  fs::create_directory_symlink(root + "/outside", base + "/99999");
  // A candidate that also holds a foreign file: the dump file goes, but notes.txt stays and so
  // does the directory.
  fs::create_directory(base + "/777");
  std::ofstream(base + "/777/notes.txt") << "not ours";
  std::ofstream(base + "/777/tarvosdk_1.metrics") << "x";

  struct stat st {};
  ASSERT_EQ(::lstat((base + "/12345").c_str(), &st), 0);
  // Directories created in the same second or so: measure from the newest of them.
  int64_t newest = 0;
  for (const char* d : {"/12345", "/web", "/unrelated", "/777"}) {
    ASSERT_EQ(::lstat((base + d).c_str(), &st), 0);
    newest = std::max<int64_t>(newest, st.st_ctime);
  }
  // "/unrelated" is left out because the cleaner must keep it at any age.
  int64_t oldest = newest;
  for (const char* d : {"/12345", "/web", "/777"}) {
    ASSERT_EQ(::lstat((base + d).c_str(), &st), 0);
    oldest = std::min<int64_t>(oldest, st.st_ctime);
  }
  // Change times cannot be set from here, so the cleaner's clock is moved instead. With change
  // times 100 and 101 it reads 86500, giving ages 86400 and 86399, and neither is past the
  // retention.
  w->setCleanerNowForTest([&] { return oldest + 86400; });
  w->clean_old_directories();
  EXPECT_TRUE(fs::exists(base + "/12345")) << "exactly the retention: kept";
  EXPECT_TRUE(fs::exists(base + "/web"));

  // One second past the retention for the newest directory: in the same example the clock reads
  // 86502, the ages are 86402 and 86401, and both are too old.
  w->setCleanerNowForTest([&] { return newest + 86401; });
  w->clean_old_directories();
  EXPECT_FALSE(fs::exists(base + "/12345"));
  EXPECT_FALSE(fs::exists(base + "/web"));
  EXPECT_TRUE(fs::exists(base + "/unrelated/a.metrics")) << "not a directory this library creates";
  EXPECT_TRUE(fs::exists(base + "/loose.metrics")) << "files in the base directory are never touched";
  EXPECT_TRUE(fs::is_symlink(base + "/99999"));
  EXPECT_TRUE(fs::exists(root + "/outside/keep.metrics")) << "links are never followed";
  EXPECT_TRUE(fs::exists(base + "/777/notes.txt")) << "only dump files are removed";
  EXPECT_FALSE(fs::exists(base + "/777/tarvosdk_1.metrics"));

  // The next record finds its directory gone and makes it again.
  w->log("[\"again\"]");
  EXPECT_NE(read(base + "/web/front.metrics").find("again"), std::string::npos);
}

// The service is not handed the fixture's environment, so this test runs on the real pid and real
// time and has to poll for output.
TEST_F(MetricsFileDumpTest, ServiceDumpsPeriodicallyAndOnceMoreWhenStopped) {
  auto service = std::make_shared<QvoMetricsService>();
  service->init(1, true, 1, base, conf, 2097152, 100000, false, 16, false, true, false, 60, true);
  service->incCounter(QvoMetricsType::STATIC, "tarvosdk_read_stream_open_count", {}, 3);
  const std::string dir = base + "/" + std::to_string(::getpid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Counts newlines over all files, one for each record. A directory that does not exist yet
  // counts as zero, so this can be called before the first dump.
  auto records = [&] {
    size_t n = 0;
    for (const auto& f : entries(dir)) {
      const std::string content = read(dir + "/" + f);
      n += static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
    }
    return n;
  };
  while (records() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The loop above also ends at the deadline, so this tells a dump from a timeout.
  ASSERT_GE(records(), 1u);
  const size_t before = records();
  service->stop();
  // At least one more, not exactly one, because a periodic dump may fall between the count and
  // stop().
  EXPECT_GE(records(), before + 1) << "one last dump when stopped";
  const std::set<std::string> files = entries(dir);
  // Must hold before begin() is dereferenced below.
  ASSERT_EQ(files.size(), 1u);
  const std::string content = read(dir + "/" + *files.begin());
  EXPECT_NE(content.find("\"tarvosdk_read_stream_open_count\""), std::string::npos) << content;
  EXPECT_NE(content.find("\"tarvosdk_process_pid\""), std::string::npos) << "level 1 dumps system and static";
}

}  // namespace

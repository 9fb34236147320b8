// getFileStatus of a vos:// object through the C interface, with the permission pre-hook asking
// the fake authorization service before each call, against the same calls of a store without
// authorization, in the same run (goal: 0.8x or more of the unchecked rate).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "bench_store.h"
#include "core/http/qvo_http_transport_settings.h"
#include "testing/fake_auth_service.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

struct PrehookWorld {
  // Answered on the server's I/O thread: the figure measures the client, not the fake's hops. A
  // bounded log: a run of many calls does not grow the fake's memory call after call.
  qvtest::FakeAuthService auth{qvtest::FakeAuthService::Options{.answerOnIoThread = true, .logLimit = 1024}};
  std::unique_ptr<FakeObjectStore> objects;
  std::unique_ptr<BenchStore> checked;
  std::unique_ptr<BenchStore> unchecked;

  PrehookWorld() {
    objects = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    objects->createBucket("alpha");
    objects->putObject("alpha", "dir/obj", std::string(1024, 'x'));
    const std::string port = std::to_string(objects->server().port());
    QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"});
    auth.setDefaultVerdict(true, "");
    std::map<std::string, std::string> settings = {
        {"fs.vos.endpoint", "localhost:" + port},
        {"fs.vos.accessKeyId", "AK"},
        {"fs.vos.accessKeySecret", "SK"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.retry.count", "0"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
        {"tarvoauth.rpc.address", auth.addresses()},
    };
    unchecked = std::make_unique<BenchStore>("vos://alpha/", settings);
    settings["fs.vos.bucket.alpha.authorization.method"] = "ranger";
    checked = std::make_unique<BenchStore>("vos://alpha/", settings);
  }
};

PrehookWorld& world() {
  static PrehookWorld w;
  return w;
}

// Voluntary context switches of the whole process (caller, I/O threads and both fakes): how often
// a thread went to sleep, per call; the machine's load blurs this count less than the times.
long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

void runGetFileStatus(benchmark::State& state, BenchStore& store) {
  if (!store.ok()) {
    state.SkipWithError(BenchStore::status(store.ctx()).c_str());
    return;
  }
  const long sleepsBefore = voluntarySwitches();
  for (auto _ : state) {
    qvo_file_status_t status = qvo_getFileStatus(store.ctx(), "vos://alpha/dir/obj", nullptr);
    if (status == nullptr) {
      state.SkipWithError(BenchStore::status(store.ctx()).c_str());
      return;
    }
    qvo_freeFileStatus(status);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.iterations() > 0) {
    state.counters["sleeps_per_call"] =
        static_cast<double>(voluntarySwitches() - sleepsBefore) / static_cast<double>(state.iterations());
  }
}

// Permission checks the fake received per call.
void countChecks(benchmark::State& state) {
  const size_t checks = world().auth.logged(qvtest::kAuthCheckPermissionId);
  state.counters["checks_per_call"] =
      state.iterations() > 0 ? static_cast<double>(checks) / static_cast<double>(state.iterations()) : 0;
  world().auth.clearLog();
}

void BM_GetFileStatusUnchecked(benchmark::State& state) { runGetFileStatus(state, *world().unchecked); }
void BM_GetFileStatusWithPermissionCheck(benchmark::State& state) {
  world().auth.clearLog();
  runGetFileStatus(state, *world().checked);
  countChecks(state);
}

BENCHMARK(BM_GetFileStatusUnchecked)->UseRealTime();
BENCHMARK(BM_GetFileStatusWithPermissionCheck)->UseRealTime();

}  // namespace

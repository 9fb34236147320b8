// The tarvo:// mount world (qvo_bench_cache_world) as a process of its own: its announcement
// read, its counters asked for on its input. A bench that uses it defines
// QVO_BENCH_CACHE_WORLD_PATH (bench/CMakeLists.txt).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_process.h"
#include "bench_store.h"
#include "core/http/qvo_http_transport_settings.h"
#include "qvo_api.h"

class WorldProcess {
 public:
  WorldProcess() {
    const std::string path = qvo_bench::program("QVO_BENCH_CACHE_WORLD", QVO_BENCH_CACHE_WORLD_PATH);
    child_ = qvo_bench::spawn({path}, {}, true);
    if (child_.pid < 0) {
      error = "cannot start " + path;
      return;
    }
    for (std::string line; line != "ready";) {
      if (!readLine(line)) {
        error = path + " ended before it was ready";
        return;
      }
      std::istringstream in(line);
      std::string what, key, value;
      in >> what >> key;
      std::getline(in >> std::ws, value);
      if (what == "option") options[key] = value;
      if (what == "product") product = key;
      if (what == "backend") backend = key;
      if (what == "port") port = key;
      if (what == "bucket") bucket = key;
      if (what == "storage") storage = key;
      if (what == "datadir") dataDir = key;
    }
  }
  ~WorldProcess() {
    if (child_.in >= 0) ::close(child_.in);
    if (child_.pid > 0) qvo_bench::waitChild(child_, nullptr);
  }
  WorldProcess(const WorldProcess&) = delete;
  WorldProcess& operator=(const WorldProcess&) = delete;

  // The storage node's served bytes and the object store's bytes read since the last reset (-1
  // where the world cannot tell or did not answer).
  std::pair<int64_t, int64_t> counters() {
    std::string line;
    if (!ask("counters", line)) return {-1, -1};
    std::istringstream in(line);
    std::string served, servedValue, backendWord, backendValue;
    in >> served >> servedValue >> backendWord >> backendValue;
    auto number = [](const std::string& s) { return s.empty() || s == "-" ? -1 : std::atoll(s.c_str()); };
    return {number(servedValue), number(backendValue)};
  }
  void reset() {
    std::string ignored;
    ask("reset", ignored);
  }
  // Waits until the storage node has done the dynamic caches it took (it answers them first);
  // false when it did not within its wait.
  bool settle() {
    std::string reply;
    return ask("settle", reply) && reply == "ok";
  }
  // The words after "locks" of the world's answer: blocklet, container, offset, size per lock.
  std::string locks() {
    std::string line;
    return ask("locks", line) && line.rfind("locks", 0) == 0 ? line.substr(5) : std::string();
  }

  // The world's store options less the cache engine's: the object store alone.
  std::map<std::string, std::string> backendOptions() const {
    std::map<std::string, std::string> plain;
    for (const auto& [k, v] : options) {
      if (k != "fs.xengine" && k.rfind("fs.vozedevo.", 0) != 0) plain[k] = v;
    }
    return plain;
  }

  // The mount and cache set arrive with the first heartbeat: until then the mount's root is
  // unknown. False when a tarvo:// store never learnt it.
  bool mountReady(qvo_store_t store) const {
    const std::string root = product.substr(0, product.rfind('/'));
    for (int i = 0; i < 15000; ++i) {
      qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
      qvo_file_status_t s = qvo_getFileStatus(ctx, root.c_str(), nullptr);
      qvo_freeHandleCtx(ctx);
      if (s != nullptr) {
        qvo_freeFileStatus(s);
        return true;
      }
      ::usleep(2000);
    }
    return false;
  }

  std::map<std::string, std::string> options;
  std::string product, backend, port, bucket, error;
  std::string storage, dataDir;  // the storage node's address and data directory

 private:
  bool ask(const std::string& command, std::string& reply) {
    const std::string line = command + "\n";
    if (::write(child_.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    return readLine(reply);
  }
  bool readLine(std::string& line) {
    line.clear();
    for (char ch; ::read(child_.out, &ch, 1) == 1;) {
      if (ch == '\n') return true;
      line += ch;
    }
    return false;
  }

  qvo_bench::Child child_;
};

// A private temporary directory of a bench, holding a hosts file that leads the world's bucket
// host to the loopback for the bench's children (qvo_bench::spawnWithHosts); removed when the
// process exits, as the benches keep their fixtures to the end. Both paths are empty when no
// directory could be made.
struct WorldChildFiles {
  WorldChildFiles(const WorldProcess& world, const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "_XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return;
    dir = name;
    hosts = dir + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.1 " << world.bucket << ".localhost\n";
    static std::vector<std::string> made;
    if (made.empty()) {
      std::atexit([] {
        std::error_code ignored;
        for (const auto& d : made) std::filesystem::remove_all(d, ignored);
      });
    }
    made.push_back(dir);
  }
  WorldChildFiles(const WorldChildFiles&) = delete;
  WorldChildFiles& operator=(const WorldChildFiles&) = delete;

  std::string dir, hosts;
};

// The stores a bench of the world uses: tarvo:// with the world's options, vos:// on its object
// store alone (the bucket's virtual host on the loopback), once the client learnt the mount. The
// reason when they cannot be had.
inline std::string openWorldStores(WorldProcess& world, std::unique_ptr<BenchStore>* tarvo,
                                   std::unique_ptr<BenchStore>* vos) {
  if (!world.error.empty()) return world.error;
  QvoHttpTransportSettings::setConnectTo({world.bucket + ".localhost:" + world.port + ":127.0.0.1:"});
  *tarvo = std::make_unique<BenchStore>("tarvo://ns/", world.options);
  *vos = std::make_unique<BenchStore>("vos://" + world.bucket + "/", world.backendOptions());
  if (!(*tarvo)->ok()) return "tarvo:// init: " + BenchStore::status((*tarvo)->ctx());
  if (!(*vos)->ok()) return "vos:// init: " + BenchStore::status((*vos)->ctx());
  if (!world.mountReady((*tarvo)->store())) return "the client never learnt the mount";
  return {};
}

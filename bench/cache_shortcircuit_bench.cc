// Short-circuit reads through the C interface beside their bound, in one run, against the tarvo://
// mount world run as a process of its own (qvo_bench_cache_world: a DISTRIBUTED cache set,
// write-through, metadata ONCE; its storage node is this host's and writes a replica's container
// file when a read lock first names it). The tarvo:// store connects to that storage node
// (fs.vozedevo.storage.connect.enable) and names its data directory
// (fs.vozedevo.client.shortcircuit.data.dirs), so that every blocklet is read from its container.
// A file of 64 MiB and of 1 GiB (QVO_BENCH_SC_MIB for one size of its own) is written once through
// tarvo:// and read once there (which takes the read locks, and with them the containers' paths and
// slots), then read by three peers in rounds, in an order turned each round (QVO_BENCH_SC_ROUNDS,
// 5):
// - tarvo: through tarvo://, the locks it asks and its container opens inside the time;
// - bound: a plain pread loop over the very container files into the same buffer, which opens a
//   container as the cache's positional reader does (for a read of another blocklet than the
//   read before it; ContainerReads);
// - vos: the file's object read directly on vos://.
// ShortCircuit/MiB:<size>/pieceMiB:<piece>/random:<0|1> (warm): in this process, on stores made
// once; qvo_read of 1 MiB or 8 MiB pieces from the start, each into its place in one buffer of the
// file's size, or (random:1) qvo_pread of 1 MiB at as many random 4 KiB-aligned offsets as the
// file has MiB, each into a slot of its own. The tarvo:// stream is opened before the clock (its
// open, close and first read call, which asks the locations and locks, are counted apart:
// open_ms, close_ms, first_call_ms), the bound's container opens are inside its time. A round
// reads 1 GiB per peer (the 64 MiB file 16 times, on a new stream each time).
// Fresh/MiB:<size>/pieceMiB:<piece>/random:<0|1>: the same reads, each peer in a fresh process
// reading into one buffer of the piece's size: tarvo:// and vos:// through qvo_bench_transfer
// (read or pread, the shared library; the time runs from the open to the close, the store's start
// and init are tarvo_start_ms), the bound as this program run again (QVO_BENCH_SC_BOUND: it opens
// the containers and preads them); the children's digests of each piece are compared with the
// file's. The 64 MiB file is read 4 times a round.
// Counters: the peers' rates (MB/s, median and range over the rounds), ratio (per round tarvo's
// rate over the bound's; median, min, max), vos_ratio (tarvo's over vos's), goal_met (a median
// ratio of at least 0.9), download_MiB (what the storage node's transfer service sent tarvo:// per
// file read: 0 when every blocklet came by short circuit), locks (read locks granted per file
// read), load1. Every byte each peer read is compared with the file outside the clock; a wrong
// byte ends the entry. QVO_BENCH_SC_ONLY=tarvo|bound|vos runs one peer of the warm entries alone
// (to profile it; no ratios then).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cache_world.h"
#include "bench_figures.h"
#include "bench_process.h"
#include "bench_store.h"
#include "qvo_api.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr double kGoal = 0.9;
constexpr int64_t kRoundBytes = 1024 * kMiB;

using qvo_bench::envNumber;
using qvo_bench::fillFileBytes;
using qvo_bench::loadAverage;
using qvo_bench::rangeDigest;
using qvo_bench::sibling;
using qvo_bench::Spread;
using qvo_bench::spread;

// True when `got` holds the file's bytes [offset, offset + length) (`offset` a multiple of 8).
bool same(const char* got, int64_t offset, int64_t length) {
  std::string want(static_cast<std::size_t>(std::min(length, kMiB)), '\0');
  for (int64_t done = 0; done < length; done += kMiB) {
    const int64_t n = std::min(kMiB, length - done);
    fillFileBytes(want.data(), offset + done, n);
    if (std::memcmp(got + done, want.data(), static_cast<std::size_t>(n)) != 0) return false;
  }
  return true;
}

// One read of the file: sequential pieces from its start, or 1 MiB at each of `offsets`.
struct Shape {
  int64_t piece = kMiB;
  std::vector<int64_t> offsets;  // empty: sequential
  bool random() const { return !offsets.empty(); }
};

// A blocklet's replica: its container and where the blocklet starts in it.
struct Slot {
  std::string path;
  int64_t at = 0;
  int64_t size = 0;
};

// The bound's reads of the containers, which open them as the cache's positional reader does:
// a read keeps the container it opened while the reads after it stay in the same blocklet, and
// a read of another blocklet closes it and opens that one's.
class ContainerReads {
 public:
  ContainerReads(const std::map<int64_t, Slot>& slots, int64_t blocklet) : slots_(slots), blocklet_(blocklet) {}
  ~ContainerReads() { drop(); }
  ContainerReads(const ContainerReads&) = delete;
  ContainerReads& operator=(const ContainerReads&) = delete;

  // [offset, offset + length) of the file from the containers into `out`; false when a byte of it
  // could not be read.
  bool read(char* out, int64_t offset, int64_t length) {
    while (length > 0) {
      const int64_t index = blocklet_ > 0 ? offset / blocklet_ : -1;
      const auto it = slots_.find(index);
      if (it == slots_.end()) return false;
      if (index != keptIndex_) {
        drop();
        keptFd_ = ::open(it->second.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (keptFd_ < 0) return false;
        keptIndex_ = index;
      }
      const int64_t in = offset % blocklet_;
      const int64_t n = std::min(length, it->second.size - in);
      if (n <= 0) return false;
      for (int64_t done = 0; done < n;) {
        const ssize_t got =
            ::pread(keptFd_, out + done, static_cast<std::size_t>(n - done), it->second.at + in + done);
        if (got <= 0) return false;
        done += got;
      }
      out += n;
      offset += n;
      length -= n;
    }
    return true;
  }

 private:
  void drop() {
    if (keptFd_ >= 0) ::close(keptFd_);
    keptFd_ = -1;
    keptIndex_ = -1;
  }

  const std::map<int64_t, Slot>& slots_;
  int64_t blocklet_;
  int64_t keptIndex_ = -1;
  int keptFd_ = -1;
};

class Fixture {
 public:
  Fixture() {
    if (!world.error.empty()) {
      error = world.error;
      return;
    }
    const auto colon = world.storage.rfind(':');
    if (colon == std::string::npos || world.dataDir.empty()) {
      error = "the world named no storage node or data directory";
      return;
    }
    world.options["fs.vozedevo.storage.connect.enable"] = "true";
    world.options["fs.vozedevo.storage.host"] = world.storage.substr(0, colon);
    world.options["fs.vozedevo.storage.port"] = world.storage.substr(colon + 1);
    world.options["fs.vozedevo.client.shortcircuit.data.dirs"] = world.dataDir;
    error = openWorldStores(world, &tarvo, &vos);
    if (error.empty() && dir.empty()) error = "no temporary directory";
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // The file of `bytes` written through tarvo:// and read there once, its containers opened; the
  // reason when it cannot be had.
  std::string prepare(int64_t bytes) {
    if (!error.empty()) return error;
    if (bytes == size) return {};
    // Each size's file is written once; its containers stay open.
    if (size > 0) files[size] = {leaf, slots, blocklet};
    size = 0;
    slots.clear();
    target.assign(static_cast<std::size_t>(bytes), '\0');  // pre-touched
    if (const auto kept = files.find(bytes); kept != files.end()) {
      leaf = kept->second.leaf;
      slots = kept->second.slots;
      blocklet = kept->second.blocklet;
      size = bytes;
      return {};
    }
    leaf = "sc_" + std::to_string(bytes >> 20);
    std::string why;
    qvo_handle_ctx_t out = tarvo->openStream(sibling(world.product, leaf),
                                              QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, why);
    if (out == nullptr) return why;
    std::string piece(static_cast<std::size_t>(8 * kMiB), '\0');
    for (int64_t done = 0; done < bytes && why.empty(); done += 8 * kMiB) {
      const int64_t n = std::min(8 * kMiB, bytes - done);
      fillFileBytes(piece.data(), done, n);
      if (qvo_write(out, piece.data(), n, nullptr) != n) why = "write at " + std::to_string(done);
    }
    if (!qvo_close(out, nullptr) && why.empty()) why = "close after write";
    if (!why.empty()) why += ": " + BenchStore::status(out);
    qvo_freeHandleCtx(out);
    if (!why.empty()) return why;
    size = bytes;
    // The first read takes the locks, and with them the containers' paths.
    std::istringstream before(world.locks());
    std::size_t known = 0;
    for (std::string w; before >> w;) ++known;
    why = readTarvo(Shape{});
    if (why.empty()) why = check(Shape{});
    if (!why.empty()) return "first read: " + why;
    const std::vector<std::string> words = lockWords();
    for (std::size_t i = known; i + 3 < words.size(); i += 4) {
      const std::string& id = words[i];
      const int64_t index = std::atoll(id.c_str() + id.rfind('-') + 1);
      if (slots.count(index) != 0) continue;
      Slot s;
      s.path = words[i + 1];
      s.at = std::atoll(words[i + 2].c_str());
      s.size = std::atoll(words[i + 3].c_str());
      if (::access(s.path.c_str(), R_OK) != 0) return "cannot read container " + words[i + 1];
      slots[index] = s;
    }
    int64_t covered = 0;
    for (const auto& [index, s] : slots) covered += s.size;
    if (slots.empty() || covered != bytes) {
      return "the first read took locks for " + std::to_string(covered) + " of " + std::to_string(bytes) +
             " bytes: not every blocklet came by short circuit";
    }
    blocklet = slots.begin()->second.size;
    return {};
  }

  // The words of the locks granted so far (blocklet, container, offset, size each); their count,
  // and the bytes they cover.
  std::vector<std::string> lockWords(std::size_t* count = nullptr, int64_t* bytes = nullptr) {
    std::istringstream granted(world.locks());
    std::vector<std::string> words;
    for (std::string w; granted >> w;) words.push_back(w);
    if (count != nullptr) *count = words.size();
    if (bytes != nullptr) {
      *bytes = 0;
      for (std::size_t i = 3; i < words.size(); i += 4) *bytes += std::atoll(words[i].c_str());
    }
    return words;
  }

  // Where read number `i` of `shape` lands in `target`, and the file offset it reads.
  int64_t landing(const Shape& shape, std::size_t i) const {
    return shape.random() ? static_cast<int64_t>(i) * kMiB : static_cast<int64_t>(i) * shape.piece;
  }

  // The file read on an open stream; the first call's time (the stream's locations, locks and
  // first container open are taken there) goes to firstSeconds.
  std::string readStream(qvo_handle_ctx_t stream, const Shape& shape) {
    const auto start = std::chrono::steady_clock::now();
    const auto first = [&] {
      firstSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (shape.random()) {
      for (std::size_t i = 0; i < shape.offsets.size(); ++i) {
        if (qvo_pread(stream, target.data() + landing(shape, i), kMiB, shape.offsets[i], nullptr) != kMiB) {
          return "pread at " + std::to_string(shape.offsets[i]) + ": " + BenchStore::status(stream);
        }
        if (i == 0) first();
      }
      return {};
    }
    for (int64_t off = 0; off < size;) {
      const int64_t n = qvo_read(stream, target.data() + off, std::min(shape.piece, size - off), nullptr);
      if (n <= 0) return "read at " + std::to_string(off) + ": " + BenchStore::status(stream);
      if (off == 0) first();
      off += n;
    }
    return {};
  }

  // One read of the file through `store`; the stream's open and close are timed apart.
  std::string readThrough(BenchStore& store, const std::string& path, const Shape& shape, double* seconds = nullptr) {
    std::string why;
    const auto opening = std::chrono::steady_clock::now();
    qvo_handle_ctx_t stream = store.openStream(path, QVO_OPEN_READ_ONLY, why);
    if (stream == nullptr) return why;
    const auto start = std::chrono::steady_clock::now();
    why = readStream(stream, shape);
    const auto closing = std::chrono::steady_clock::now();
    if (!qvo_close(stream, nullptr) && why.empty()) why = "close: " + BenchStore::status(stream);
    const auto end = std::chrono::steady_clock::now();
    qvo_freeHandleCtx(stream);
    if (seconds != nullptr) *seconds = std::chrono::duration<double>(closing - start).count();
    openSeconds += std::chrono::duration<double>(start - opening).count();
    closeSeconds += std::chrono::duration<double>(end - closing).count();
    return why;
  }
  std::string readTarvo(const Shape& shape, double* seconds = nullptr) {
    const double opens = openSeconds, closes = closeSeconds, firsts = firstSeconds;
    const std::string why = readThrough(*tarvo, sibling(world.product, leaf), shape, seconds);
    tarvoOpenSeconds += openSeconds - opens;
    tarvoCloseSeconds += closeSeconds - closes;
    tarvoFirstSeconds += firstSeconds - firsts;
    return why;
  }
  std::string readVos(const Shape& shape, double* seconds) {
    return readThrough(*vos, sibling(world.backend, leaf), shape, seconds);
  }

  std::string readBound(const Shape& shape, double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    ContainerReads containers(slots, blocklet);
    if (shape.random()) {
      for (std::size_t i = 0; i < shape.offsets.size(); ++i) {
        if (!containers.read(target.data() + landing(shape, i), shape.offsets[i], kMiB)) return "container pread";
      }
    } else {
      for (int64_t off = 0; off < size; off += shape.piece) {
        if (!containers.read(target.data() + off, off, std::min(shape.piece, size - off))) return "container pread";
      }
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {};
  }

  // Every byte of the last read compared with the file; the target cleared for the next one.
  std::string check(const Shape& shape) {
    std::string why;
    if (shape.random()) {
      for (std::size_t i = 0; i < shape.offsets.size() && why.empty(); ++i) {
        if (!same(target.data() + landing(shape, i), shape.offsets[i], kMiB)) {
          why = "wrong bytes in the range at " + std::to_string(shape.offsets[i]);
        }
      }
    } else if (!same(target.data(), 0, size)) {
      why = "wrong bytes in the file";
    }
    std::memset(target.data(), 0, target.size());
    return why;
  }

  // The ranges a fresh process digests: the offsets list file written for the random reads.
  std::vector<std::pair<int64_t, int64_t>> rangesOf(const Shape& shape, std::string* offsetsFile) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (shape.random()) {
      *offsetsFile = dir + "/offsets";
      std::ofstream out(*offsetsFile);
      for (const int64_t at : shape.offsets) {
        out << at << "\n";
        ranges.emplace_back(at, kMiB);
      }
    } else {
      for (int64_t at = 0; at < size; at += shape.piece) ranges.emplace_back(at, std::min(shape.piece, size - at));
    }
    return ranges;
  }

  // One read of the file by a fresh process: tarvo:// or vos:// through qvo_bench_transfer with
  // `settings`, or (no settings) the bound, this program told by QVO_BENCH_SC_BOUND. Its time from
  // the open to the close less its digesting, and its start; the reason when it failed or a
  // piece's digest is not the file's.
  std::string fresh(const std::map<std::string, std::string>* settings, const std::string& uri, const Shape& shape,
                    double* seconds, double* startSeconds) {
    std::string offsets = "-";
    const auto ranges = rangesOf(shape, &offsets);
    std::vector<std::string> argv, env;
    if (settings != nullptr) {
      argv.push_back(qvo_bench::program("QVO_BENCH_TRANSFER", QVO_BENCH_TRANSFER_PATH));
      for (const auto& [k, v] : *settings) {
        argv.push_back("-o");
        argv.push_back(k + "=" + v);
      }
      if (shape.random()) {
        argv.insert(argv.end(), {"pread", uri, offsets, std::to_string(kMiB)});
      } else {
        argv.insert(argv.end(), {"read", uri, std::to_string(shape.piece)});
      }
    } else {
      const std::string list = dir + "/containers";
      std::ofstream out(list);
      for (const auto& [index, slot] : slots) {
        out << index << " " << slot.path << " " << slot.at << " " << slot.size << "\n";
      }
      out.close();
      argv.push_back("/proc/self/exe");
      env.push_back("QVO_BENCH_SC_BOUND=" + list + " " + std::to_string(blocklet) + " " + std::to_string(size) + " " +
                    std::to_string(shape.piece) + " " + offsets);
    }
    qvo_bench::Child c = qvo_bench::spawnWithHosts(argv, env, hosts);
    if (c.pid < 0) return "cannot start " + argv[0];
    const std::string out = qvo_bench::readAll(c);
    const int code = qvo_bench::waitChild(c, nullptr);
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    for (std::string word; in >> word;) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    if (code != 0 || fields.count("op_s") == 0 || fields.count("sums") == 0) {
      return (uri.empty() ? std::string("bound") : uri) + " exited " + std::to_string(code) + ": " + out.substr(0, 300);
    }
    std::istringstream sums(fields["sums"]);
    std::size_t i = 0;
    std::string piece;
    for (std::string sum; std::getline(sums, sum, ','); ++i) {
      if (i >= ranges.size()) return "more pieces than the file has";
      piece.resize(static_cast<std::size_t>(ranges[i].second));
      fillFileBytes(piece.data(), ranges[i].first, ranges[i].second);
      char want[17];
      std::snprintf(want, sizeof want, "%016llx",
                    static_cast<unsigned long long>(rangeDigest(piece.data(), ranges[i].second)));
      if (sum != want) return "wrong bytes in the range at " + std::to_string(ranges[i].first);
    }
    if (i != ranges.size()) return "fewer pieces than the file has";
    *seconds = std::atof(fields["op_s"].c_str()) - std::atof(fields["check_s"].c_str());
    *startSeconds = std::atof(fields["start_s"].c_str());
    return {};
  }

  WorldProcess world;
  std::unique_ptr<BenchStore> tarvo, vos;
  WorldChildFiles children{world, "qvo_shortcircuit"};
  const std::string& dir = children.dir;
  const std::string& hosts = children.hosts;
  std::string leaf, error;
  int64_t size = 0;
  int64_t blocklet = 0;
  std::map<int64_t, Slot> slots;  // by blocklet index
  struct Prepared {
    std::string leaf;
    std::map<int64_t, Slot> slots;
    int64_t blocklet = 0;
  };
  std::map<int64_t, Prepared> files;  // by size, but the current one
  std::string target;
  double openSeconds = 0, closeSeconds = 0, firstSeconds = 0;
  double tarvoOpenSeconds = 0, tarvoCloseSeconds = 0, tarvoFirstSeconds = 0;
};

// The bound as a fresh process (QVO_BENCH_SC_BOUND="<containers list> <blocklet size> <file size>
// <piece> <offsets file or ->"): the containers read by pread (ContainerReads) into one buffer of the
// piece's size, each piece digested, printed as qvo_bench_transfer prints a read; then it ends,
// before any benchmark runs.
const bool boundChild = [] {
  const char* spec = std::getenv("QVO_BENCH_SC_BOUND");
  if (spec == nullptr) return false;
  std::istringstream in(spec);
  std::string list, offsetsFile;
  int64_t blocklet = 0, size = 0, piece = 0;
  in >> list >> blocklet >> size >> piece >> offsetsFile;
  const auto now = [] { return std::chrono::steady_clock::now(); };
  const auto start = now();
  std::map<int64_t, Slot> slots;
  std::ifstream containers(list);
  for (std::string line; std::getline(containers, line);) {
    std::istringstream words(line);
    int64_t index = 0;
    Slot s;
    if (!(words >> index >> s.path >> s.at >> s.size)) continue;
    slots[index] = s;
  }
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (offsetsFile != "-") {
    std::ifstream offsets(offsetsFile);
    for (int64_t at = 0; offsets >> at;) ranges.emplace_back(at, kMiB);
  } else {
    for (int64_t at = 0; at < size; at += piece) ranges.emplace_back(at, std::min(piece, size - at));
  }
  char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(piece)));
  std::string sums;
  double check = 0;
  ContainerReads reads(slots, blocklet);
  for (const auto& [offset, length] : ranges) {
    if (!reads.read(buffer, offset, length)) std::_Exit(1);
    const auto before = now();
    char sum[18];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(rangeDigest(buffer, length)));
    sums += (sums.empty() ? "" : ",") + std::string(sum);
    check += std::chrono::duration<double>(now() - before).count();
  }
  const double op = std::chrono::duration<double>(now() - start).count();
  std::printf("sums=%s\nstart_s=0 op_s=%.6f check_s=%.6f\n", sums.c_str(), op, check);
  std::fflush(stdout);
  std::_Exit(0);
}();

Fixture& fixture() {
  static auto* f = new Fixture;  // kept to the end: the library's threads outlive the benchmarks
  return *f;
}

// The entry's reads: sequential pieces, or 1 MiB at as many random 4 KiB-aligned offsets as the
// file has MiB.
Shape shapeOf(const benchmark::State& state) {
  const int64_t bytes = state.range(0) << 20;
  Shape shape;
  shape.piece = state.range(2) != 0 ? kMiB : state.range(1) << 20;
  if (state.range(2) != 0) {
    std::mt19937_64 pick(static_cast<uint64_t>(bytes));
    std::uniform_int_distribution<int64_t> at(0, (bytes - kMiB) / 4096);
    for (int64_t i = 0; i < bytes / kMiB; ++i) shape.offsets.push_back(at(pick) * 4096);
  }
  return shape;
}

constexpr const char* kPeers[3] = {"tarvo", "bound", "vos"};

// Rounds of the three peers, in an order turned each round, each reading the file `times` times a
// round (`read(peer, &seconds)`); the rates and ratios per round, and what the storage node served
// tarvo:// meanwhile.
struct Rounds {
  std::vector<double> rates[3], ratios, vosRatios;
  int tarvoReads = 0;
  std::size_t locksBefore = 0;
  int64_t lockBytesBefore = 0;

  std::string run(Fixture& f, benchmark::State& state, int times,
                  const std::function<std::string(int, double*)>& read) {
    const int count = static_cast<int>(envNumber("QVO_BENCH_SC_ROUNDS", 5));
    const std::string only = std::getenv("QVO_BENCH_SC_ONLY") != nullptr ? std::getenv("QVO_BENCH_SC_ONLY") : "";
    f.lockWords(&locksBefore, &lockBytesBefore);
    f.world.reset();
    std::string why;
    for (auto _ : state) {
      for (int r = 0; r < count && why.empty(); ++r) {
        double seconds[3] = {0, 0, 0};
        for (int k = 0; k < 3 && why.empty(); ++k) {
          const int peer = (r + k) % 3;
          if (!only.empty() && only != kPeers[peer]) continue;
          for (int t = 0; t < times && why.empty(); ++t) {
            double s = 0;
            why = read(peer, &s);
            if (!why.empty()) why = std::string(kPeers[peer]) + ": " + why;
            seconds[peer] += s;
            tarvoReads += peer == 0 ? 1 : 0;
          }
        }
        if (!why.empty()) break;
        const auto over = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0; };
        const double moved = static_cast<double>(times) * static_cast<double>(f.size);
        for (int peer = 0; peer < 3; ++peer) rates[peer].push_back(over(moved, seconds[peer]) / 1e6);
        ratios.push_back(over(seconds[1], seconds[0]));
        vosRatios.push_back(over(seconds[2], seconds[0]));
      }
    }
    return why;
  }

  void report(Fixture& f, benchmark::State& state) const {
    const auto put = [&](const std::string& name, const std::vector<double>& v) {
      const Spread s = spread(v);
      state.counters[name] = s.median;
      state.counters[name + "_min"] = s.min;
      state.counters[name + "_max"] = s.max;
    };
    for (int peer = 0; peer < 3; ++peer) put(std::string(kPeers[peer]) + "_MBps", rates[peer]);
    put("ratio", ratios);
    put("vos_ratio", vosRatios);
    state.counters["goal_met"] = spread(ratios).median >= kGoal ? 1 : 0;
    // The node counts the bytes of the locks it grants as served; vos:// reads the back end.
    const auto served = f.world.counters().first;
    std::size_t locksAfter = 0;
    int64_t lockBytesAfter = 0;
    f.lockWords(&locksAfter, &lockBytesAfter);
    const double reads = std::max(tarvoReads, 1);
    state.counters["download_MiB"] =
        served < 0 ? -1 : static_cast<double>(served - (lockBytesAfter - lockBytesBefore)) / reads / kMiB;
    state.counters["locks"] = static_cast<double>(locksAfter - locksBefore) / 4 / reads;
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["load1"] = loadAverage();
  }
};

void BM_Reads(benchmark::State& state) {
  Fixture& f = fixture();
  std::string why = f.prepare(state.range(0) << 20);
  if (!why.empty()) return state.SkipWithError(why.c_str());
  const Shape shape = shapeOf(state);
  f.tarvoOpenSeconds = f.tarvoCloseSeconds = f.tarvoFirstSeconds = 0;
  Rounds rounds;
  why = rounds.run(f, state, static_cast<int>(std::max<int64_t>(1, kRoundBytes / f.size)), [&](int peer, double* s) {
    std::string failed = peer == 0 ? f.readTarvo(shape, s) : peer == 1 ? f.readBound(shape, s) : f.readVos(shape, s);
    return failed.empty() ? f.check(shape) : failed;
  });
  if (!why.empty()) return state.SkipWithError(why.c_str());
  rounds.report(f, state);
  // The vos:// streams' opens and closes are left out.
  const double reads = std::max(rounds.tarvoReads, 1);
  state.counters["open_ms"] = f.tarvoOpenSeconds * 1e3 / reads;
  state.counters["close_ms"] = f.tarvoCloseSeconds * 1e3 / reads;
  state.counters["first_call_ms"] = f.tarvoFirstSeconds * 1e3 / reads;
}

void BM_Fresh(benchmark::State& state) {
  Fixture& f = fixture();
  std::string why = f.prepare(state.range(0) << 20);
  if (!why.empty()) return state.SkipWithError(why.c_str());
  const Shape shape = shapeOf(state);
  const std::string product = sibling(f.world.product, f.leaf), backend = sibling(f.world.backend, f.leaf);
  const auto plain = f.world.backendOptions();
  std::vector<double> starts;
  Rounds rounds;
  why = rounds.run(f, state, f.size < kRoundBytes ? 4 : 1, [&](int peer, double* s) {
    double start = 0;
    const std::string failed = peer == 0   ? f.fresh(&f.world.options, product, shape, s, &start)
                               : peer == 1 ? f.fresh(nullptr, "", shape, s, &start)
                                           : f.fresh(&plain, backend, shape, s, &start);
    if (peer == 0) starts.push_back(start * 1e3);
    return failed;
  });
  if (!why.empty()) return state.SkipWithError(why.c_str());
  rounds.report(f, state);
  state.counters["tarvo_start_ms"] = spread(starts).median;
}

// Per size: 1 MiB and 8 MiB sequential pieces, then 1 MiB random preads.
void shapes(benchmark::internal::Benchmark* b) {
  const int64_t one = envNumber("QVO_BENCH_SC_MIB", 0);
  for (const int64_t mib : one > 0 ? std::vector<int64_t>{one} : std::vector<int64_t>{64, 1024}) {
    b->Args({mib, 1, 0})->Args({mib, 8, 0})->Args({mib, 1, 1});
  }
}

void entry(benchmark::internal::Benchmark* b) {
  b->Apply(shapes)->ArgNames({"MiB", "pieceMiB", "random"})->Iterations(1)->UseRealTime();
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Reads)->Name("ShortCircuit")->Apply(entry);
BENCHMARK(BM_Fresh)->Name("Fresh")->Apply(entry);

}  // namespace

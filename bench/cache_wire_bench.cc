// Cache wire format costs, each beside its baseline in the same run:
// - reading every field of a 1,000-entry filelet list through the wrappers against flatc's
//   generated accessors over the same bytes, verification included on both sides (goal: at most
//   1.5x the time), and against those accessors plus the shared copies of strings the wrappers'
//   getters hand out;
// - encoding a request header through its wrapper against a hand-written FlatBufferBuilder (at
//   most 1.5x);
// - a 4 MiB marked reply through the reply rules against ZSTD_decompress alone (at least 0.9x
//   the throughput).
#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>
#include <zstd.h>

#include <memory>
#include <string>
#include <vector>

#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbs/qvfsx_records_generated.h"
#include "fbs/qvfsx_request_header_generated.h"
#include "rpc/qvfsx_rpc_wire.h"

namespace {

namespace fb = qvfsx::fb;

// The list is built once, on the first call, and kept in a static. Each benchmark calls this
// before its loop, so building is never timed and the wrappers and flatc's accessors read
// identical bytes.
const std::string& fileletList() {
  static const std::string bytes = [] {
    flatbuffers::FlatBufferBuilder b(1 << 20);
    std::vector<flatbuffers::Offset<fb::QvfsxFileletStatus>> files;
    for (int i = 0; i < 1000; ++i) {
      // Each inode status is finished as a buffer of its own and stored in the list as a string of
      // bytes. Verifying the outer list therefore doesn't check it, and a reader has to verify and
      // root it separately.
      flatbuffers::FlatBufferBuilder ib(256);
      auto name = ib.CreateString("file-" + std::to_string(i));
      auto id = ib.CreateString("id-" + std::to_string(i));
      auto owner = ib.CreateString("owner");
      auto etag = ib.CreateString("etag-0123456789abcdef");
      // FlatBuffers allows no string to be created while a table is being built, so the four
      // strings above come first.
      fb::QvfsxInodeStatusBuilder ibb(ib);
      ibb.add_fileName(name);
      ibb.add_fileId(id);
      ibb.add_owner(owner);
      ibb.add_etag(etag);
      ibb.add_fileSize(i * 4096);
      ibb.add_mtime(1700000000000 + i);
      ibb.add_fileType(fb::QvfsxFileletType_File);
      ib.Finish(ibb.Finish());
      // The length is passed because the buffer is binary: stopping at the first zero byte would
      // cut it short.
      auto inode = b.CreateString(reinterpret_cast<const char*>(ib.GetBufferPointer()), ib.GetSize());
      auto path = b.CreateString("/data/dir/file-" + std::to_string(i));
      auto locations = b.CreateString("10.0.0.1:8001;10.0.0.2:8001");
      auto version = b.CreateString("v1");
      files.push_back(fb::CreateQvfsxFileletStatus(b, inode, path, locations, version));
    }
    b.Finish(fb::CreateQvfsxFileletStatusList(b, b.CreateVector(files)));
    return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  }();
  return bytes;
}

// The two overloads let the wrappers' strings and flatc's be summed alike. A null string counts as
// 0, as for the symLink, parentId and ownerGroup that fileletList() leaves unset.
std::size_t sizeOf(const std::shared_ptr<std::string>& s) { return s ? s->size() : 0; }
std::size_t sizeOf(const flatbuffers::String* s) { return s ? s->size() : 0; }

void BM_FileletListWrappers(benchmark::State& state) {
  const std::string& bytes = fileletList();
  for (auto _ : state) {
    // The copy of the bytes is made inside the loop and so is timed; fileletListFlatc makes the
    // same copy into `held`.
    auto list = QvfsxFileletStatusListProto::fromData(std::make_shared<std::string>(bytes));
    std::size_t sum = 0;
    for (const auto& f : *list->getFiles()) {
      sum += sizeOf(f->getFilePath()) + sizeOf(f->getLocationsData()) + sizeOf(f->getVersionId());
      auto s = f->getInode();
      // Adding every field, strings by length, forces each getter to run. The total has no meaning
      // of its own, and being unsigned it may wrap without harm.
      sum += static_cast<std::size_t>(s->getFileType()) + sizeOf(s->getSymLink()) + sizeOf(s->getFileId()) +
             sizeOf(s->getParentId()) + sizeOf(s->getFileName()) + static_cast<std::size_t>(s->getFileSize()) +
             static_cast<std::size_t>(s->getBlockSize()) + static_cast<std::size_t>(s->getPermission()) +
             sizeOf(s->getOwner()) + sizeOf(s->getOwnerGroup()) + static_cast<std::size_t>(s->getMtime()) +
             sizeOf(s->getEtag()) + s->getDirectChildrenLoaded() + static_cast<std::size_t>(s->getAtime()) +
             static_cast<std::size_t>(s->getFileState()) + static_cast<std::size_t>(s->getCacheStatus()) +
             static_cast<std::size_t>(s->getStorageState()) + static_cast<std::size_t>(s->getWritePolicy());
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FileletListWrappers);

// Limits nesting to 64 and tables to 1,000,000. The list needs 1,001 tables, the root and its
// 1,000 entries, since the inodes inside count only as bytes.
bool verified(const uint8_t* data, std::size_t size, bool (*verify)(flatbuffers::Verifier&)) {
  flatbuffers::Verifier v(data, size, 64, 1000000, true);
  return verify(v);
}

// flatc's accessors over the same bytes. With `copyStrings`, each string read is also copied into
// a shared string kept until the list is dropped (all of them in one block): the least any reader
// handing out shared copies of strings must do, as the wrappers' getters do.
template <bool copyStrings>
void fileletListFlatc(benchmark::State& state) {
  const std::string& bytes = fileletList();
  // Declared outside the loop so that its capacity is reused. It keeps one iteration's strings
  // alive until the clear() in the next, so freeing them is timed too.
  std::vector<std::shared_ptr<std::string>> copies;
  for (auto _ : state) {
    // The same work as the wrappers: the bytes held in a string of their own, then verified.
    const std::string held = bytes;
    const auto* data = reinterpret_cast<const uint8_t*>(held.data());
    // The null identifier means that no file identifier is checked.
    if (!verified(data, held.size(), [](flatbuffers::Verifier& v) { return v.VerifyBuffer<fb::QvfsxFileletStatusList>(nullptr); })) {
      state.SkipWithError("list refused");
      break;
    }
    const auto* files = flatbuffers::GetRoot<fb::QvfsxFileletStatusList>(data)->files();
    std::shared_ptr<std::string[]> block;
    std::size_t used = 0;
    if (copyStrings) {
      // Seven strings per entry are set by fileletList(): path, locations, version, file id, file
      // name, owner and etag. With 1,000 entries `used` ends at exactly 7,000. Setting another
      // string there needs a larger factor here, as read() indexes the block without a bound
      // check.
      block = std::make_shared<std::string[]>(files->size() * 7);
      copies.clear();
    }
    auto read = [&](const flatbuffers::String* s) -> std::size_t {
      if (copyStrings && s != nullptr) {
        std::string& copy = block[used++];
        copy.assign(s->data(), s->size());
        // The aliasing constructor points at one string but shares ownership of the whole block,
        // so no string needs a control block of its own, and one remaining copy keeps the whole
        // block alive.
        copies.emplace_back(block, &copy);
      }
      return sizeOf(s);
    };
    std::size_t sum = 0;
    for (const auto* f : *files) {
      sum += read(f->filePath()) + read(f->locations()) + read(f->versionId());
      const auto* inodeBytes = f->inode();
      const auto* idata = reinterpret_cast<const uint8_t*>(inodeBytes->data());
      if (!verified(idata, inodeBytes->size(), [](flatbuffers::Verifier& v) { return v.VerifyBuffer<fb::QvfsxInodeStatus>(nullptr); })) {
        // A refused inode loses only its own fields; the entry's three outer strings are already
        // in the sum.
        continue;
      }
      const auto* s = flatbuffers::GetRoot<fb::QvfsxInodeStatus>(idata);
      // Must read the same fields as BM_FileletListWrappers, or the two times no longer compare.
      sum += static_cast<std::size_t>(s->fileType()) + read(s->symLink()) + read(s->fileId()) +
             read(s->parentId()) + read(s->fileName()) + static_cast<std::size_t>(s->fileSize()) +
             static_cast<std::size_t>(s->blockSize()) + static_cast<std::size_t>(s->permission()) +
             read(s->owner()) + read(s->ownerGroup()) + static_cast<std::size_t>(s->mtime()) +
             read(s->etag()) + s->directChildrenLoaded() + static_cast<std::size_t>(s->atime()) +
             static_cast<std::size_t>(s->fileState()) + static_cast<std::size_t>(s->cacheStatus()) +
             static_cast<std::size_t>(s->storageState()) + static_cast<std::size_t>(s->writePolicy());
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_FileletListFlatc(benchmark::State& state) { fileletListFlatc<false>(state); }
BENCHMARK(BM_FileletListFlatc);

void BM_FileletListFlatcSharedCopies(benchmark::State& state) { fileletListFlatc<true>(state); }
BENCHMARK(BM_FileletListFlatcSharedCopies);

void BM_RequestHeaderWrapper(benchmark::State& state) {
  const auto user = std::make_shared<std::string>("hadoop");
  for (auto _ : state) {
    // The header is made anew each time, so constructing it is timed along with encoding; the user
    // name is shared and made only once.
    QvfsxRequestHeaderProto h;
    h.setUsername(user);
    benchmark::DoNotOptimize(h.encode());
  }
}
BENCHMARK(BM_RequestHeaderWrapper);

void BM_RequestHeaderBuilder(benchmark::State& state) {
  const auto user = std::make_shared<std::string>("hadoop");
  for (auto _ : state) {
    flatbuffers::FlatBufferBuilder b(1024);
    auto name = b.CreateString(user->data(), user->size());
    fb::QvfsxRequestHeaderBuilder hb(b);
    hb.add_username(name);
    b.Finish(hb.Finish());
    // Copied out into a shared string, so the baseline also pays for a result that outlives its
    // builder.
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RequestHeaderBuilder);

const std::string& plainReply() {
  static const std::string plain = [] {
    std::string s(4 << 20, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) {
      // The product is 64 bits wide where size_t is, and the cast keeps the low 8 bits after the
      // shift: i = 1, 2, 3 give 39, 79, 118, and i = 7 gives 276, kept as 20.
      s[i] = static_cast<char>((i * 2654435761u) >> 26);  // compressible, not trivially
    }
    return s;
  }();
  return plain;
}

const std::string& frame() {
  static const std::string f = [] {
    const std::string& plain = plainReply();
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    // ZSTD_compress runs before the resize, so it sees the full worst-case capacity; the string is
    // then cut to the length written.
    out.resize(ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 1));
    return out;
  }();
  return f;
}

void BM_MarkedReplyRules(benchmark::State& state) {
  // The marker follows the frame directly. Building this before the loop keeps the compression out
  // of the timing.
  const std::string marked = frame() + kQvfsxZstdMarker;
  for (auto _ : state) {
    qvrt::net::IOBuf attachment(marked);
    auto out = qvfsxReadRpcOutcome(QvfsxRpcService::kNamespace, 3010, 0, nullptr, attachment);
    benchmark::DoNotOptimize(out.reply);
  }
  // Counts plain bytes, not compressed ones, as BM_ZstdDecompressAlone does, so the two
  // throughputs compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plainReply().size()));
}
BENCHMARK(BM_MarkedReplyRules);

void BM_ZstdDecompressAlone(benchmark::State& state) {
  const std::string& f = frame();
  for (auto _ : state) {
    // Allocated and zero-filled in each iteration, so the baseline's time includes preparing a
    // fresh 4 MiB output buffer.
    std::string out(plainReply().size(), '\0');
    benchmark::DoNotOptimize(ZSTD_decompress(out.data(), out.size(), f.data(), f.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plainReply().size()));
}
BENCHMARK(BM_ZstdDecompressAlone);

}  // namespace

#include "common/qvfsx_simulated_storage_volume.h"

#include <mutex>
#include <random>
#include <set>

#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_util.h"
#include "common/qvfsx_volume_path_check.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "runtime/net/iobuf.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using CtxPtr = std::shared_ptr<QvoHandleCtx>;
using Code = QvfsxErrorCode;

constexpr int64_t kDir = QvfsxSimulatedStorageVolume::SIMULATED_VOLUME_DIRECTORY_SIZE;
constexpr int64_t kAbsent = QvfsxSimulatedStorageVolume::SIMULATED_VOLUME_INVALID_SIZE;
const char* kNotExists = "File not exists in simulated volume.";
const char* kIsDir = "File exists as a dir in simulated volume.";

// Empty paths are refused, "/" is refused, one trailing slash is dropped.
bool checkPathEmpty(CtxPtr& ctx, const StrPtr& path) { return !qvfsxRefuseEmptyPath(ctx, path); }

bool trimPath(CtxPtr& ctx, const StrPtr& path, std::string& out) {
  out = *path;
  if (out.back() == '/') {
    if (out == "/") {
      ctx->setError(Code::kIoError, "Root path '/' not allowed.");
      return false;
    }
    out.pop_back();
  }
  return true;
}

bool preparePath(CtxPtr& ctx, const StrPtr& path, std::string& out) {
  return checkPathEmpty(ctx, path) && trimPath(ctx, path, out);
}

int64_t recordedIn(const QvfsxSimulatedFileTable& files, const std::string& path) {
  auto v = files.get(path);
  return v ? *v : kAbsent;
}

}  // namespace

QvfsxSimulatedStorageVolume::QvfsxSimulatedStorageVolume(StrPtr dataDir)
    : QvfsxStorageVolume(std::move(dataDir)), _files(std::make_shared<QvfsxSimulatedFileTable>()) {}

int64_t QvfsxSimulatedStorageVolume::sizeOf(const std::string& path) const { return recordedIn(*_files, path); }

double QvfsxSimulatedStorageVolume::drawUniform() { return QvfsxUtil::thread_safe_rand_range_double(0.0, 1.0); }

bool QvfsxSimulatedStorageVolume::isBroken() {
  std::shared_lock<std::shared_mutex> lock(_probabilityLock);
  if (_brokenProbability == 0.0) return false;
  if (_brokenProbability == 1.0) return true;
  return drawUniform() < _brokenProbability;
}

void QvfsxSimulatedStorageVolume::setBrokenRandom(double probability) {
  if (!(probability >= 0.0)) probability = 0.0;  // a NaN counts as 0 as well
  if (probability > 1.0) probability = 1.0;
  std::unique_lock<std::shared_mutex> lock(_probabilityLock);
  _brokenProbability = probability;
}

void QvfsxSimulatedStorageVolume::init(CtxPtr& ctx) {
  ctx->clear();
  LOG(INFO) << "Successfully initialized a SimulatedStorageVolume for " << (_dataDir ? *_dataDir : "<null>");
}

void QvfsxSimulatedStorageVolume::create(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeWriter>& writer) {
  std::string p;
  if (!preparePath(ctx, path, p)) return;
  auto key = std::make_shared<std::string>(p);
  if (isBroken()) {
    writer = std::make_shared<QvfsxBrokenVolumeWriter>(key);
  } else if (isUseDisk()) {
    writer = std::make_shared<QvfsxDiskVolumeWriter>(key);
  } else {
    writer = std::make_shared<QvfsxMockVolumeWriter>(key, _files);
  }
  ctx->clear();
}

void QvfsxSimulatedStorageVolume::open(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeReader>& reader) {
  std::string p;
  if (!preparePath(ctx, path, p)) return;
  if (!_files->contains(p)) {
    ctx->setError(Code::kNotFound, kNotExists);
    return;
  }
  auto key = std::make_shared<std::string>(p);
  if (isBroken()) {
    reader = std::make_shared<QvfsxBrokenVolumeReader>(key);
  } else if (isUseDisk()) {
    reader = std::make_shared<QvfsxDiskVolumeReader>(key);
  } else {
    reader = std::make_shared<QvfsxMockVolumeReader>(key, _files);
  }
  ctx->clear();
}

void QvfsxSimulatedStorageVolume::rename(CtxPtr& ctx, const StrPtr& src, const StrPtr& dst) {
  std::string s, d;
  if (!checkPathEmpty(ctx, src) || !checkPathEmpty(ctx, dst)) return;
  if (!trimPath(ctx, src, s) || !trimPath(ctx, dst, d)) return;
  if (isBroken()) {
    ctx->setError(Code::kIoError, "Broken volume rename failed.");
    return;
  }
  if (_files->contains(d)) {
    ctx->setError(Code::kAlreadyExists, "Dst file already exists in simulated volume.");
    return;
  }
  const int64_t size = sizeOf(s);
  if (size < 0) {
    ctx->setError(Code::kNotFound, "Src file not exists in simulated volume.");
    return;
  }
  if (!_files->insertIfNotExist(d, size)) {
    ctx->setError(Code::kIoError, "Rename to dst failed in simulated volume. Maybe conflict invoke.");
    return;
  }
  _files->remove(s);
  ctx->clear();
}

void QvfsxSimulatedStorageVolume::remove(CtxPtr& ctx, const StrPtr& path, bool recursive) {
  std::string p;
  if (!preparePath(ctx, path, p)) return;
  if (isBroken()) {
    ctx->setError(Code::kIoError, "Broken volume remove failed.");
    return;
  }
  if (!_files->contains(p)) {
    ctx->setError(Code::kNotFound, kNotExists);
    return;
  }
  if (recursive) {
    std::set<std::string> doomed{p};
    const std::string below = p + "/";
    for (const auto& [key, value] : _files->cloneMap()) {
      if (key.compare(0, below.size(), below) == 0) doomed.insert(key);
    }
    for (const auto& key : doomed) _files->remove(key);
  } else {
    _files->remove(p);
  }
  ctx->clear();
}

void QvfsxSimulatedStorageVolume::mkdir(CtxPtr& ctx, const StrPtr& path) {
  std::string p;
  if (!preparePath(ctx, path, p)) return;
  if (isBroken()) {
    ctx->setError(Code::kIoError, "Broken volume mkdir failed.");
    return;
  }
  if (sizeOf(p) >= 0) {
    ctx->setError(Code::kAlreadyExists, "Path exists as a file.");
    return;
  }
  _files->insertIfNotExist(p, kDir);
}

void QvfsxSimulatedStorageVolume::checkIsDir(CtxPtr& ctx, const StrPtr& path, bool& isDir) {
  if (!checkPathEmpty(ctx, path)) return;
  if (isBroken()) {
    ctx->setError(Code::kIoError, "Broken volume checkIsDir failed.");
    return;
  }
  if (*path == "/") {
    isDir = true;
    return;
  }
  std::string p = *path;
  if (p.back() == '/') p.pop_back();
  isDir = sizeOf(p) == kDir;
}

void QvfsxSimulatedStorageVolume::directorySize(CtxPtr& ctx, const StrPtr& path, int64_t& size) {
  if (!checkPathEmpty(ctx, path)) return;
  ctx->setError(Code::kNotSupported, "Count dir size not supported for simulated volume.");
}

void QvfsxSimulatedStorageVolume::directoryFileCount(CtxPtr& ctx, const StrPtr& path, int64_t& count) {
  if (!checkPathEmpty(ctx, path)) return;
  ctx->setError(Code::kNotSupported, "Count dir size not supported for simulated volume.");
}

QvfsxStorageVolume::StrPtr QvfsxSimulatedStorageVolume::getType() { return std::make_shared<std::string>("simulated"); }

// ---- mock reader ----

void QvfsxMockVolumeReader::open(CtxPtr& ctx, bool) {
  if (_files->contains(*_path)) {
    ctx->clear();
  } else {
    ctx->setError(Code::kNotFound, kNotExists);
  }
}

void QvfsxMockVolumeReader::read(CtxPtr& ctx, char* buffer, int64_t offset, int64_t length) {
  if (offset < 0) {
    ctx->setError(Code::kInvalidArgument, "Offset cannot be negative in simulated reader.");
    return;
  }
  if (length <= 0) {
    ctx->setError(Code::kInvalidArgument, "Length must be positive in simulated reader.");
    return;
  }
  const int64_t size = recordedIn(*_files, *_path);
  if (size == kAbsent) {
    ctx->setError(Code::kNotFound, kNotExists);
  } else if (size == kDir) {
    ctx->setError(Code::kIsDirectory, kIsDir);
  } else if (offset > size - length) {
    ctx->setError(Code::kIoError, "Read exceeds file size in simulated volume.");
  } else {
    if (buffer) buffer[0] = 'a';
    ctx->clear();
  }
}

void QvfsxMockVolumeReader::checkThumbnail(CtxPtr& ctx, const StrPtr&, int64_t) { open(ctx, false); }

void QvfsxMockVolumeReader::close(CtxPtr& ctx) { open(ctx, false); }

void QvfsxMockVolumeReader::fillWithRandom(char* buffer, int64_t count) {
  static const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::mt19937 engine(device());
  for (int64_t i = 0; i < count; ++i) {
    buffer[i] = alphabet[engine() % alphabet.size()];
  }
}

// ---- mock writer ----

void QvfsxMockVolumeWriter::open(CtxPtr&) { _files->insert(*_path, 0); }

bool QvfsxMockVolumeWriter::checkTarget(CtxPtr& ctx, int64_t recorded) {
  if (recorded == kAbsent) {
    ctx->setError(Code::kNotFound, kNotExists);
    return false;
  }
  if (recorded == kDir) {
    ctx->setError(Code::kIsDirectory, kIsDir);
    return false;
  }
  return true;
}

void QvfsxMockVolumeWriter::write(CtxPtr& ctx, const char*, int64_t offset, int64_t length) {
  if (offset < 0) {
    ctx->setError(Code::kInvalidArgument, "Offset cannot be negative in simulated writer.");
    return;
  }
  if (length <= 0) {
    ctx->setError(Code::kInvalidArgument, "Length must be positive in simulated writer.");
    return;
  }
  if (!checkTarget(ctx, recordedIn(*_files, *_path))) return;
  _files->insert(*_path, offset + length);
  ctx->clear();
}

void QvfsxMockVolumeWriter::write(CtxPtr& ctx, const qvrt::net::IOBuf* buf) {
  if (buf == nullptr) {
    ctx->setError(Code::kInvalidArgument, "IO Buf is nullptr.");
    return;
  }
  if (buf->size() == 0) {
    ctx->setError(Code::kInvalidArgument, "Length must be positive in simulated writer.");
    return;
  }
  const int64_t size = recordedIn(*_files, *_path);
  if (!checkTarget(ctx, size)) return;
  _files->insert(*_path, size + static_cast<int64_t>(buf->size()));
  ctx->clear();
}

int64_t QvfsxMockVolumeWriter::getCurrentSize() {
  const int64_t size = recordedIn(*_files, *_path);
  return size < 0 ? -1 : size;
}

void QvfsxMockVolumeWriter::flush(CtxPtr& ctx) { ctx->clear(); }
void QvfsxMockVolumeWriter::close(CtxPtr& ctx) { ctx->clear(); }
void QvfsxMockVolumeWriter::closeDelete(CtxPtr&) { _files->remove(*_path); }
void QvfsxMockVolumeWriter::deallocate(CtxPtr& ctx, int64_t, int32_t) { ctx->clear(); }

// ---- broken reader and writer ----

void QvfsxBrokenVolumeReader::open(CtxPtr& ctx, bool) { ctx->setError(Code::kIoError, "Broken reader open failed."); }
void QvfsxBrokenVolumeReader::read(CtxPtr& ctx, char*, int64_t, int64_t) {
  ctx->setError(Code::kIoError, "Broken reader read failed.");
}
void QvfsxBrokenVolumeReader::checkThumbnail(CtxPtr& ctx, const StrPtr&, int64_t) {
  ctx->setError(Code::kIoError, "Broken reader checkThumbnail failed.");
}
void QvfsxBrokenVolumeReader::close(CtxPtr& ctx) { ctx->setError(Code::kIoError, "Broken reader close failed."); }

void QvfsxBrokenVolumeWriter::open(CtxPtr& ctx) { ctx->setError(Code::kIoError, "Broken writer open failed."); }
void QvfsxBrokenVolumeWriter::write(CtxPtr& ctx, const char*, int64_t, int64_t) {
  ctx->setError(Code::kIoError, "Broken writer write failed.");
}
void QvfsxBrokenVolumeWriter::write(CtxPtr& ctx, const qvrt::net::IOBuf*) {
  ctx->setError(Code::kIoError, "Broken writer write failed.");
}
void QvfsxBrokenVolumeWriter::flush(CtxPtr& ctx) { ctx->setError(Code::kIoError, "Broken writer flush failed."); }
void QvfsxBrokenVolumeWriter::close(CtxPtr& ctx) { ctx->setError(Code::kIoError, "Broken writer close failed."); }
void QvfsxBrokenVolumeWriter::closeDelete(CtxPtr& ctx) {
  ctx->setError(Code::kIoError, "Broken writer closeDelete failed.");
}
void QvfsxBrokenVolumeWriter::deallocate(CtxPtr& ctx, int64_t, int32_t) {
  ctx->setError(Code::kIoError, "Broken writer deallocate failed.");
}

// Cache-set files as the cache-set refresh reads them (QvfsxRefreshCacheSetCall::readCacheSets):
// byte 0 picks the text as given, or the text as the body of a "cachesets" root. Aborts when a
// refused text leaves records or a refusal without its code and message, when a record carries a
// policy value outside its enumeration, the reserved name, a path without its real path, or a
// record whose wire form does not read back as the record. (Which name gives which value is not
// checked here: the reader's tests hold that table.)
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "call/qvfsx_refresh_cache_set_call.h"
#include "common/qvfsx_cache_set_info.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fuzz_input.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

// The resolver of the fuzz: paths beginning with "bad" are refused, the others get a real path.
bool resolve(const StrPtr& path, StrPtr& realPath) {
  if (!path || path->compare(0, 3, "bad") == 0) return false;
  realPath = std::make_shared<std::string>("real:" + *path);
  return true;
}

template <typename E>
bool within(E value, int last) {
  const int v = static_cast<int>(value);
  return v >= 0 && v <= last;
}

void checkRecord(const QvfsxCacheSetInfo& set) {
  QVO_FUZZ_CHECK(!set.getName() || *set.getName() != "default");
  QVO_FUZZ_CHECK(!set.getPath() == !set.getRealPath());
  if (set.getPath()) QVO_FUZZ_CHECK(*set.getRealPath() == "real:" + *set.getPath());
  QVO_FUZZ_CHECK(within(set.getCacheStrategy(), 1));
  QVO_FUZZ_CHECK(within(set.getMetaPolicy(), 3));
  QVO_FUZZ_CHECK(within(set.getReadPolicy(), 3));
  QVO_FUZZ_CHECK(within(set.getWritePolicy(), 3));
  QVO_FUZZ_CHECK(within(set.getEvictPolicy(), 1));
  QVO_FUZZ_CHECK(within(set.getPreadPolicy(), 3));
  QVO_FUZZ_CHECK(!std::isnan(set.getPreadThreshold()));
  QVO_FUZZ_CHECK(!set.isDisabled());

  auto wire = QvfsxCacheSetProto::fromData(set.toProto()->encode());
  QVO_FUZZ_CHECK(wire != nullptr);
  const auto same = [](const StrPtr& a, const StrPtr& b) { return (!a && !b) || (a && b && *a == *b); };
  QVO_FUZZ_CHECK(same(wire->getName(), set.getName()));
  QVO_FUZZ_CHECK(same(wire->getPath(), set.getPath()));
  QVO_FUZZ_CHECK(same(wire->getRealPath(), set.getRealPath()));
  QVO_FUZZ_CHECK(wire->getMetaPolicyTTL() == set.getMetaPolicyTTL());
  QVO_FUZZ_CHECK(wire->getEvictTtlSecond() == set.getEvictTtlSecond());
  QVO_FUZZ_CHECK(wire->getReadCacheReplica() == set.getReadCacheReplica());
  QVO_FUZZ_CHECK(wire->getWriteCacheReplica() == set.getWriteCacheReplica());
  QVO_FUZZ_CHECK(wire->getPreadThreshold() == set.getPreadThreshold());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 2);
  std::string text = in.pick == 0 ? in.body : "<cachesets>" + in.body + "</cachesets>";
  QvfsxRefreshCacheSetCall::SetList sets;
  QvfsxRefreshCacheSetCall::ReadFailure failure;
  if (QvfsxRefreshCacheSetCall::readCacheSets(text.data(), resolve, sets, failure)) {
    for (const auto& set : sets) {
      QVO_FUZZ_CHECK(set != nullptr);
      checkRecord(*set);
    }
    return 0;
  }
  QVO_FUZZ_CHECK(sets.empty());
  QVO_FUZZ_CHECK(failure.code == 0 || failure.code == 14001 || failure.code == 14116 || failure.code == 14120);
  QVO_FUZZ_CHECK((failure.code == 0) == !failure.message);
  return 0;
}

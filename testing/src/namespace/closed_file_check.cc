// The state a closed file leaves in the fake namespace service and the fake object store.
#include "testing/closed_file_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "testing/block_crc_objects.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {

namespace {

// The size blockCrcObject gives for n bytes: 7 of header plus 4 for each started chunk of 512, so
// 0 gives 7, 512 gives 11 and 513 gives 15.
std::uint64_t crcObjectSize(std::uint64_t n) { return 7 + 4 * ((n + 511) / 512); }

// The slice index a name of decimal digits gives, when below `count`.
bool sliceIndexBelow(std::string_view digits, std::size_t count) {
  std::size_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The end check refuses trailing characters, and ec refuses a number too large for size_t. With
  // a count of 13, "12" passes and "13" does not; leading zeros are accepted.
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && v < count;
}

// Checks one data object (a normal block or a slice) and its crc object; `want` are the bytes it
// should hold, when known.
void checkObject(const FakeObjectStore& store, const std::string& bucket, const std::string& key,
                 const std::string& crcKey, std::optional<std::uint64_t> size, std::optional<std::string_view> want,
                 std::vector<std::string>& problems) {
  // A missing object ends the check, since nothing is left to compare; a wrong size or wrong bytes
  // are noted and the crc object is still looked at.
  auto data = store.objectData(bucket, key);
  if (!data) {
    problems.push_back("missing object " + key);
    return;
  }
  if (size && data->size() != *size)
    problems.push_back(key + " holds " + std::to_string(data->size()) + " bytes, not " + std::to_string(*size));
  if (want && *data != *want) problems.push_back(key + " does not hold the bytes written");
  auto crc = store.objectData(bucket, crcKey);
  if (!crc) {
    problems.push_back("missing crc object " + crcKey);
    return;
  }
  // The expected size and checksums come from the stored data, not from `want`: wrong data with a
  // crc object that fits it is reported once, as wrong data. Contents are compared only when the
  // sizes agree.
  if (crc->size() != crcObjectSize(data->size()))
    problems.push_back(crcKey + " holds " + std::to_string(crc->size()) + " bytes, not " +
                       std::to_string(crcObjectSize(data->size())));
  else if (*crc != blockCrcObject(*data))
    problems.push_back(crcKey + " does not match the data of " + key);
}

// Empty parts leave no slash behind, and a location that already ends in one does not get a
// second: "d", "loc/" and 7 give "d/loc/7.delta/".
std::string deltaKeyPrefix(const ClosedFileExpectation& e, const std::string& location, std::int64_t fileId) {
  std::string key = e.dataDir.empty() ? std::string() : e.dataDir + "/";
  if (!location.empty()) key += location.back() == '/' ? location : location + "/";
  return key + std::to_string(fileId) + ".delta/";
}

// Every delta range of data has its object "<dataDir>/<location>/<fileId>.delta/<gen>/<index>" (the
// index counts the ranges of its generation in order of arrival) of the range's size; no other
// object lies below the file's delta prefixes; the base image overlaid by the ranges is the data.
void checkDeltaRanges(const FakeObjectStore& store, const ClosedFileExpectation& e, std::int64_t fileId,
                      const std::vector<NamespaceDeltaRange>& ranges, const std::vector<std::string>& keys,
                      std::string image, std::vector<std::string>& problems) {
  std::map<std::int64_t, std::int64_t> nextIndex;
  std::set<std::string> prefixes, expected;
  bool readable = true;
  for (const auto& r : ranges) {
    // The index is taken before the skips below, so ranges without an object use one up too. Three
    // ranges of generation 5, the middle one of zeros, leave the objects 5/0 and 5/2.
    const std::int64_t index = nextIndex[r.generation]++;
    if (r.numBytes <= 0) continue;
    const auto end = static_cast<std::size_t>(r.fileOffset + r.numBytes);
    // A range may start past the end of the image; the gap reads as zeros. Growing here also makes
    // the fill and the replace below stay within the image.
    if (image.size() < end) image.resize(end, '\0');
    // A range of type 1 stands for zeros and has no object. It is not added to `expected`, so an
    // object under its index counts as stray when the prefix is scanned.
    if (r.dataType == 1) {
      std::fill_n(image.begin() + r.fileOffset, r.numBytes, '\0');
      continue;
    }
    const std::string prefix = deltaKeyPrefix(e, r.backendLocation, fileId);
    const std::string key = prefix + std::to_string(r.generation) + "/" + std::to_string(index);
    prefixes.insert(prefix);
    // Entered before the object is looked up, so one of the wrong size is reported for its size
    // and not as stray too.
    expected.insert(key);
    auto bytes = store.objectData(e.objectBucket, key);
    if (!bytes) {
      problems.push_back("missing delta object " + key);
      // The image now lacks this range's bytes; clearing the flag keeps the final comparison from
      // reporting a difference that only repeats this problem.
      readable = false;
      continue;
    }
    if (bytes->size() != static_cast<std::size_t>(r.numBytes)) {
      problems.push_back(key + " holds " + std::to_string(bytes->size()) + " bytes, not " +
                         std::to_string(r.numBytes));
      readable = false;
      continue;
    }
    // Later ranges overwrite earlier ones, so the loop must keep the order of arrival.
    image.replace(static_cast<std::size_t>(r.fileOffset), bytes->size(), *bytes);
  }
  // `keys` must be sorted: lower_bound finds the first key under the prefix, and the keys that
  // share it follow one another.
  for (const auto& prefix : prefixes)
    for (auto it = std::lower_bound(keys.begin(), keys.end(), prefix); it != keys.end() && it->starts_with(prefix);
         ++it)
      if (!expected.count(*it)) problems.push_back("stray delta object " + *it);
  if (readable && e.data && image != *e.data) {
    // When one side is the start of the other, the position reported is the shorter length: "abc"
    // against "abcd" gives 3.
    std::size_t at = 0;
    while (at < image.size() && at < e.data->size() && image[at] == (*e.data)[at]) ++at;
    problems.push_back(e.path + " does not hold the bytes written (first difference at " + std::to_string(at) + ")");
  }
}

}  // namespace

std::vector<std::string> closedFileProblems(const FakeNamespaceService& ns, const FakeObjectStore& store,
                                            const ClosedFileExpectation& e) {
  // Problems are gathered rather than thrown, so one call shows as much as can be checked; an
  // empty result means that no check failed.
  std::vector<std::string> problems;
  if (!ns.exists(e.bucket, e.path)) {
    problems.push_back("no file " + e.path);
    return problems;
  }
  const std::string holder = ns.leaseHolder(e.bucket, e.path);
  if (!holder.empty()) problems.push_back(e.path + " is still open by " + holder);

  const auto blocks = ns.blocks(e.bucket, e.path);
  const auto ranges = ns.deltaRanges(e.bucket, e.path);
  std::uint64_t total = 0;
  for (const auto& b : blocks) total += b.numBytes;
  // A range may lie inside the base blocks or reach past them, so the end is a maximum and not a
  // sum: blocks of 10 bytes and a range of 5 at offset 8 give 13.
  for (const auto& r : ranges) total = std::max<std::uint64_t>(total, static_cast<std::uint64_t>(r.fileOffset + r.numBytes));
  if (auto length = ns.fileLength(e.bucket, e.path); length && *length != total)
    problems.push_back(e.path + " is " + std::to_string(*length) + " bytes long, its blocks hold " +
                       std::to_string(total));
  if (e.data && e.data->size() != total)
    problems.push_back(e.path + " holds " + std::to_string(total) + " bytes, " + std::to_string(e.data->size()) +
                       " were written");
  // With delta ranges the file's bytes are the base blocks overlaid by the ranges in order of
  // arrival: the base blocks are compared as part of that image.
  const bool delta = !ranges.empty();
  std::string image;

  // Listed once for the whole check. The binary searches here and in checkDeltaRanges need this
  // list in ascending order.
  const auto keys = store.listKeys(e.objectBucket);
  for (const auto& b : blocks) {
    const BlockObjectLayout layout{.dataDir = e.dataDir, .backendLocation = e.backendLocation, .block = b};
    const std::string key = blockObjectKey(layout);
    const std::string meta = "_" + std::to_string(b.generationStamp) + ".meta";
    std::optional<std::string_view> want;
    // The bound keeps substr within the data; a block that reaches past it is checked without its
    // bytes, and the total above has already shown the mismatch.
    if (e.data && !delta && b.offset + b.numBytes <= e.data->size())
      want = std::string_view(*e.data).substr(b.offset, b.numBytes);
    if (auto whole = store.objectData(e.objectBucket, key)) {
      checkObject(store, e.objectBucket, key, key + meta, b.numBytes, want, problems);
      // Cut to the block's length, so that extra bytes in one object do not shift the blocks after
      // it in the image.
      if (delta) image += whole->substr(0, std::min<std::size_t>(whole->size(), b.numBytes));
      continue;
    }
    // A composed block: slices 0, 1, ... and their crc objects, nothing else below the block.
    const std::string dir = key + "/";
    // Slices are counted up from 0 to the first gap: with 0, 1 and 3 present the count is 2, and 3
    // is reported as stray below.
    std::size_t slices = 0;
    while (std::binary_search(keys.begin(), keys.end(), dir + std::to_string(slices))) ++slices;
    if (slices == 0) {
      problems.push_back("missing object " + key + " (block " + std::to_string(b.blockId) + ")");
      continue;
    }
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < slices; ++i) {
      const std::string slice = dir + std::to_string(i);
      const auto bytes = store.objectData(e.objectBucket, slice);
      const std::uint64_t n = bytes ? bytes->size() : 0;
      std::optional<std::string_view> wantSlice;
      if (want && at + n <= want->size()) wantSlice = want->substr(at, n);
      // The namespace gives no size for a single slice, so none is passed; the sum of the slices
      // is compared with the block's length after the loop.
      checkObject(store, e.objectBucket, slice, slice + meta, std::nullopt, wantSlice, problems);
      if (delta && bytes) image += *bytes;
      at += n;
    }
    if (at != b.numBytes)
      problems.push_back("the slices of " + key + " hold " + std::to_string(at) + " bytes, not " +
                         std::to_string(b.numBytes));
    for (auto it = std::lower_bound(keys.begin(), keys.end(), dir); it != keys.end() && it->starts_with(dir); ++it) {
      const std::string name = it->substr(dir.size());
      // Splits a name into its leading digits and the rest: "3" can be a slice and "3" followed by
      // `meta` its crc object. A name without leading digits is neither, since sliceIndexBelow
      // refuses an empty number.
      const std::size_t digits = name.find_first_not_of("0123456789");
      const bool slice = digits == std::string::npos && sliceIndexBelow(name, slices);
      const bool crc = digits != std::string::npos && name.substr(digits) == meta &&
                       sliceIndexBelow(std::string_view(name).substr(0, digits), slices);
      if (!slice && !crc) problems.push_back("stray object " + *it + " in composed block " + key);
    }
  }

  if (delta) checkDeltaRanges(store, e, ns.fileId(e.bucket, e.path).value_or(-1), ranges, keys, image, problems);

  if (auto open = store.uploadsInProgress(e.objectBucket); open != 0)
    problems.push_back(std::to_string(open) + " multipart upload(s) open in " + e.objectBucket);

  if (!e.stagingDir.empty()) {
    std::error_code ec;
    // With the error code overload a staging directory that does not exist gives an empty range,
    // so it counts as having nothing left in it.
    for (const auto& entry : std::filesystem::directory_iterator(e.stagingDir, ec))
      problems.push_back("left in staging: " + entry.path().filename().string());
  }
  return problems;
}

}  // namespace qvo::testing

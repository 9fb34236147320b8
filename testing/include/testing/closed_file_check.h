// What a file written through the write path must look like once it is closed, against both
// fakes: the namespace holds it closed; every block has its data (one object, or a directory of
// slices 0, 1, ...) of the block's length and a crc object of 7 + 4 * ceil(n / 512) bytes that
// matches the data; no multipart upload is left open in the data bucket; the staging directory
// holds nothing. A delta file's ranges each have their object ("<fileId>.delta/<generation>/<index>"
// below the data directory and the range's location) of the range's size, no unlisted object lies
// beside them, and the base blocks overlaid by the ranges give the data.
//
//   auto problems = closedFileProblems(ns, objects, {.bucket = "ns1", .path = "/f",
//                                                    .objectBucket = "data", .dataDir = "blocks",
//                                                    .stagingDir = tmp, .data = written});
//   EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvo::testing {

class FakeNamespaceService;
class FakeObjectStore;

struct ClosedFileExpectation {
  std::string bucket;                         // of the namespace
  std::string path;
  std::string objectBucket;                   // where the block objects live
  std::string dataDir;                        // key prefix of the data directory; may be empty
  std::string backendLocation = ".wykedata";  // the blocks' location below it
  std::string stagingDir;                     // empty: not looked at
  std::optional<std::string> data;            // the file's bytes, when the caller knows them
};

// One line per problem found; empty when the file is as a closed file must be.
std::vector<std::string> closedFileProblems(const FakeNamespaceService& ns, const FakeObjectStore& store,
                                            const ClosedFileExpectation& expected);

}  // namespace qvo::testing

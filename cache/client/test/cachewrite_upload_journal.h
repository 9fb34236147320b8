// The object-store requests of uploads as a fake object store saw them, one word each:
// "initiate", "part <n>" (or "part" once for a run of parts), "complete", "abort", "put" (a whole
// object).
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "testing/fake_http_server.h"

namespace cachewrite_upload_journal {

enum class Parts { kNumbered, kRunOnce };

inline std::vector<std::string> uploadSteps(const std::vector<qvo::testing::FakeJournalEntry>& journal,
                                            Parts parts) {
  static const std::regex partRe("[?&]partNumber=([0-9]+)");
  std::vector<std::string> out;
  for (const auto& e : journal) {
    std::smatch m;
    const bool uploadId = e.target.find("uploadId=") != std::string::npos;
    if (e.method == "PUT" && std::regex_search(e.target, m, partRe)) {
      if (parts == Parts::kNumbered) {
        out.push_back("part " + std::string(m[1]));
      } else if (out.empty() || out.back() != "part") {
        out.push_back("part");
      }
    } else if (e.method == "POST" && e.target.find("?uploads") != std::string::npos) {
      out.push_back("initiate");
    } else if (e.method == "POST" && uploadId) {
      out.push_back("complete");
    } else if (e.method == "DELETE" && uploadId) {
      out.push_back("abort");
    } else if (e.method == "PUT") {
      out.push_back("put");
    }
  }
  return out;
}

}  // namespace cachewrite_upload_journal

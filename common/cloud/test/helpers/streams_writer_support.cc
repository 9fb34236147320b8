/*
 * A writer test sees its writer from two sides: the files it stages on disk and the requests it
 * sends. WriterEnv owns a fake store and a temporary directory; config() points staging at that
 * directory and options() points the client at that store. Afterwards stagedFiles() shows what is
 * left on disk, and writerRequests() turns the store's journal into short texts that can be
 * compared as a list.
 */
#include "helpers/streams_writer_support.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/qvcom_crc.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"

namespace writer_test {

WriterEnv::WriterEnv(QvdcObjectType dialect) : rest_(std::make_unique<rest_test::RestStore>(dialect)) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array. If it fails,
  // tmpDir_ stays empty and the destructor removes nothing.
  char pattern[] = "/tmp/streams_writer_XXXXXX";
  char* dir = ::mkdtemp(pattern);
  tmpDir_ = dir ? dir : "";
}

WriterEnv::~WriterEnv() {
  std::error_code ec;
  // The error_code form reports a failed removal through ec instead of throwing out of a
  // destructor. The fake store is still alive here, as members are destroyed after this body.
  if (!tmpDir_.empty()) std::filesystem::remove_all(tmpDir_, ec);
}

std::shared_ptr<QvdcStoreConfig> WriterEnv::config(const std::map<std::string, std::string>& settings) const {
  auto source = std::make_shared<QvoStoreConfig>();
  source->setString("fs.qvo.endpoint", "localhost");
  source->setString("fs.qvo.blocklet.size.mb", "1");
  source->setString("fs.qvo.tmp.data.dirs", tmpDir_);
  for (const auto& [k, v] : settings) source->setString("fs.qvo." + k, v);
  auto config = std::make_shared<QvdcStoreConfig>();
  config->loadFrom(std::make_shared<QvoHandleCtx>(), source, writerStr("vos"), writerStr("bkt"));
  return config;
}

std::shared_ptr<QvdcObjectHttpOptions> WriterEnv::options(bool asyncUpload, bool sendFile) const {
  // A new object is built from the store's options, so the two switches set below do not change
  // the options that rest() hands out.
  auto options = std::make_shared<QvdcObjectHttpOptions>(rest_->options());
  options->setUploadAsyncEnable(asyncUpload);
  options->setUploadSendFileEnable(sendFile);
  return options;
}

std::vector<std::string> WriterEnv::stagedFiles() const {
  std::vector<std::string> out;
  std::error_code ec;
  // Errors end the walk instead of throwing, so a directory that cannot be opened gives an empty
  // list.
  for (auto it = std::filesystem::recursive_directory_iterator(tmpDir_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), tmpDir_).string());
  }
  // Directory iteration has no defined order; sorting makes the result comparable.
  std::sort(out.begin(), out.end());
  return out;
}

std::string writerPattern(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, so the byte is taken from bits
    // 23 to 30.
    out[i] = static_cast<char>(x >> 23);
  }
  return out;
}

std::string writerCrcText(const std::string& data) {
  return std::to_string(QvcomCrc64::CalcCrc(0, data.data(), data.size()));
}

std::string writerMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return std::to_string(ctx->getErrCode()) + " " + (m ? *m : std::string("<null>"));
}

std::shared_ptr<std::string> writerStr(const std::string& s) { return std::make_shared<std::string>(s); }

// Parts may arrive in any order, so consecutive ones are held back and sorted. Arrivals of part 2,
// part 1 and then the completing POST read "part 1 ...", "part 2 ...", "complete". A part sent
// twice is listed twice.
std::vector<std::string> writerRequests(qvo::testing::FakeObjectStore& store) {
  static const std::regex partRe("[?&]partNumber=([0-9]+)");
  static const std::regex positionRe("[?&]position=([0-9]+)");
  std::vector<std::string> out;
  std::vector<std::pair<int, std::string>> parts;
  auto flushParts = [&] {
    // The number is compared before the text, so part 10 follows part 2.
    std::sort(parts.begin(), parts.end());
    for (auto& p : parts) out.push_back(p.second);
    parts.clear();
  };
  for (const auto& e : store.server().journal()) {
    const std::string& t = e.target;
    std::smatch m;
    bool hasUploadId = t.find("uploadId=") != std::string::npos;
    if (e.method == "PUT" && std::regex_search(t, m, partRe)) {
      int n = std::stoi(m[1]);
      parts.emplace_back(n, "part " + std::to_string(n) + " " + std::to_string(e.bodySize));
      continue;
    }
    // Any other request closes the run of parts, so sorting never moves a part across it.
    flushParts();
    // Order matters in this chain: requests marked by a query or a copy header are tested before
    // the plain PUT and DELETE branches, which would otherwise take them.
    if (e.method == "POST" && t.find("?uploads") != std::string::npos) {
      out.push_back("initiate");
    } else if (e.method == "POST" && hasUploadId) {
      out.push_back("complete");
    } else if (e.method == "DELETE" && hasUploadId) {
      out.push_back("abort");
    } else if (e.method == "POST" && t.find("append") != std::string::npos && std::regex_search(t, m, positionRe)) {
      out.push_back("append " + std::string(m[1]) + " " + std::to_string(e.bodySize));
    } else if (e.method == "PUT" && !e.headers.value("x-vos-copy-source").empty()) {
      out.push_back("copy");
    } else if (e.method == "PUT" && !e.headers.value("x-amz-copy-source").empty()) {
      out.push_back("copy");
    } else if (e.method == "PUT") {
      out.push_back("put " + std::to_string(e.bodySize));
    } else if (e.method == "HEAD") {
      out.push_back("head");
    } else if (e.method == "DELETE") {
      out.push_back("delete");
    } else if (e.method == "GET") {
      out.push_back("get");
    } else {
      // Unrecognised requests stay in the list, so an unexpected one shows up in a comparison.
      out.push_back(e.method + " " + t);
    }
  }
  // Parts at the journal's end have no later request to flush them, as when an upload is never
  // completed.
  flushParts();
  return out;
}

}  // namespace writer_test

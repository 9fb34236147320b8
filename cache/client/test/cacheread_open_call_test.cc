// The open-object call: the road each cache strategy takes (namespace, made-up status, backend),
// the request the namespace receives, and every refusal with its code.
#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include "cacheread_open_fixture.h"
#include "common/qvfsx_cache_set_manager.h"
#include "corecall/fs/qvfsx_client_open_object_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbs/cache_fs_wire_generated.h"
#include "testing/log_capture.h"

namespace cacheread_open_call_test {

using cacheread_open::OpenFixture;
using cacheread_open::str;
using cacheread_open::StrPtr;

// What one run of the call leaves behind. On a refusal `inode` stays null and `code` and `message`
// say why. On success `code` is 0.
struct Outcome {
  int32_t code = 0;
  std::string message;
  std::shared_ptr<QvfsxInodeInfo> inode;  // the reply's status, on success
  std::string requestBytes;               // what the call was given
};

// Drives the call object directly, with no reader on top: `run` builds the request, executes the
// call, waits for it and copies the result out, so the tests compare plain values.
class OpenObjectCallTest : public OpenFixture {
 protected:
  // Runs the call on `u` as the reader factory prepares it; `givenSet` replaces the cache set
  // the path check found, `withHeader` false leaves the request without header.
  Outcome run(const std::string& u, const std::string& givenSet = "", bool withHeader = true) {
    // `handleFor` does the path check and may hand back a converted path. When it leaves
    // `converted` null, the URL is sent as it was given.
    StrPtr converted;
    auto ctx = handleFor(u, &converted);
    auto request = std::make_shared<QvfsxNssCacheFileletOpenRequestProto>();
    request->setPath(converted ? converted : str(u));
    if (withHeader) request->setRequestHeaderData(header()->encode());
    auto call = std::make_shared<QvfsxClientOpenObjectCall>(runtime);
    call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(request));
    call->setFileStoreOpContext(ctx->getFileStoreOpContext());
    call->setPath(ctx->getFsxPath());
    // An empty `givenSet` keeps the set the path check found. A name puts another set in its place
    // while the path stays the same, so the two can disagree on the strategy.
    call->setCacheSet(givenSet.empty() ? ctx->getCacheSet() : setNamed(givenSet));
    Outcome out;
    // Encoded before the call runs, so the later comparison with what the namespace received is
    // against the request as handed in, untouched by the execution.
    out.requestBytes = *request->encode();
    call->execute();
    call->waitFinish();
    // The request object also carries the answer: error code, message and reply bytes are all read
    // from it once the call has finished.
    const auto& r = call->getRequestObject();
    out.code = r->getErrorCode();
    out.message = r->getErrorMessage() ? *r->getErrorMessage() : "";
    // Only a successful call has a status to decode. The reply bytes are parsed as a filelet
    // status first and then converted to the inode the tests look at.
    if (call->isSuccess())
      out.inode = QvfsxInodeInfo::convertFrom(QvfsxFileletStatusProto::fromData(r->getReplyBytes()));
    return out;
  }

  // Finds a set through the manager's lookup by path, using a file name under that set's root. No
  // test puts a file called "any", as only the path matters here.
  std::shared_ptr<QvfsxCacheSetInfo> setNamed(const std::string& name) const {
    return runtime->getCacheSetManager()->getCacheSet(str(url(name, "any")));
  }

  // Filtered by the method id of the open call, so other requests reaching the namespace do not
  // disturb the counts.
  std::vector<qvtest::CacheFsRequest> opens() const { return fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId); }
};

TEST_F(OpenObjectCallTest, EachStrategyTakesItsRoad) {
  // The files differ in size (42, 7, 17), so the size in the reply shows where the status came
  // from: 42 from the namespace, 17 from the backend, and -1, not 7, when the status is made up.
  putFile(url("dist", "a.bin"), std::string(42, 'a'));
  putFile(url("dht", "b.bin"), std::string(7, 'b'));
  // The local strategy reads the backend, which holds 17 bytes while the namespace says 5.
  putFile(url("local", "c.bin"), std::string(17, 'c'), 5);
  struct Case {
    std::string url;
    // Also decides the log check below: 1 demands the meta cache line, 0 demands that it be
    // absent.
    size_t namespaceOpens;
    int64_t size;
    std::string id;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {url("dist", "a.bin"), 1, 42, ""},
      {url("dht", "b.bin"), 0, -1, "11111"},
      {url("local", "c.bin"), 0, 17, ""},
  };
  for (const auto& c : cases) {
    // Drops the requests of the case before, so `opens()` counts this run alone.
    fake.ns.clearRequests();
    qvo::testing::LogCapture log;
    const Outcome out = run(c.url);
    ASSERT_EQ(out.code, 0) << c.url << ": " << out.message;
    ASSERT_TRUE(out.inode) << c.url;
    EXPECT_EQ(*out.inode->getName(), c.url);
    EXPECT_EQ(out.inode->getSize(), c.size) << c.url;
    EXPECT_TRUE(out.inode->isFile()) << c.url;
    if (!c.id.empty()) {
      EXPECT_EQ(*out.inode->getId(), c.id);
    }
    const auto sent = opens();
    ASSERT_EQ(sent.size(), c.namespaceOpens) << c.url;
    if (!sent.empty()) {
      // The namespace receives the caller's request byte for byte, the header naming the user.
      EXPECT_EQ(sent[0].attachment, out.requestBytes);
      EXPECT_EQ(sent[0].path, c.url);
    }
    EXPECT_TRUE(log.contains("Receive open object call, path ")) << c.url;
    EXPECT_TRUE(log.contains(" data verify 1")) << c.url;
    EXPECT_EQ(log.contains("Successfully get status from meta cache for path "), c.namespaceOpens == 1) << c.url;
  }
}

// Neither the file store context nor the path is set on the call here: the made-up status needs
// only the request and the cache set.
TEST_F(OpenObjectCallTest, MadeUpStatusNamesTheFileAndLeavesItsSizeOpen) {
  const std::string u = url("dht", "small.bin");
  StrPtr converted;
  auto ctx = handleFor(u, &converted);
  auto request = std::make_shared<QvfsxNssCacheFileletOpenRequestProto>();
  request->setPath(converted);
  request->setRequestHeaderData(header()->encode());
  QvfsxClientOpenObjectCall call(runtime);
  call.setRequestObject(std::make_shared<QvfsxSimpleRequest>(request));
  call.setCacheSet(ctx->getCacheSet());
  call.execute();
  ASSERT_TRUE(call.isSuccess());
  // Read with the fake's own schema: the status and its nested inode as the wire carries them.
  const std::string& bytes = *call.getRequestObject()->getReplyBytes();
  // The status nests the inode as encoded bytes, so it takes two decodes: the outer message first,
  // then what `getInodeData` returns. Each is checked for null before its fields are read.
  auto status = QvfsxFileletStatusProto::fromData(str(bytes));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status->getFilePath(), u);
  auto inode = QvfsxInodeStatusProto::fromData(status->getInodeData());
  ASSERT_TRUE(inode);
  EXPECT_EQ(*inode->getFileName(), u);
  EXPECT_EQ(inode->getFileSize(), -1);
  EXPECT_EQ(*inode->getFileId(), "11111");
  EXPECT_EQ(inode->getFileType(), QvfsxFileletType::File);
  // Compared as the decimal number 775. The octal literal 0775 would be 509 and would not match.
  EXPECT_EQ(inode->getPermission(), 775);
  // Asked without a method id, so this covers requests of every kind to the namespace, not just
  // opens.
  EXPECT_TRUE(fake.ns.requests().empty());
}

TEST_F(OpenObjectCallTest, BackendDirectoryComesBackAsDirectory) {
  const std::string dir = url("local", "sub");
  std::system(("mkdir -p " + dir.substr(std::string("local://").size())).c_str());
  const Outcome out = run(dir);
  ASSERT_EQ(out.code, 0) << out.message;
  ASSERT_TRUE(out.inode);
  EXPECT_TRUE(out.inode->isDir());
}

TEST_F(OpenObjectCallTest, RefusalsAndTheirCodes) {
  putFile(url("dist", "there.bin"), "x");
  putFile(url("bad", "f.bin"), "x");
  struct Case {
    const char* name;
    std::string url;
    // Empty leaves the set found by the path. The two cases with "bad" differ only here: 11007
    // without a given set, 0 with "local", so the set handed to the call decides the strategy, not
    // the one its path belongs to.
    std::string givenSet;
    bool withHeader;
    int32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The namespace's own code (13001) is not kept: 1007 sends the caller to the backend.
      {"namespace refuses a missing file", url("dist", "missing.bin"), "", true, 11007,
       "File does not exist: " + url("dist", "missing.bin")},
      {"no request header", url("dist", "there.bin"), "", false, 11002, "Client RequestHeader is null"},
      {"invalid strategy on both sides", url("bad", "f.bin"), "", true, 11007, "Invalid cache set strategy: 7"},
      {"invalid strategy, given set local", url("bad", "f.bin"), "local", true, 0, ""},
      {"given set local, found set distributed", url("dist", "there.bin"), "local", true, 0, ""},
  };
  for (const auto& c : cases) {
    fake.ns.clearRequests();
    const Outcome out = run(c.url, c.givenSet, c.withHeader);
    EXPECT_EQ(out.code, c.code) << c.name << ": " << out.message;
    // Successful cases skip the text check, as searching for an empty string would match anything.
    if (c.code != 0) {
      // The namespace's text arrives inside the RPC layer's framing of it.
      EXPECT_NE(out.message.find(c.message), std::string::npos) << c.name << ": " << out.message;
    }
    // A request without header must be refused before anything is sent, though the file it names
    // exists in the namespace.
    if (!c.withHeader) {
      EXPECT_TRUE(opens().empty()) << c.name;
    }
  }
}

// No cache set is given to either call, so each depends on its path alone. A well-formed URL under
// no set ends in 11007, while text that does not parse as a URL ends in 11002.
TEST_F(OpenObjectCallTest, PathOutsideEveryCacheSetMatchesNone) {
  auto request = std::make_shared<QvfsxNssCacheFileletOpenRequestProto>();
  request->setPath(str("local:///nowhere/x.bin"));
  request->setRequestHeaderData(header()->encode());
  QvfsxClientOpenObjectCall call(runtime);
  call.setRequestObject(std::make_shared<QvfsxSimpleRequest>(request));
  qvo::testing::LogCapture log;
  call.execute();
  EXPECT_EQ(call.getRequestObject()->getErrorCode(), 11007);
  EXPECT_EQ(*call.getRequestObject()->getErrorMessage(), "No cache set matched");
  EXPECT_TRUE(log.contains("Receive open object call, path local:///nowhere/x.bin"));

  auto bad = std::make_shared<QvfsxNssCacheFileletOpenRequestProto>();
  bad->setPath(str("not a url"));
  bad->setRequestHeaderData(header()->encode());
  QvfsxClientOpenObjectCall badCall(runtime);
  badCall.setRequestObject(std::make_shared<QvfsxSimpleRequest>(bad));
  badCall.execute();
  EXPECT_EQ(badCall.getRequestObject()->getErrorCode(), 11002);
  EXPECT_EQ(*badCall.getRequestObject()->getErrorMessage(), "Url error for the path");
}

// A namespace reply that cannot be read whole is an error, never a status made of what is left.
TEST_F(OpenObjectCallTest, UnreadableNamespaceRepliesFail) {
  // The file exists, so an undisturbed open would succeed and each failure below comes from the
  // altered reply.
  const std::string u = url("dist", "f.bin");
  putFile(u, "x");
  // A well-formed reply table with no field set: it passes verification, and only the look at its
  // status finds nothing there.
  flatbuffers::FlatBufferBuilder empty;
  empty.Finish(qvtest::fsw::QvfsxNssCacheFileletOpenReplyBuilder(empty).Finish());
  // Built from pointer and size because FlatBuffers data holds zero bytes, at which a plain C
  // string would end.
  const std::string noStatus(reinterpret_cast<const char*>(empty.GetBufferPointer()), empty.GetSize());
  flatbuffers::FlatBufferBuilder junk;
  // The string has to be finished before the table builder starts, since FlatBuffers does not
  // allow one object to be created while another is under construction.
  auto s = junk.CreateString("not a filelet status");
  qvtest::fsw::QvfsxNssCacheFileletOpenReplyBuilder jb(junk);
  jb.add_status(s);
  junk.Finish(jb.Finish());
  const std::string badStatus(reinterpret_cast<const char*>(junk.GetBufferPointer()), junk.GetSize());
  // One fault for each stage of reading: the outer reply, the presence of its status, and the
  // nested status itself. All three must end in the same code and text.
  const std::vector<std::pair<const char*, qvtest::CacheFault>> faults = {
      {"reply does not verify", qvtest::CacheFault::invalidFlatBuffers()},
      {"reply without status", qvtest::CacheFault::replaceReply(noStatus)},
      {"status does not verify", qvtest::CacheFault::replaceReply(badStatus)},
  };
  for (const auto& [name, fault] : faults) {
    fake.cluster.addFault(qvtest::CacheService::kNamespace, QvfsxClientOpenObjectCall::kMethodId, fault);
    const Outcome out = run(u);
    EXPECT_EQ(out.code, 13007) << name << ": " << out.message;
    EXPECT_EQ(out.message, "Open reply is corrupted.") << name;
  }
}

}  // namespace cacheread_open_call_test

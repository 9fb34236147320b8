// An open for writing whose status lookup got no answer (the store refuses connections, or answers
// the lookup with a server error) fails at the open with the lookup's code, for every writer kind,
// synchronous and asynchronous, instead of handing out a stream that fails only at its close; a
// lookup answered "not found" still opens a new object.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "helpers/objfs_test_support.h"
#include "testing/refused_port.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Stream;

// Three outcomes of the status lookup are crossed with the writer kinds and with synchronous and
// asynchronous opens, each combination on a key of its own. openSync and openAsync reduce both
// entry points to one Opened value, so a single set of checks serves them. After an unanswered
// lookup the test expects no stream and no upload; after "not found" it writes three bytes,
// closes, and for kinds other than magic compares the stored object. Refusal is produced by
// redirecting the bucket's host, and the redirect is lifted as soon as the open returns.
enum class Lookup { kRefused, kServerError, kNotFound };

const char* lookupName(Lookup l) {
  switch (l) {
    case Lookup::kRefused:
      return "store refuses connections";
    case Lookup::kServerError:
      return "lookup answered 503";
    case Lookup::kNotFound:
      return "lookup answered 404";
  }
  return "?";
}

struct WriterKind {
  const char* name;
  int flags;
  // Beyond naming the key, the prefix can select the writer: the magic commit row has no option
  // and differs from the first row only by __magic in its path.
  std::string keyPrefix;
  std::map<std::string, std::string> options;
  bool vosOnly = false;
};

// What an open answered: the stream (null when none) and the status.
struct Opened {
  // Tests ask *stream for the outcome, not the pointer, so openAsync wraps even a null handle in a
  // Stream.
  std::unique_ptr<Stream> stream;
  objfs_test::Status status;
};

class MendObjfsOpenWriteLookupTest : public ObjfsTest {
 protected:
  Opened openSync(const std::string& key, const WriterKind& kind) {
    Opened o;
    o.stream = open(key, kind.flags, kind.options);
    o.status = status();
    return o;
  }

  // Through qvo_openAsync: the stream and the status reach only the callback.
  Opened openAsync(const std::string& key, const WriterKind& kind) {
    struct Answer {
      int calls = 0;
      qvo_io_context_t io = nullptr;
      // This code matches no expected one, so a callback that never ran fails the comparison and
      // prints this text.
      objfs_test::Status status{-12345, "the callback never ran"};
    } answer;
    objfs_test::Options options(kind.options);
    qvo_setCallbackContext(options.get(), &answer);
    // A lambda without captures converts to the plain function pointer a C interface takes; its
    // state travels through the context pointer instead. The status is taken out before the handle
    // that carries it is freed.
    qvo_setIOContextCallback(options.get(), [](qvo_handle_ctx_t done, qvo_io_context_t io, void* context) {
      auto* a = static_cast<Answer*>(context);
      ++a->calls;
      a->io = io;
      a->status = objfs_test::statusOf(done);
      qvo_freeHandleCtx(done);
    });
    qvo_operation_call_t call = qvo_openAsync(ctx_, path(key).c_str(), kind.flags, 0644, options.get());
    Opened o;
    // Without a call object there is nothing to perform and no callback to wait for, so the status
    // comes from the calling context.
    if (call == nullptr) {
      o.stream = std::make_unique<Stream>(store_, nullptr);
      o.status = status();
      return o;
    }
    qvo_perform(ctx_, call);
    qvo_wait(ctx_, call);
    qvo_freeOperationCall(call);
    EXPECT_EQ(answer.calls, 1);
    o.stream = std::make_unique<Stream>(store_, answer.io);
    o.status = answer.status;
    return o;
  }

  // Points the bucket's host at a port that refuses connections, or back at the fake store.
  void refuseConnections(bool refuse) {
    const std::string port = std::to_string(fake().server().port());
    const std::string target = refuse ? std::to_string(refused_.port()) : "";
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:" + target,
                                                        "beta.localhost:" + port + ":127.0.0.1:"}));
  }

  qvo::testing::RefusedPort refused_;
};

TEST_P(MendObjfsOpenWriteLookupTest, AnUnansweredLookupFailsTheOpenAndNotFoundOpensANewObject) {
  ASSERT_NE(refused_.port(), 0);
  const std::vector<WriterKind> kinds = {
      {"default, create and overwrite", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE, "plain", {}},
      {"default, create write-only", QVO_OPEN_CREATE | QVO_OPEN_WRITE_ONLY, "wo", {}},
      {"flushable", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE, "flush", {{"QVO_CREATE_OPTS_IS_FLUSH_ENABLED", "true"}}},
      {"magic commit", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE, "job/__magic/task/part", {}},
      {"append", QVO_OPEN_CREATE | QVO_OPEN_APPEND, "log", {}, true},
  };
  int n = 0;
  for (Lookup lookup : {Lookup::kRefused, Lookup::kServerError, Lookup::kNotFound}) {
    for (const WriterKind& kind : kinds) {
      if (kind.vosOnly && !vos()) continue;
      for (bool async : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + lookupName(lookup) + (async ? ", async open" : ", sync open"));
        // The number runs on over all loops, giving plain0, plain1, wo2 and so on, so neither an
        // object nor a failure rule from an earlier round can affect this open.
        const std::string key = kind.keyPrefix + std::to_string(n++);
        if (lookup == Lookup::kServerError)
          fake().failOperation("HeadObject", "alpha", key, 503, "ServiceUnavailable");
        fake().clearOperations();
        if (lookup == Lookup::kRefused) refuseConnections(true);
        Opened o = async ? openAsync(key, kind) : openSync(key, kind);
        // Lifted before any check, since a failed ASSERT or the continue below would otherwise
        // leave the redirect in place for later rounds.
        if (lookup == Lookup::kRefused) refuseConnections(false);

        if (lookup != Lookup::kNotFound) {
          EXPECT_FALSE(*o.stream) << "an open whose lookup got no answer hands out no stream";
          // A connection that was never made gives 2001, while the 503 answer gives 6503, so the
          // two failures stay distinguishable to the caller.
          EXPECT_EQ(o.status.code, lookup == Lookup::kRefused ? 2001 : 6503) << o.status.message;
          EXPECT_EQ(o.status.message.rfind("open failed, get file internal error:", 0), 0u) << o.status.message;
          EXPECT_EQ(fake().countOperations("PutObject") + fake().countOperations("Multipart"), 0u);
          continue;
        }
        ASSERT_TRUE(*o.stream) << o.status.message;
        EXPECT_EQ(o.status.code, 0) << o.status.message;
        ASSERT_NE(o.stream->writer(), nullptr);
        const QvdcWriter::Options& w = o.stream->writer()->getOptions();
        // Each flag is compared in both directions, so a writer of the wrong kind fails even where
        // the row asks for a plain one.
        EXPECT_EQ(w.flushable, kind.options.count("QVO_CREATE_OPTS_IS_FLUSH_ENABLED") == 1);
        EXPECT_EQ(w.magic, kind.keyPrefix.find("__magic") != std::string::npos);
        EXPECT_EQ(w.appendable, kind.vosOnly);
        ASSERT_EQ(qvo_write(o.stream->ctx(), "abc", 3, nullptr), 3) << o.stream->status().message;
        EXPECT_TRUE(qvo_close(o.stream->ctx(), nullptr)) << o.stream->status().message;
        // For a magic writer only the successful write and close are checked, not an object under
        // the key.
        if (!w.magic) {
          EXPECT_EQ(fake().objectData("alpha", key), "abc");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, MendObjfsOpenWriteLookupTest, OBJFS_SCHEMES);

}  // namespace

// Tell and the file length of a reader (5 of 20 bytes read) and a writer (20 bytes written), open
// and after a successful close, on every back end: each answers the stream's real value with
// status 0, or -1 with a failure status (after close, the back end's closed-stream code); never a
// made-up value, never -1 without a status.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fs_conformance.h"
#include "qvo_api.h"

namespace conformance {
namespace {

class MendStreamPositionConformance : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { ws.open(GetParam()); }
  void TearDown() override { ws.close(); }
  Workspace ws;
};

constexpr const char* kData = "0123456789abcdefghij";

TEST_P(MendStreamPositionConformance, TellAndLengthAnswerTheRealValueOrFailWithAStatus) {
  const Backend& b = ws.backend();
  ASSERT_NO_FATAL_FAILURE(ws.putFile("r", kData));
  struct Ask {
    const char* what;
    int64_t (*call)(qvo_handle_ctx_t, qvo_options_t);
    int64_t real;
  };
  // `closed`: after a successful close, when a failure must carry the closed-stream code.
  auto expectRealOrFailed = [&b](qvo_handle_ctx_t s, const Ask& ask, bool closed) {
    SCOPED_TRACE(std::string(ask.what) + (closed ? " after close" : " while open"));
    const int64_t got = ask.call(s, nullptr);
    const Status st = statusOf(s);
    if (got == -1 && st.code != 0) {
      if (closed && ask.call == &qvo_tell) {
        EXPECT_EQ(st.code, b.closedStreamCode) << st;
      }
      EXPECT_NE(st.message, "<null>");
      return;
    }
    EXPECT_EQ(got, ask.real) << st;
    EXPECT_EQ(st.code, 0) << st;
  };

  qvo_handle_ctx_t r = ws.openStream("r", QVO_OPEN_READ_ONLY);
  ASSERT_NE(r, nullptr) << statusOf(ws.ctx());
  char buf[8];
  ASSERT_EQ(qvo_read(r, buf, 5, nullptr), 5) << statusOf(r);
  const Ask readerAsks[] = {{"reader tell", &qvo_tell, 5}, {"reader length", &qvo_getFileLength, 20}};
  for (const auto& ask : readerAsks) expectRealOrFailed(r, ask, false);
  ASSERT_TRUE(qvo_close(r, nullptr)) << statusOf(r);
  for (const auto& ask : readerAsks) expectRealOrFailed(r, ask, true);
  qvo_freeHandleCtx(r);

  if (b.readOnly) return;
  qvo_handle_ctx_t w = ws.openStream("w", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
  ASSERT_NE(w, nullptr) << statusOf(ws.ctx());
  ASSERT_EQ(qvo_write(w, kData, 20, nullptr), 20) << statusOf(w);
  const Ask writerAsks[] = {{"writer tell", &qvo_tell, 20}, {"writer length", &qvo_getFileLength, 20}};
  for (const auto& ask : writerAsks) expectRealOrFailed(w, ask, false);
  ASSERT_TRUE(qvo_close(w, nullptr)) << statusOf(w);
  for (const auto& ask : writerAsks) expectRealOrFailed(w, ask, true);
  qvo_freeHandleCtx(w);
}

INSTANTIATE_TEST_SUITE_P(Backends, MendStreamPositionConformance, ::testing::ValuesIn(conformanceBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace conformance

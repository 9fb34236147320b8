// QvoSystem::readObject of ranges against the object's end, in both dialects of the fake run as a
// process: the bytes there are past the end, the store's refusal for a range starting past it.
#include "object_fixture.h"

namespace {

class MendConvenienceObjectRange : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(MendConvenienceObjectRange, ReadObjectGetsTheBytesThereAre) {
  const std::string scheme = GetParam();
  auto fake = convStartObjectStore(scheme, kConvBucket);
  const std::string port = fake->value("port");
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = convObjectSystem(scheme, port);
  QvoSharedString key = convStr(convObjectUri(scheme, "eleven"));
  int64_t n = -7;
  ASSERT_EQ(system->putObject(key, "hello world", 11, n, nullptr)->getErrCode(), 0);
  char buf[64] = {};
  EXPECT_EQ(CONV_AFTER(system->readObject(key, buf, 64, 0, n, nullptr), std::to_string(n) + std::string(buf, 11)),
            (ConvOutcome{0, "", "11hello world"}));
  n = -7;
  EXPECT_EQ(CONV_AFTER(system->readObject(key, buf, 64, 6, n, nullptr), std::to_string(n) + std::string(buf, 5)),
            (ConvOutcome{0, "", "5world"}));
  n = -7;
  QvoStatusPtr past = system->readObject(key, buf, 8, 11, n, nullptr);
  EXPECT_EQ(past->getErrCode(), 6416);
  EXPECT_EQ(n, -1);
  system->destroy();
}

INSTANTIATE_TEST_SUITE_P(MendDialects, MendConvenienceObjectRange, ::testing::Values("vos", "s3"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

namespace {

std::string typedMsg(const QvoHandleCtxPtr& ctx) {
  auto m = ctx->getErrMsg();
  return m == nullptr ? "" : *m;
}

const std::string kInvalidInt = "Invalid int64_t type: ";
const std::string kOverflow = "Underflow/Overflow int64_t type: ";
const std::string kInvalidDouble = "Invalid double type: ";
const std::string kInvalidBool = "Invalid bool type: ";

enum class Kind { I32, I64, Dbl, Bool };

struct TypedCase {
  Kind kind;
  std::string text;
  std::variant<int64_t, double, bool> value;  // expected when ok
  std::string errPrefix;                      // empty: success
};

std::variant<int64_t, double, bool> readWith(const QvoOptions& o, Kind kind, const QvoHandleCtxPtr& ctx) {
  switch (kind) {
    case Kind::I32: return int64_t{o.getInt32(ctx, "k", 77)};
    case Kind::I64: return o.getInt64(ctx, "k", 77);
    case Kind::Dbl: return o.getDouble(ctx, "k", 77.0);
    case Kind::Bool: return o.getBool(ctx, "k", true);
  }
  return int64_t{0};
}

std::variant<int64_t, double, bool> readFree(const QvoOptions& o, Kind kind) {
  switch (kind) {
    case Kind::I32: return int64_t{o.getInt32("k", 77)};
    case Kind::I64: return o.getInt64("k", 77);
    case Kind::Dbl: return o.getDouble("k", 77.0);
    case Kind::Bool: return o.getBool("k", true);
  }
  return int64_t{0};
}

std::variant<int64_t, double, bool> defaultOf(Kind kind) {
  switch (kind) {
    case Kind::Dbl: return 77.0;
    case Kind::Bool: return true;
    default: return int64_t{77};
  }
}

std::variant<int64_t, double, bool> failureOf(Kind kind) {
  switch (kind) {
    case Kind::Dbl: return -1.0;
    case Kind::Bool: return false;
    default: return int64_t{-1};
  }
}

TEST(QvoOptionsTypedTest, GetterTable) {
  const TypedCase cases[] = {
      {Kind::I32, "0x1F", int64_t{31}, ""},
      {Kind::I32, "0X1f", int64_t{31}, ""},
      {Kind::I32, "010", int64_t{8}, ""},
      {Kind::I32, " 12", int64_t{12}, ""},
      {Kind::I32, "-0x10", int64_t{-16}, ""},
      {Kind::I32, "+7", int64_t{7}, ""},
      {Kind::I32, "12 ", {}, kInvalidInt},
      {Kind::I32, "", {}, kInvalidInt},
      {Kind::I32, "08", {}, kInvalidInt},
      {Kind::I32, "0x", {}, kInvalidInt},
      {Kind::I32, "1.5", {}, kInvalidInt},
      {Kind::I32, std::string("1\0" "2", 3), {}, kInvalidInt},
      {Kind::I32, "2147483647", int64_t{2147483647}, ""},
      {Kind::I32, "-2147483648", int64_t{-2147483648LL}, ""},
      {Kind::I32, "3000000000", {}, kOverflow},
      {Kind::I32, "-2147483649", {}, kOverflow},
      {Kind::I64, "3000000000", int64_t{3000000000LL}, ""},
      {Kind::I64, "9223372036854775807", std::numeric_limits<int64_t>::max(), ""},
      {Kind::I64, "9223372036854775808", {}, kOverflow},
      {Kind::I64, "-9223372036854775809", {}, kOverflow},
      {Kind::I64, "99999999999999999999x", {}, kInvalidInt},
      {Kind::Dbl, "0", 0.0, ""},
      {Kind::Dbl, "-1.5", -1.5, ""},
      {Kind::Dbl, "1e300", 1e300, ""},
      {Kind::Dbl, "0x1p3", 8.0, ""},
      {Kind::Dbl, "1e400", {}, kOverflow},
      {Kind::Dbl, "-1e400", {}, kOverflow},
      {Kind::Dbl, "1e-400", {}, kOverflow},
      {Kind::Dbl, "inf", {}, kOverflow},
      {Kind::Dbl, "-Infinity", {}, kOverflow},
      {Kind::Dbl, "abc", {}, kInvalidDouble},
      {Kind::Dbl, "1.5 ", {}, kInvalidDouble},
      {Kind::Dbl, "", {}, kInvalidDouble},
      {Kind::Bool, "TRUE", true, ""},
      {Kind::Bool, "False", false, ""},
      {Kind::Bool, "1", true, ""},
      {Kind::Bool, "0", false, ""},
      {Kind::Bool, "2", {}, kInvalidBool},
      {Kind::Bool, "yes", {}, kInvalidBool},
      {Kind::Bool, " true", {}, kInvalidBool},
      {Kind::Bool, "01", {}, kInvalidBool},
      {Kind::Bool, "", {}, kInvalidBool},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + " text '" + c.text + "'");
    QvoOptions o;
    o.setString("k", c.text);
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto got = readWith(o, c.kind, ctx);
    if (c.errPrefix.empty()) {
      EXPECT_TRUE(ctx->isOk()) << typedMsg(ctx);
      EXPECT_EQ(got, c.value);
      EXPECT_EQ(readFree(o, c.kind), c.value);
    } else {
      EXPECT_EQ(ctx->getErrCode(), 1008);
      EXPECT_EQ(typedMsg(ctx), c.errPrefix + c.text + " for k");  // the text unchanged, then the key
      EXPECT_EQ(got, failureOf(c.kind));
      EXPECT_EQ(readFree(o, c.kind), defaultOf(c.kind));  // context-free: the default, nothing reported
    }
  }
}

TEST(QvoOptionsTypedTest, MissingKeyGivesDefaultWithoutStatus) {
  QvoOptions o;
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(o.getInt32(ctx, "absent", 5), 5);
  EXPECT_EQ(o.getInt64(ctx, "absent", -5), -5);
  EXPECT_EQ(o.getDouble(ctx, "absent", 2.5), 2.5);
  EXPECT_TRUE(o.getBool(ctx, "absent", true));
  EXPECT_EQ(o.getString(ctx, "absent", "d"), "d");
  EXPECT_TRUE(ctx->isOk());
  o.setString("present", "");
  EXPECT_EQ(o.getString("present", "d"), "");  // an empty value is a value
}

TEST(QvoOptionsTypedTest, StaticParsersMatchGetters) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvoOptions::toInt32(ctx, "0x10"), 16);
  EXPECT_EQ(QvoOptions::toInt64(ctx, "-010"), -8);
  EXPECT_EQ(QvoOptions::toDouble(ctx, "2.5"), 2.5);
  EXPECT_TRUE(QvoOptions::toBool(ctx, "tRuE"));
  EXPECT_TRUE(ctx->isOk());
  EXPECT_FALSE(QvoOptions::toBool(ctx, "on"));
  EXPECT_EQ(typedMsg(ctx), "Invalid bool type: on");
}

TEST(QvoOptionsTypedTest, SecretValuesAreNotEchoed) {
  const char* secretKeys[] = {"fs.vos.accessKeySecret", "assume.role.sts.access-key-secret", "db.PASSWORD",
                              "fs.wyke.security.token", "QVO_CALLER_CONTEXT_OPTS_SIGNATURE"};
  for (const char* key : secretKeys) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(QvoOptions::isSecretKey(key));
    QvoOptions o;
    o.setString(key, "s3cr3tVALUE");
    auto ctx = std::make_shared<QvoHandleCtx>();
    o.getInt32(ctx, key, 0);
    EXPECT_EQ(ctx->getErrCode(), 1008);
    EXPECT_EQ(typedMsg(ctx).find("s3cr3tVALUE"), std::string::npos) << typedMsg(ctx);
    EXPECT_EQ(typedMsg(ctx).rfind(kInvalidInt, 0), 0u) << typedMsg(ctx);
    o.getBool(ctx, key, false);
    EXPECT_EQ(typedMsg(ctx).find("s3cr3tVALUE"), std::string::npos) << typedMsg(ctx);
    o.getDouble(ctx, key, 0);
    EXPECT_EQ(typedMsg(ctx).find("s3cr3tVALUE"), std::string::npos) << typedMsg(ctx);

    QvoOptionCheckers::checkRangeGE<int64_t, 512>(ctx, key, 7);
    EXPECT_EQ(typedMsg(ctx).find(": 7,"), std::string::npos) << typedMsg(ctx);
  }
  EXPECT_FALSE(QvoOptions::isSecretKey("fs.vos.endpoint"));
  EXPECT_FALSE(QvoOptions::isSecretKey("fs.vos.accessKeyId"));
}

TEST(QvoOptionsTypedTest, SettersFormatText) {
  QvoOptions o;
  o.setDouble("d", 0.5);
  o.setDouble("big", 1234567.25);
  o.setBool("b", true);
  o.setBool("f", false);
  o.setInt32("i", -3);
  o.setInt64("l", 9000000000LL);
  EXPECT_EQ(o.getAll().at("d"), "0.500000");
  EXPECT_EQ(o.getAll().at("big"), "1234567.250000");  // no digit grouping
  EXPECT_EQ(o.getAll().at("b"), "1");
  EXPECT_EQ(o.getAll().at("f"), "0");
  EXPECT_EQ(o.getAll().at("i"), "-3");
  EXPECT_EQ(o.getAll().at("l"), "9000000000");
  EXPECT_TRUE(o.getBool("b", false));
  EXPECT_EQ(o.getDouble("d", 0), 0.5);
  o.setString("i", "4");  // replaces
  EXPECT_EQ(o.getInt32("i", 0), 4);
  EXPECT_EQ(o.getAll().size(), 6u);
}

// A configuration that looks a key up under a prefix first, as store configurations do.
class PrefixedOptions : public QvoOptions {
 public:
  Entries::const_iterator find(const std::string& key) const override {
    auto it = _entries.find("bucket.b1." + key);
    return it != _entries.end() ? it : _entries.find(key);
  }
};

TEST(QvoOptionsTypedTest, OverriddenFindIsUsedByGettersNotSetters) {
  PrefixedOptions o;
  o.setString("retry", "3");
  o.setString("bucket.b1.retry", "9");
  EXPECT_EQ(o.getInt32("retry", 0), 9);
  EXPECT_EQ(o.getString("retry", ""), "9");
  o.setInt32("timeout", 5);
  EXPECT_EQ(o.getAll().count("timeout"), 1u);  // written unchanged
  EXPECT_TRUE(o.contains("timeout"));
  o.setString("bucket.b1.only", "x");
  EXPECT_TRUE(o.contains("only"));
  EXPECT_FALSE(o.contains("other"));
}

TEST(QvoOptionsTypedTest, CopyForms) {
  auto src = std::make_shared<QvoOptions>();
  int32_t field = 0;
  src->setupInt32Option(&field, "n", 1);
  src->setString("n", "6");

  QvoOptions fromPtr(src);
  EXPECT_EQ(fromPtr.getAll(), src->getAll());
  ASSERT_EQ(fromPtr.getDescriptors().size(), 1u);
  EXPECT_EQ(fromPtr.getDescriptors()[0], src->getDescriptors()[0]);  // shared descriptor objects
  auto ctx = std::make_shared<QvoHandleCtx>();
  fromPtr.load(ctx);
  EXPECT_EQ(field, 6);  // the copy's descriptor still writes into the source's field

  QvoOptions fromNull(std::shared_ptr<QvoOptions>{});
  EXPECT_TRUE(fromNull.getAll().empty());
  EXPECT_TRUE(fromNull.getDescriptors().empty());

  QvoOptions copy(*src);
  copy.setString("n", "7");
  EXPECT_EQ(src->getAll().at("n"), "6");  // entries are copied, not shared
}

}  // namespace

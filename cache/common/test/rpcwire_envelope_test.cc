// Envelopes against protoc's own encoder, and the services' method enumerations against a
// checked-in copy of the list, read through the generated descriptors.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_program.h"
#include "rpc/qvfsx_rpc_wire.h"

namespace {

struct ServiceFile {
  QvfsxRpcService service;
  const char* file;
  const char* request;
  const char* enumName;
};

const std::vector<ServiceFile>& serviceFiles() {
  static const std::vector<ServiceFile> files = {
      {QvfsxRpcService::kClient, "vozedevo_rpc_client.proto", "ClientRequest", "ClientMethod"},
      {QvfsxRpcService::kNamespace, "vozedevo_rpc_namespace.proto", "NamespaceRequest", "NamespaceMethod"},
      {QvfsxRpcService::kStorage, "vozedevo_rpc_storage.proto", "StorageRequest", "StorageMethod"},
      {QvfsxRpcService::kTransfer, "vozedevo_transfer_file.proto", "TransferRequest", "TransferMethod"},
  };
  return files;
}

std::string protocEncode(const ServiceFile& f, const std::string& text) {
  qvo::testing::TempDir dir;
  qvo::testing::writeFile(dir.file("in.txt"), text);
  const auto r = qvo::testing::runProgram(
      {"sh", "-c",
       std::string(QVO_PROTOC) + " --encode=tarvofsxrpc." + f.request + " -I " + QVO_CACHE_PROTO_DIR + " " +
           QVO_CACHE_PROTO_DIR + "/" + f.file + " < " + dir.file("in.txt") + " > " + dir.file("out.bin")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return qvo::testing::readFile(dir.file("out.bin"));
}

struct EnvelopeCase {
  QvfsxRpcService service;
  int methodId;
  std::optional<uint64_t> callId;
};

TEST(RpcWireEnvelope, BytesEqualProtocEncodings) {
  auto ns = qvfsxNewRpcRequest(QvfsxRpcService::kNamespace, 1003, 1);
  ASSERT_TRUE(ns);
  EXPECT_EQ(ns->SerializeAsString(), std::string("\x08\xeb\x07\x10\x01", 5));
  EXPECT_EQ(qvfsxNewRpcRequest(QvfsxRpcService::kNamespace, 1003, std::nullopt)->SerializeAsString(),
            std::string("\x08\xeb\x07", 3));
  const std::vector<EnvelopeCase> cases = {
      {QvfsxRpcService::kNamespace, 1003, 1},
      {QvfsxRpcService::kNamespace, 5000, UINT64_MAX},
      {QvfsxRpcService::kStorage, 2010, 0},
      {QvfsxRpcService::kTransfer, 3, 987654321},
      {QvfsxRpcService::kClient, 1001, std::nullopt},
  };
  for (const auto& c : cases) {
    const ServiceFile& f = serviceFiles()[static_cast<int>(c.service)];
    SCOPED_TRACE(std::string(f.request) + " " + std::to_string(c.methodId));
    std::string text = std::string("method: ") + qvfsxRpcMethodIdName(c.service, c.methodId);
    if (c.callId) {
      text += " callId: " + std::to_string(*c.callId);
    }
    auto request = qvfsxNewRpcRequest(c.service, c.methodId, c.callId);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->SerializeAsString(), protocEncode(f, text));
    EXPECT_TRUE(qvfsxNewRpcReply(c.service)->SerializeAsString().empty());
  }
  // A number is only valid with its own service: 1 is a transfer method, nothing elsewhere.
  EXPECT_TRUE(qvfsxNewRpcRequest(QvfsxRpcService::kTransfer, 1, 0));
  EXPECT_FALSE(qvfsxNewRpcRequest(QvfsxRpcService::kNamespace, 1, 0));
  EXPECT_FALSE(qvfsxNewRpcRequest(QvfsxRpcService::kNamespace, 1014, 0));
  EXPECT_FALSE(qvfsxNewRpcRequest(QvfsxRpcService::kStorage, 3002, 0));
  EXPECT_STREQ(qvfsxRpcMethodIdName(QvfsxRpcService::kNamespace, 2010), "nssBlockFinalizeFileletRequestId");
  EXPECT_STREQ(qvfsxRpcMethodIdName(QvfsxRpcService::kStorage, 2010), "stsShortCircuitReadRequestId");
  EXPECT_EQ(qvfsxRpcMethodIdName(QvfsxRpcService::kClient, 1002), nullptr);
}

TEST(RpcWireEnvelope, MethodEnumerationsEqualTheCheckedInList) {
  std::map<std::string, std::vector<std::pair<int, std::string>>> expected;
  std::ifstream in(std::string(QVO_CACHE_TEST_DATA) + "/method_ids.txt");
  ASSERT_TRUE(in);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream words(line);
    std::string enumName, name;
    int number = 0;
    words >> enumName >> number >> name;
    expected[enumName].emplace_back(number, name);
  }
  ASSERT_EQ(expected.size(), 4u);
  for (const auto& f : serviceFiles()) {
    SCOPED_TRACE(f.enumName);
    const auto* service = qvfsxRpcServiceDescriptor(f.service);
    EXPECT_EQ(service->full_name(), qvfsxRpcServiceName(f.service));
    ASSERT_EQ(service->method_count(), 1);
    EXPECT_EQ(service->method(0)->name(), qvfsxRpcMethodName(f.service));
    EXPECT_EQ(service->method(0)->input_type()->name(), f.request);
    EXPECT_EQ(service->method(0)->output_type()->field_count(), 0);
    const auto* e = qvfsxRpcMethodEnum(f.service);
    EXPECT_EQ(e->name(), f.enumName);
    std::vector<std::pair<int, std::string>> actual;
    for (int i = 0; i < e->value_count(); ++i) {
      actual.emplace_back(e->value(i)->number(), e->value(i)->name());
    }
    EXPECT_EQ(actual, expected[f.enumName]);
    // The envelope: required method, optional uint64 callId, nothing else.
    const auto* request = service->method(0)->input_type();
    ASSERT_EQ(request->field_count(), 2);
    EXPECT_EQ(request->FindFieldByNumber(1)->name(), "method");
    EXPECT_TRUE(request->FindFieldByNumber(1)->is_required());
    EXPECT_EQ(request->FindFieldByNumber(2)->name(), "callId");
    EXPECT_EQ(request->FindFieldByNumber(2)->type(), google::protobuf::FieldDescriptor::TYPE_UINT64);
  }
  EXPECT_EQ(expected["NamespaceMethod"].size(), 70u);
  EXPECT_EQ(expected["StorageMethod"].size(), 21u);
  EXPECT_EQ(expected["TransferMethod"].size(), 8u);
}

}  // namespace

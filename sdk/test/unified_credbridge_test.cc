// The unified layer's credential bridge meets the credential service: provider options that the
// Java bridge and the assume-role configuration yield become shared providers that serve
// credentials (the assume-role one fetched from the fake token service).
#include <gtest/gtest.h>

#include <map>

#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/auth/unified_java_credential_provider_helper.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_core.h"
#include "helpers/o_unified_context.h"
#include "testing/fake_credential_services.h"

namespace {

TEST(UnifiedCredentialBridgeTest, JavaAnswerBecomesASharedStaticProvider) {
  auto options = UnifiedJavaCredentialProviderHelper::parseCredentials("bridge-ak:bridge-secret-77");
  ASSERT_NE(options, nullptr);
  auto service = QvoStoreCore::getInstance().getCloudAuthService();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = service->getCredentialProvider(ctx, options);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(provider, nullptr);
  auto credentials = provider->getCredentials(ctx, nullptr);
  EXPECT_EQ(*credentials->getAccessKeyId(), "bridge-ak");
  EXPECT_EQ(*credentials->getAccessKeySecret(), "bridge-secret-77");
  EXPECT_EQ(*credentials->getSecurityToken(), "");
  // The same answer again is the same provider.
  EXPECT_EQ(service->getCredentialProvider(ctx, UnifiedJavaCredentialProviderHelper::parseCredentials(
                                                    "bridge-ak:bridge-secret-77")),
            provider);
}

TEST(UnifiedCredentialBridgeTest, AssumeRoleConfigurationFetchesFromTheTokenService) {
  qvo::testing::FakeTokenService sts(std::map<std::string, std::string>{{"LTAI-bridge", "bridge-long-term-secret"}});
  QvoHttpTransportSettings::setTrustedCaFile(sts.certificates().caCertFile());
  auto config = std::make_shared<QvoStoreConfig>();
  config->setString("fs.vos.provider.endpoint", "provider://ASSUME_ROLE");
  config->setString("assume.role.sts.accessKeyId", "LTAI-bridge");
  config->setString("assume.role.sts.accessKeySecret", "bridge-long-term-secret");
  config->setString("assume.role.sts.endpoint", sts.endpoint());
  config->setString("assume.role.roleArn", "acs:ram::9:role/bridge");
  config->setString("assume.role.roleSessionName", "bridge-session");
  auto context = oMakeContext("local:///", {});
  auto handle = oHandle(context);
  auto endpoint = context->getProviderEndpoint(handle, config, oStr("vos://bucket/key"));
  ASSERT_TRUE(handle->isOk());
  auto options = std::make_shared<QvoAuthStsCredentialsProviderOptions>(endpoint, oStr("JSON"));
  EXPECT_EQ(options->getProviderType(), "GENERAL_ASSUME_ROLE");

  auto ctx = std::make_shared<QvoHandleCtx>();
  auto provider = QvoStoreCore::getInstance().getCloudAuthService()->getCredentialProvider(ctx, options);
  QvoHttpTransportSettings::setTrustedCaFile("");
  ASSERT_NE(provider, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  ASSERT_TRUE(ctx->isOk());
  auto credentials = provider->getCredentials(ctx, nullptr);
  auto issued = sts.lastIssued();
  ASSERT_TRUE(issued.has_value());
  EXPECT_EQ(*credentials->getAccessKeyId(), issued->accessKeyId);
  EXPECT_EQ(*credentials->getSecurityToken(), issued->securityToken);
  EXPECT_EQ(sts.requests().back().at("RoleSessionName"), "bridge-session");
}

}  // namespace

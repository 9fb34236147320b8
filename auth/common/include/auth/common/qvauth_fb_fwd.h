// Forward declarations of the FlatBuffers builder and of the generated tables of the
// authorization protocol, so that wrapper headers need no generated code.
#pragma once

namespace flatbuffers {
class FlatBufferBuilder;
template <typename T>
struct Offset;
}  // namespace flatbuffers

namespace qvauth::fb {
struct QvauthRequestHeader;
struct QvauthUserRequestHeader;
struct QvauthInitAuthRequest;
struct QvauthCheckPermissionRequest;
struct QvauthGetSecurityTokenRequest;
struct QvoxGetAuthTokenRequest;
struct QvoxCloudCredentialToken;
struct QvoxGetAuthTokenReply;
struct QvoxCheckPermRequest;
struct QvoxCheckPermReply;
}  // namespace qvauth::fb

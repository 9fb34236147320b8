#!/usr/bin/env bash
# Writes the envelope vectors with protoc's own encoder from the schema files:
#   <name>.bin   the encoded envelope of the text-format message on its line below.
# Run from anywhere; the files land next to this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
protos="$here/../../../cache/common/proto"
encode() {  # name file message text
  printf '%s' "$4" | protoc --encode="tarvofsxrpc.$3" -I "$protos" "$protos/$2" > "$here/$1.bin"
}
encode namespace_1003_call1 vozedevo_rpc_namespace.proto NamespaceRequest 'method: nssClientConnectRequestId callId: 1'
encode namespace_1003 vozedevo_rpc_namespace.proto NamespaceRequest 'method: nssClientConnectRequestId'
encode namespace_5000_callmax vozedevo_rpc_namespace.proto NamespaceRequest 'method: nssEchoTestRequestId callId: 18446744073709551615'
encode storage_1002_call7 vozedevo_rpc_storage.proto StorageRequest 'method: stsHeartbeatRequestId callId: 7'
encode transfer_3_call0 vozedevo_transfer_file.proto TransferRequest 'method: transmitRequestId callId: 0'
encode client_1001 vozedevo_rpc_client.proto ClientRequest 'method: clientP2PDownloadRequestId'

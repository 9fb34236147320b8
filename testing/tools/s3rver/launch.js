'use strict';
// Runs s3rver for a test: node --openssl-legacy-provider launch.js DIRECTORY ACCESS_KEY SECRET
// (its continuation tokens use DES, which OpenSSL 3 keeps in the legacy provider).
// Listens on 127.0.0.1 on a port the system picks, accepts only the given key pair (its
// built-in default pair is revoked), serves virtual-host buckets under "s3.localhost",
// prints "port N" once it is listening, and exits when its standard input closes, so it never
// outlives the test that started it.
const [directory, accessKey, secret] = process.argv.slice(2);
if (!directory || !accessKey || !secret) {
  process.stderr.write('usage: launch.js DIRECTORY ACCESS_KEY SECRET\n');
  process.exit(2);
}

// Two lines of s3rver's version-2 verifier are corrected at load time, so that it checks
// requests signed by the public algorithm instead of refusing them:
// - its string to sign has an empty date line unless the request is presigned, which is right
//   only when "x-amz-date" is sent (as its own SDK does); otherwise the "Date" header is signed;
// - for a request on a bucket itself it drops the "/" that ends the resource ("/bucket/" for
//   "GET /?..." on the bucket's virtual host, or for path-style "GET /bucket/?...").
const Module = require('module');
const fs = require('fs');
const authentication = require.resolve('s3rver/lib/middleware/authentication');
const corrections = [
  ['      timestamp: undefined,\n',
    "      timestamp: 'x-amz-date' in ctx.headers ? '' : ctx.get('Date'),\n"],
  ["      .join('/');\n\n    const canonicalizedQueryString",
    "      .join('/');\n    if (ctx.params.bucket && !ctx.params.key && ctx.path.endsWith('/')) {\n" +
    "      canonicalizedResource += '/';\n    }\n\n    const canonicalizedQueryString"],
];
const loadJs = Module._extensions['.js'];
Module._extensions['.js'] = function load(module, filename) {
  if (filename !== authentication) return loadJs(module, filename);
  let source = fs.readFileSync(filename, 'utf8');
  for (const [wrong, right] of corrections) {
    if (!source.includes(wrong)) throw new Error(`unexpected ${filename}: the pinned s3rver changed`);
    source = source.replace(wrong, right);
  }
  return module._compile(source, filename);
};

const S3rver = require('s3rver');
const AWSAccount = require('s3rver/lib/models/account');

AWSAccount.DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
AWSAccount.DUMMY_ACCOUNT.createKeyPair(accessKey, secret);

const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  directory,
  silent: true,
  serviceEndpoint: 'localhost',
});

process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();

server.run().then(
  (address) => process.stdout.write(`port ${address.port}\n`),
  (err) => {
    process.stderr.write(`s3rver did not start: ${err && err.stack}\n`);
    process.exit(1);
  },
);

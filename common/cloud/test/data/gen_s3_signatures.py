#!/usr/bin/python3
"""Generates s3_botocore_signatures.jsonl: randomized S3 requests with the Authorization header
that botocore's own signers give them (S3SigV4Auth and HmacV1Auth).

Run once with Debian's botocore (python3-botocore) and check the output in:
    /usr/bin/python3 gen_s3_signatures.py > s3_botocore_signatures.jsonl

Each line is one request as the client builds it: signer ("v4" or "v2"), method, endpoint,
second-level-domain flag and signed endpoint, region, bucket, the raw (unencoded) key, query
parameters (raw names and values; "" for a bare sub-resource), extra headers, body, credentials,
sign time (seconds since the epoch) and the expected Authorization value. The requests are what
the client sends: the security token header, the date header, Content-Length and the payload hash
are added by the client's preparation exactly as here.
"""

import datetime
import email.utils
import json
import random
import sys
from urllib.parse import quote

from botocore.auth import HmacV1Auth, S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

SEED = 20261217
COUNT_V4 = 220
COUNT_V2 = 110


class FixedTimeS3SigV4(S3SigV4Auth):
    """botocore's S3 SigV4 signer at a given time (add_auth reads the clock itself)."""

    def __init__(self, credentials, region, timestamp):
        super().__init__(credentials, 's3', region)
        self._timestamp = timestamp

    def add_auth(self, request):
        request.context['timestamp'] = self._timestamp
        self._modify_request_before_signing(request)
        canonical_request = self.canonical_request(request)
        string_to_sign = self.string_to_sign(request, canonical_request)
        signature = self.signature(string_to_sign, request)
        self._inject_signature_to_request(request, signature)


class FixedDateHmacV1(HmacV1Auth):
    """botocore's HmacV1 signer with a given Date header value."""

    def __init__(self, credentials, date):
        super().__init__(credentials)
        self._date = date

    def _get_date(self):
        return self._date


KEY_PIECES = ['a', 'dir', 'Photos', 'x y', 'a%20b', '100%', 'caf\u00e9', '\u6587\u4ef6', '\u00fc ber', 'k~v',
              'dot.ted', 'under_score', 'dash-ed', 'p+q', 'eq=1', 'amp&x', 'semi;colon', 'at@', 'q?uest', 'hash#',
              "quo'te", 'paren(1)', 'star*', 'comma,', 'colon:', 'emoji\U0001F600', 'tab-free', '  two  blanks ']
SEPARATORS = ['/', '/', '/', '//', '///']
ENDPOINTS = ['s3.example.test', 'objects.internal.test', 'localhost:9000', '127.0.0.1:9443', 's3.us-west-2.amazonaws.com']
SIGNED_ENDPOINTS = ['', 's3.example.test', 'gateway.internal.test']
REGIONS = ['us-east-1', 'eu-central-1', 'cn-north-1', 'region-1', '']
BUCKETS = ['alpha', 'bucket-1', 'my.dotted.bucket', 'b0', 'logs-2026']
VALUE_PIECES = ['abc', 'a b', 'x/y', '100%', 'caf\u00e9', '=', '&', '+', '~', '2', 'tok/en+1=', '\u6587']

SUB_RESOURCE_SETS = [
    [],
    [('uploads', '')],
    [('uploadId', None), ('partNumber', 'n')],
    [('uploadId', None)],
    [('versionId', None)],
    [('acl', '')],
    [('tagging', '')],
    [('restore', '')],
    [('delete', '')],
    [('versions', ''), ('prefix', None), ('key-marker', None)],
    [('list-type', '2'), ('prefix', None), ('delimiter', '/'), ('max-keys', 'n'), ('continuation-token', None)],
    [('prefix', None), ('marker', None), ('max-keys', 'n')],
    [('response-content-type', None), ('response-cache-control', None)],
    [('lifecycle', '')],
    [('location', '')],
    [('uploads', ''), ('prefix', None), ('upload-id-marker', None)],
    [('cors', '')],
    [('uploadId', None), ('part-number-marker', 'n'), ('max-parts', 'n')],
]


def rand_text(rng, pieces, lo, hi):
    return ''.join(rng.choice(pieces) for _ in range(rng.randint(lo, hi)))


def rand_key(rng):
    if rng.random() < 0.05:
        return ''
    parts = [rng.choice(KEY_PIECES) for _ in range(rng.randint(1, 4))]
    key = parts[0]
    for p in parts[1:]:
        key += rng.choice(SEPARATORS) + p
    if rng.random() < 0.15:
        key += '/'
    if rng.random() < 0.05:
        key = '/' + key
    return key


def rand_params(rng):
    params = []
    for name, value in rng.choice(SUB_RESOURCE_SETS):
        if value is None:
            value = rand_text(rng, VALUE_PIECES, 1, 3)
        elif value == 'n':
            value = str(rng.randint(1, 10000))
        params.append((name, value))
    return params


def rand_headers(rng, v2):
    headers = []
    if rng.random() < 0.4:
        headers.append(('Content-Type', rng.choice(['text/plain', 'application/octet-stream', 'image/jpeg',
                                                    'application/xml'])))
    if rng.random() < 0.3:
        headers.append(('x-amz-meta-' + rng.choice(['owner', 'color', 'tarvo']), rand_text(rng, VALUE_PIECES, 1, 3)))
    if rng.random() < 0.25:
        headers.append(('x-amz-storage-class', rng.choice(['STANDARD', 'STANDARD_IA', 'GLACIER', 'REDUCED_REDUNDANCY'])))
    if rng.random() < 0.2:
        headers.append(('X-Amz-Meta-Mixed-Case', 'Value  With  Runs'))
    if rng.random() < 0.15:
        headers.append(('x-amz-copy-source', '/src-bucket/' + quote(rand_key(rng) or 'k', safe='/~')))
    if rng.random() < 0.15:
        headers.append(('x-amz-meta-padded', '  padded value  '))
    if not v2 and rng.random() < 0.3:
        headers.append(('Range', 'bytes=%d-%d' % (rng.randint(0, 99), rng.randint(100, 9999))))
    if rng.random() < 0.1:
        headers.append(('Content-MD5', '1B2M2Y8AsgTpgAmY7PhCfg=='))
    return headers


def rand_credentials(rng):
    ak = 'AKID' + ''.join(rng.choice('ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789') for _ in range(12))
    secret = ''.join(rng.choice('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/') for _ in range(40))
    token = ''
    if rng.random() < 0.4:
        token = ''.join(rng.choice('abcdefghijklmnopqrstuvwxyz0123456789+/=') for _ in range(rng.randint(16, 80)))
    return ak, secret, token


def query_string(params):
    out = []
    for name, value in params:
        if value == '':
            out.append(quote(name, safe='-_.~'))
        else:
            out.append(quote(name, safe='-_.~') + '=' + quote(value, safe='-_.~'))
    return '&'.join(out)


def signed_host(case):
    if not case['sld']:
        return case['bucket'] + '.' + case['endpoint']
    if case['signedEndpoint']:
        return case['bucket'] + '.' + case['signedEndpoint']
    region = case['region']
    if not region:
        return case['bucket'] + '.s3.region.amazonaws.com'
    domain = 'amazonaws.com.cn' if region in ('cn-north-1', 'cn-northwest-1') else 'amazonaws.com'
    return case['bucket'] + '.s3.' + region + '.' + domain


def make_case(rng, signer):
    method = rng.choice(['GET', 'GET', 'HEAD', 'PUT', 'PUT', 'POST', 'DELETE'])
    ak, secret, token = rand_credentials(rng)
    body = ''
    if method in ('PUT', 'POST') and rng.random() < 0.7:
        body = rand_text(rng, VALUE_PIECES + ['\n', '<xml/>', 'data'], 1, 30)
    case = {
        'signer': signer,
        'method': method,
        'endpoint': rng.choice(ENDPOINTS),
        'sld': rng.random() < 0.3,
        'signedEndpoint': rng.choice(SIGNED_ENDPOINTS),
        'region': rng.choice(REGIONS),
        'bucket': rng.choice(BUCKETS),
        'key': rand_key(rng),
        'params': rand_params(rng),
        'headers': rand_headers(rng, signer == 'v2'),
        'body': body,
        'accessKeyId': ak,
        'secret': secret,
        'token': token,
        'time': rng.randint(1420070400, 1893456000),
    }
    if signer == 'v2' and rng.random() < 0.2:
        case['headers'].append(('Date', email.utils.formatdate(case['time'] - 3600, usegmt=True)))
    return case


def sign(case):
    credentials = Credentials(case['accessKeyId'], case['secret'], case['token'] or None)
    path = '/' + quote(case['key'], safe='/~')
    query = query_string(case['params'])
    headers = dict(case['headers'])
    if case['signer'] == 'v4':
        timestamp = datetime.datetime.utcfromtimestamp(case['time']).strftime('%Y%m%dT%H%M%SZ')
        body = case['body'].encode('utf-8')
        headers['Content-Length'] = str(len(body))
        url = 'http://' + signed_host(case) + path
        request = AWSRequest(method=case['method'], url=url, headers=headers, data=body,
                             params=dict(case['params']))
        FixedTimeS3SigV4(credentials, case['region'], timestamp).add_auth(request)
    else:
        date = headers.get('Date') or email.utils.formatdate(case['time'], usegmt=True)
        host = case['endpoint'] if case['sld'] else case['bucket'] + '.' + case['endpoint']
        url = 'http://' + host + path + ('?' + query if query else '')
        auth_path = '/' + case['bucket'] + path
        request = AWSRequest(method=case['method'], url=url, headers=headers, auth_path=auth_path)
        FixedDateHmacV1(credentials, date).add_auth(request)
    return request.headers['Authorization']


def main():
    rng = random.Random(SEED)
    cases = [make_case(rng, 'v4') for _ in range(COUNT_V4)] + [make_case(rng, 'v2') for _ in range(COUNT_V2)]
    for case in cases:
        case['authorization'] = sign(case)
        case['params'] = [list(p) for p in case['params']]
        case['headers'] = [list(h) for h in case['headers']]
        sys.stdout.write(json.dumps(case, ensure_ascii=True, sort_keys=True) + '\n')


if __name__ == '__main__':
    main()

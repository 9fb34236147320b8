#!/usr/bin/env python3
"""Signing-key derivation and signatures of catalog requests, stdlib only (hmac, hashlib, base64).

Prints the values the signing tests freeze: the derived key (hex) for a few (secret, date, region,
service) tuples, and the signature of the documented string to sign under one of them.
"""
import base64
import hashlib
import hmac


def derived_key(secret, date, region, service):
    k = hmac.new(("zvxiqjh_f3" + secret).encode(), date.encode(), hashlib.sha256).digest()
    k = hmac.new(k, region.encode(), hashlib.sha256).digest()
    k = hmac.new(k, service.encode(), hashlib.sha256).digest()
    return hmac.new(k, b"xketykp_k1_gbbwppw", hashlib.sha256).digest()


def signature(key, text):
    return base64.b64encode(hmac.new(key, text.encode(), hashlib.sha1).digest()).decode()


if __name__ == "__main__":
    for args in [("SECRET", "19941106", "cn-test", "marsk"), ("SECRET", "19700101", "", "marsk"),
                 ("s3cr\u00e9t", "20261231", "region-1", "other")]:
        print(args, derived_key(*args).hex())
    s = ("GET\napplication/json\n\napplication/x-www-form-urlencoded\nSun, 06 Nov 1994 08:49:37 GMT\n"
         "x-zcs-action:InitVolume\nx-zcs-signature-method:HMAC-SHA1\nx-zcs-signature-version:1.0\n"
         "x-zcs-version:2024-07-05\n/p?CatalogId=c&VolumeId=v")
    print("derived", signature(derived_key("SECRET", "19941106", "cn-test", "marsk"), s))
    print("public", signature(b"SECRET", s))

// Listing reply bodies in the shapes the object stores send.
#pragma once

#include <string_view>

namespace listing_golden {

// Object listing (version 1): declaration, namespace, empty marker, delimiter, truncated without a
// next marker, owner, restore information, references, a time without milliseconds, prefixes.
inline constexpr std::string_view kV1 = R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Name>photos-bucket</Name>
  <Prefix>photos/</Prefix>
  <Marker></Marker>
  <MaxKeys>1000</MaxKeys>
  <Delimiter>/</Delimiter>
  <IsTruncated>true</IsTruncated>
  <Contents>
    <Key>photos/a&amp;b.jpg</Key>
    <ETag>&quot;9b2cf535f27731c974343645a3985328&quot;</ETag>
    <StorageClass>Archive</StorageClass>
    <RestoreInfo>ongoing-request=&quot;false&quot;, expiry-date=&quot;Fri, 23 Dec 2022 00:00:00 GMT&quot;</RestoreInfo>
    <Size>1024</Size>
    <LastModified>2023-05-01T10:00:00.000Z</LastModified>
    <Type>Normal</Type>
    <Owner>
      <ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeeb</ID>
      <DisplayName>a&amp;b</DisplayName>
    </Owner>
  </Contents>
  <Contents>
    <Key>photos/b.jpg</Key>
    <LastModified>2023-05-01T10:00:01Z</LastModified>
    <ETag>"5d41402abc4b2a76b9719d911017c592"</ETag>
    <Size>5</Size>
    <StorageClass>Standard</StorageClass>
    <RestoreInfo>ongoing-request="true"</RestoreInfo>
  </Contents>
  <Contents>
    <Key>photos/c/</Key>
    <Size>0</Size>
    <IsLatest>false</IsLatest>
  </Contents>
  <CommonPrefixes>
    <Prefix>photos/2022/</Prefix>
  </CommonPrefixes>
  <CommonPrefixes>
    <Prefix>R&amp;D/</Prefix>
  </CommonPrefixes>
</ListBucketResult>
)";

// The same page with its children in reverse order, foreign elements among them (one self-closing,
// one with children of its own) and the entry children shuffled.
inline constexpr std::string_view kV1Shuffled = R"(<ListBucketResult>
  <CommonPrefixes><Prefix>photos/2022/</Prefix></CommonPrefixes>
  <CommonPrefixes><Extra>x</Extra><Prefix>R&amp;D/</Prefix></CommonPrefixes>
  <KeyCount>3</KeyCount>
  <Contents>
    <IsLatest>false</IsLatest><Size>0</Size><Key>photos/c/</Key>
  </Contents>
  <Contents>
    <RestoreInfo>ongoing-request="true"</RestoreInfo><StorageClass>Standard</StorageClass>
    <Size>5</Size><ETag>"5d41402abc4b2a76b9719d911017c592"</ETag>
    <LastModified>2023-05-01T10:00:01Z</LastModified><Key>photos/b.jpg</Key>
  </Contents>
  <Contents>
    <Owner><DisplayName>a&amp;b</DisplayName><ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeeb</ID></Owner>
    <Type>Normal</Type>
    <ChecksumAlgorithm><Name>CRC32</Name></ChecksumAlgorithm>
    <LastModified>2023-05-01T10:00:00.000Z</LastModified>
    <Size>1024</Size>
    <RestoreInfo>ongoing-request=&quot;false&quot;, expiry-date=&quot;Fri, 23 Dec 2022 00:00:00 GMT&quot;</RestoreInfo>
    <StorageClass>Archive</StorageClass>
    <ETag>&quot;9b2cf535f27731c974343645a3985328&quot;</ETag>
    <Key>photos/a&amp;b.jpg</Key>
  </Contents>
  <EncodingType/>
  <IsTruncated>true</IsTruncated>
  <Delimiter>/</Delimiter>
  <MaxKeys>1000</MaxKeys>
  <Marker></Marker>
  <Prefix>photos/</Prefix>
  <Name>photos-bucket</Name>
</ListBucketResult>)";

// Object listing, version 2, as S3 sends it: foreign page elements and S3's own entry children.
inline constexpr std::string_view kV2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>logs</Name><Prefix>2024/</Prefix><KeyCount>2</KeyCount><MaxKeys>2</MaxKeys><Delimiter>/</Delimiter><IsTruncated>true</IsTruncated><ContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</ContinuationToken><NextContinuationToken>2ueGcxLPRx1Tr</NextContinuationToken><StartAfter>2023/</StartAfter><EncodingType>url</EncodingType><Contents><Key>2024/01.log</Key><LastModified>2024-02-29T23:59:59.999Z</LastModified><ETag>"d41d8cd98f00b204e9800998ecf8427e"</ETag><ChecksumAlgorithm>CRC32</ChecksumAlgorithm><Size>434234</Size><StorageClass>STANDARD</StorageClass><Owner><ID>o1</ID></Owner><RestoreStatus><IsRestoreInProgress>false</IsRestoreInProgress><RestoreExpiryDate>2024-03-01T00:00:00.000Z</RestoreExpiryDate></RestoreStatus></Contents><Contents><Key>2024/02.log</Key><LastModified>2024-03-01T00:00:00.000Z</LastModified><ETag>"3"</ETag><Size>3</Size><StorageClass>GLACIER</StorageClass></Contents><CommonPrefixes><Prefix>2024/archive/</Prefix></CommonPrefixes></ListBucketResult>)";

// Version listing: versions and delete markers interleaved, one plain entry, foreign markers.
inline constexpr std::string_view kVersions = R"(<?xml version="1.0" encoding="UTF-8"?>
<ListVersionsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Name>bucket</Name>
  <Prefix>docs/</Prefix>
  <KeyMarker></KeyMarker>
  <VersionIdMarker></VersionIdMarker>
  <NextKeyMarker>docs/b</NextKeyMarker>
  <NextVersionIdMarker>v9</NextVersionIdMarker>
  <MaxKeys>3</MaxKeys>
  <IsTruncated>false</IsTruncated>
  <Contents>
    <Key>docs/plain</Key>
    <ETag>"e0"</ETag>
  </Contents>
  <Version>
    <Key>docs/a</Key>
    <VersionId>v1</VersionId>
    <IsLatest>false</IsLatest>
    <LastModified>2009-10-12T17:50:30.000Z</LastModified>
    <ETag>&quot;fba9dede5f27731c9771645a39863328&quot;</ETag>
    <Size>434234</Size>
    <StorageClass>STANDARD</StorageClass>
    <Owner><ID>75aa57f0</ID><DisplayName>mtd@amazon.com</DisplayName></Owner>
  </Version>
  <DeleteMarker>
    <Key>docs/a</Key>
    <VersionId>v2</VersionId>
    <IsLatest>true</IsLatest>
    <LastModified>2009-11-12T17:50:30.000Z</LastModified>
    <Owner><ID>75aa57f0</ID><DisplayName>mtd@amazon.com</DisplayName></Owner>
  </DeleteMarker>
  <Version>
    <Key>docs/b</Key>
    <VersionId>v3</VersionId>
    <LastModified>2009-10-10T17:50:30.000Z</LastModified>
    <ETag>"3"</ETag>
    <Size>3</Size>
  </Version>
  <CommonPrefixes><Prefix>docs/old/</Prefix></CommonPrefixes>
</ListVersionsResult>
)";

// A page without entries or prefixes.
inline constexpr std::string_view kEmpty =
    R"(<ListBucketResult><Name>b</Name><Prefix>none/</Prefix><Marker/><MaxKeys>1000</MaxKeys><IsTruncated>false</IsTruncated></ListBucketResult>)";

// A truncated delimiter page holding only prefixes and naming its next marker.
inline constexpr std::string_view kTruncatedPrefixesOnly = R"(<ListBucketResult>
<Name>b</Name><Prefix></Prefix><Marker>a/</Marker><MaxKeys>2</MaxKeys><Delimiter>/</Delimiter>
<IsTruncated>true</IsTruncated><NextMarker>c/</NextMarker>
<CommonPrefixes><Prefix>b/</Prefix></CommonPrefixes><CommonPrefixes><Prefix>c/</Prefix></CommonPrefixes>
</ListBucketResult>)";

// References of every kind in owned texts, views and prefixes.
inline constexpr std::string_view kReferences = R"(<ListBucketResult>
<Name>&lt;b&gt;</Name>
<Contents>
<Key>&amp;&lt;&gt;&apos;&quot;&#65;&#x41;&#x20AC;&#x1F600;&nbsp;&x;a&amp</Key>
<RestoreInfo>ongoing-request=&quot;false&quot;, expiry-date=  &quot;Sat, 01 Jan 2000 00:00:00 GMT&quot;</RestoreInfo>
<Owner><ID>&#65x&#x42;</ID><DisplayName>x&amp;y</DisplayName></Owner>
</Contents>
<CommonPrefixes><Prefix>&#x41;&amp;&#65</Prefix></CommonPrefixes>
</ListBucketResult>)";

}  // namespace listing_golden

#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/seed-*: replies shaped as the
fakes in testing/ and the tests' canned replies send them, each behind the byte that picks its
reader. Inputs a fuzzer found (found-*) are kept beside them and never rewritten here.
Usage: python3 testing/fuzz/make_seeds.py"""
import base64
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
XML = '<?xml version="1.0" encoding="UTF-8"?>\n'


def write(target, name, pick, body):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    if isinstance(body, str):
        body = body.encode()
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(bytes([pick]) + body)


OWNER = "<Owner><ID>fakeowner</ID><DisplayName>fake</DisplayName></Owner>"
ERROR = XML + ("<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message>"
               "<Resource>/b/k</Resource><RequestId>r-1</RequestId><HostId>fake-object-store</HostId></Error>")


def contents(key, extra=""):
    return ("<Contents><Key>%s</Key><LastModified>2026-01-02T03:04:05.000Z</LastModified>"
            "<ETag>&quot;0cc175b9c0f1b6a831c399e269772661&quot;</ETag><Size>1</Size>"
            "<StorageClass>STANDARD</StorageClass>%s%s</Contents>" % (key, OWNER, extra))


def object_xml():
    t = "object_xml"
    listing = XML + ("<ListBucketResult><Name>b</Name><Prefix>d/</Prefix><Marker></Marker><MaxKeys>2</MaxKeys>"
                     "<Delimiter>/</Delimiter><IsTruncated>true</IsTruncated><NextMarker>d/b</NextMarker>" +
                     contents("d/a") + contents("d/b", "<RestoreInfo>ongoing-request=\"false\", "
                                                       "expiry-date=\"Fri, 18 Dec 2026 00:00:00 GMT\"</RestoreInfo>") +
                     "<CommonPrefixes><Prefix>d/sub/</Prefix></CommonPrefixes></ListBucketResult>")
    encoded = XML + ("<ListBucketResult><Name>b</Name><Prefix>d%2F</Prefix><EncodingType>url</EncodingType>"
                     "<IsTruncated>false</IsTruncated>" + contents("d%2Fa%20b%26c") +
                     "<CommonPrefixes><Prefix>d%2Fs%25x%2F</Prefix></CommonPrefixes></ListBucketResult>")
    versions = XML + ("<ListVersionsResult><Name>b</Name><Prefix></Prefix><KeyMarker></KeyMarker>"
                      "<VersionIdMarker></VersionIdMarker><NextKeyMarker>k</NextKeyMarker>"
                      "<NextVersionIdMarker>v2</NextVersionIdMarker><IsTruncated>true</IsTruncated>"
                      "<Version><Key>k</Key><VersionId>v1</VersionId><IsLatest>true</IsLatest>"
                      "<LastModified>2026-01-02T03:04:05.000Z</LastModified><ETag>&quot;e&quot;</ETag>"
                      "<Size>3</Size><StorageClass>STANDARD</StorageClass>" + OWNER + "</Version>"
                      "<DeleteMarker><Key>k</Key><VersionId>v2</VersionId><IsLatest>false</IsLatest>"
                      "<LastModified>2026-01-02T03:04:06.000Z</LastModified>" + OWNER + "</DeleteMarker>"
                      "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes></ListVersionsResult>")
    v2 = XML + ("<ListBucketResult><Name>b</Name><Prefix></Prefix><KeyCount>1</KeyCount><MaxKeys>1</MaxKeys>"
                "<IsTruncated>true</IsTruncated><ContinuationToken>c1</ContinuationToken>"
                "<NextContinuationToken>c2</NextContinuationToken><StartAfter>a</StartAfter>" +
                contents("k") + "</ListBucketResult>")
    parts = XML + ("<ListPartsResult><Bucket>b</Bucket><Key>k</Key><UploadId>u1</UploadId>"
                   "<Initiator><ID>fakeowner</ID><DisplayName>fake</DisplayName></Initiator>" + OWNER +
                   "<StorageClass>STANDARD</StorageClass><PartNumberMarker>0</PartNumberMarker>"
                   "<NextPartNumberMarker>2</NextPartNumberMarker><MaxParts>2</MaxParts><IsTruncated>true</IsTruncated>"
                   "<Part><PartNumber>1</PartNumber><LastModified>2026-01-02T03:04:05.000Z</LastModified>"
                   "<ETag>&quot;e1&quot;</ETag><Size>5242880</Size></Part>"
                   "<Part><PartNumber>2</PartNumber><LastModified>2026-01-02T03:04:05.000Z</LastModified>"
                   "<ETag>&quot;e2&quot;</ETag><Size>7</Size></Part></ListPartsResult>")
    uploads = XML + ("<ListMultipartUploadsResult><Bucket>b</Bucket><KeyMarker></KeyMarker>"
                     "<UploadIdMarker></UploadIdMarker><NextKeyMarker>k</NextKeyMarker>"
                     "<NextUploadIdMarker>u1</NextUploadIdMarker><MaxUploads>1</MaxUploads>"
                     "<IsTruncated>true</IsTruncated><Upload><Key>k</Key><UploadId>u1</UploadId>"
                     "<Initiator><ID>fakeowner</ID><DisplayName>fake</DisplayName></Initiator>" + OWNER +
                     "<StorageClass>STANDARD</StorageClass><Initiated>2026-01-02T03:04:05.000Z</Initiated></Upload>"
                     "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes></ListMultipartUploadsResult>")
    initiate = XML + ("<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>u1</UploadId>"
                      "</InitiateMultipartUploadResult>")
    complete = XML + ("<CompleteMultipartUploadResult><Location>http://127.0.0.1:9000/b/k</Location>"
                      "<Bucket>b</Bucket><Key>k</Key><ETag>&quot;e-2&quot;</ETag></CompleteMultipartUploadResult>")
    copypart = XML + ("<CopyPartResult><LastModified>2026-01-02T03:04:05.000Z</LastModified>"
                      "<ETag>&quot;e&quot;</ETag></CopyPartResult>")
    delete = XML + ("<DeleteResult><Deleted><Key>a</Key></Deleted><Deleted><Key>b</Key><VersionId>v</VersionId>"
                    "<DeleteMarker>true</DeleteMarker><DeleteMarkerVersionId>m</DeleteMarkerVersionId></Deleted>"
                    "<Error><Key>c</Key><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"
                    "</DeleteResult>")
    tagging = XML + "<Tagging><TagSet><Tag><Key>a%20b</Key><Value>v</Value></Tag><Tag><Key>k</Key><Value></Value></Tag></TagSet></Tagging>"
    info = XML + ("<BucketInfo><Bucket><CreationDate>2026-01-02T03:04:05.000Z</CreationDate>"
                  "<ExtranetEndpoint>vos.example</ExtranetEndpoint><IntranetEndpoint>vos-internal.example</IntranetEndpoint>"
                  "<Location>region-1</Location><StorageClass>STANDARD</StorageClass><Versioning>Enabled</Versioning>"
                  "<DataLakeStorage>Enabled</DataLakeStorage><ServerSideEncryptionRule><SSEAlgorithm>AES256"
                  "</SSEAlgorithm></ServerSideEncryptionRule></Bucket></BucketInfo>")
    archive = XML + "<ArchiveDirectReadConfiguration><Enabled>true</Enabled></ArchiveDirectReadConfiguration>"
    batch = XML + ("<BatchCopy><Success><Object><SourceKey>a</SourceKey><TargetKey>b</TargetKey></Object></Success>"
                   "<Failed><Object><SourceKey>c</SourceKey><TargetKey>d</TargetKey><ErrorStatus>404</ErrorStatus>"
                   "<Code>NoSuchKey</Code><Message>gone</Message></Object></Failed></BatchCopy>")
    bodies = {0: listing, 1: encoded, 2: versions, 3: versions, 4: v2, 5: versions, 6: parts, 7: uploads,
              8: initiate, 9: complete, 10: complete, 11: copypart, 12: delete, 13: delete, 14: tagging,
              15: info, 16: archive, 17: batch}
    for pick, body in bodies.items():
        write(t, "reply-%02d" % pick, pick, body)
        write(t, "error-%02d" % pick, pick, ERROR)
    write(t, "error-header", 18, base64.b64encode(ERROR.encode()))
    # The listing reader's rules at their edges: the page it reads (members out of order, blanks,
    # references, unknown and self-closed elements, a CDATA section and a comment between
    # children, owners written in every form) and one refusal per rule.
    page = ("<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><!-- page -->"
            "<MaxKeys> -0042 </MaxKeys><Name>  b &amp; c  </Name><Prefix>p\t</Prefix><Marker>m&#x41;&#66;</Marker>"
            "<KeyCount>2</KeyCount><Unknown><Unknown2>x</Unknown2></Unknown><Self/><Delimiter>/</Delimiter>"
            "<Contents><Size>7</Size><Key>  a&lt;b&#x20;  </Key><IsLatest>false</IsLatest><Owner/><ETag>\"e\"</ETag>"
            "<![CDATA[dropped]]><LastModified>2024-02-29T00:00:01.5Z</LastModified><Type>Normal</Type>"
            "<RestoreInfo>ongoing-request=&quot;false&quot;, expiry-date=&quot;Fri, 18 Dec 2026&quot;</RestoreInfo>"
            "<StorageClass>ARCHIVE</StorageClass><VersionId>v1</VersionId></Contents><CommonPrefixes/>"
            "<CommonPrefixes><Prefix>q&amp;r/</Prefix></CommonPrefixes><CommonPrefixes>\n</CommonPrefixes>"
            "<Contents><Key>b\n</Key><Owner><DisplayName>d&amp;e</DisplayName></Owner><Owner><ID>i</ID></Owner>"
            "<LastModified>2023-02-29T00:00:00Z</LastModified><Size>0</Size></Contents><Contents>\n"
            "<Key>c</Key><Owner /><ETag>\"\"</ETag></Contents>"
            "<IsTruncated>true</IsTruncated><NextMarker></NextMarker></ListBucketResult>")
    write(t, "listing-edges", 0, XML + page)
    write(t, "listing-edges-url", 1, page.replace("<Delimiter>/</Delimiter>", "<Delimiter>%2F%zz</Delimiter>"))
    write(t, "versions-edges", 2, page.replace("<Contents>", "<Version>", 1).replace("</Contents>", "</Version>", 1)
          .replace("<Contents><Key>c", "<DeleteMarker><Key>c").replace("</Contents></ListBucketResult>",
                                                                     "</DeleteMarker></ListBucketResult>"))
    refusals = {
        "number": "<Contents><Key>k</Key><Size>4 2</Size></Contents>",
        "number-trailing": "<MaxKeys>42abc</MaxKeys>",
        "flag": "<IsTruncated>True</IsTruncated>",
        "text-in-record": "<Contents>k<Key>k</Key></Contents>",
        "end-tag": "<Contents><Key>k</Key ></Contents>",
        "markup-in-value": "<Contents><Key>a<!-- b --></Key></Contents>",
        "cdata": "<Contents><![CDATA[a]b]]><Key>k</Key></Contents>",
        "reference": "<Name>&#65x;</Name>",
        "self-closed-value": "<Contents><Key /></Contents>",
        "truncated": "<IsTruncated>true</IsTruncated>",
        "bom": None,
    }
    for name, child in refusals.items():
        body = ("\xef\xbb\xbf<ListBucketResult><Name>b</Name></ListBucketResult>" if child is None else
                "<ListBucketResult><Name>b</Name>%s</ListBucketResult>" % child)
        write(t, "listing-refused-" + name, 0, body)
    # The document readers' rules: numbers as strtoll reads them, the first child of a name,
    # flags, unquoting, decoding and the refusals after the read.
    write(t, "v2-edges", 4, XML + ("<ListBucketResult><EncodingType>URL</EncodingType><Name>b</Name><Name>c</Name>"
                                   "<Prefix>a%2Fb</Prefix><MaxKeys> 12abc</MaxKeys><KeyCount>x</KeyCount>"
                                   "<IsTruncated>no</IsTruncated><NextContinuationToken>t</NextContinuationToken>"
                                   "<Contents><Key>k%20%zz</Key><Size>-3</Size><ETag>\"e</ETag><Owner><ID>o</ID>"
                                   "</Owner><RestoreInfo>expiry-date=\"x\"</RestoreInfo></Contents>"
                                   "<CommonPrefixes><Prefix>p%2F</Prefix></CommonPrefixes><CommonPrefixes/>"
                                   "</ListBucketResult>"))
    # Every reference the readers decode, in the texts a listing hands out as keys.
    refs = "a&apos;b&quot;c&amp;d&lt;e&gt;f&#39;g&#x22;h"
    key_page = ("<ListBucketResult><Name>b</Name><Prefix>d/" + refs + "</Prefix><Marker>" + refs + "</Marker>"
                "<IsTruncated>true</IsTruncated><NextMarker>d/" + refs + "</NextMarker>" + contents("d/" + refs) +
                "<CommonPrefixes><Prefix>d/" + refs + "/</Prefix></CommonPrefixes></ListBucketResult>")
    write(t, "listing-key-references", 0, XML + key_page)
    write(t, "listing-key-references-url", 1, XML + key_page.replace("d/", "d%2F%27"))
    write(t, "versions-key-references", 2, XML + key_page.replace("<Contents>", "<Version>")
          .replace("</Contents>", "<VersionId>v&apos;1</VersionId></Version>"))
    write(t, "v2-truncated", 4, XML + "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>")
    write(t, "versions-truncated", 5, XML + "<ListVersionsResult><IsTruncated>1</IsTruncated></ListVersionsResult>")
    write(t, "parts-edges", 6, XML + ("<ListPartsResult><MaxParts>99999999999</MaxParts><NextPartNumberMarker>"
                                      "-2</NextPartNumberMarker><IsTruncated>TRUE</IsTruncated><Part><PartNumber>x"
                                      "</PartNumber><Size>12k</Size><ETag>\"\"</ETag></Part><Part></Part>"
                                      "</ListPartsResult>"))
    write(t, "uploads-truncated", 7, XML + "<ListMultipartUploadsResult><IsTruncated>0</IsTruncated>"
                                           "</ListMultipartUploadsResult>")
    write(t, "initiate-empty", 8, XML + "<InitiateMultipartUploadResult><UploadId/></InitiateMultipartUploadResult>")
    write(t, "complete-quotes", 9, XML + "<CompleteMultipartUploadResult><ETag>\"\"</ETag></CompleteMultipartUploadResult>")
    write(t, "delete-edges", 12, XML + ("<DeleteResult><Deleted><DeleteMarker>FALSE</DeleteMarker></Deleted><Deleted>"
                                        "<DeleteMarker>false</DeleteMarker><Key>k</Key><Key>l</Key></Deleted>"
                                        "<Error></Error></DeleteResult>"))
    write(t, "tagging-edges", 14, XML + ("<Tagging><TagSet><Tag><Key>a</Key><Value>1</Value></Tag><Tag><Key>a</Key>"
                                         "<Value>2</Value></Tag><Tag><Key>%zz</Key><Value>v</Value></Tag><Tag>"
                                         "<Key>k</Key></Tag></TagSet><TagSet><Tag><Key>x</Key><Value>y</Value></Tag>"
                                         "</TagSet></Tagging>"))
    write(t, "nested-too-deep", 4, XML + "<a>" * 129 + "</a>" * 129)
    write(t, "error-header-edges", 18, "QQ==garbage")
    write(t, "error-header-short", 18, "QUJD" + "R")
    write(t, "headers-quotes", 21, "ETag: \"\"\r\nContent-Length: 12abc\r\nx-vos-restore: ongoing-request=\"true\"\r\n"
                                   "x-vos-object-type: Symlink\r\nx-vos-storage-class: \"ab\"\r\n"
                                   "Content-Range: bytes 3-9x/10\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n")
    write(t, "headers-range", 19, "Content-Range: bytes 0-9/10\r\nContent-Length: 10\r\n")
    meta = base64.b64encode(b'{"owner":"alice","group":"staff","permission":420,"atime":1,"mtime":2,'
                            b'"replication":3,"blockSize":134217728,"acls":"user::rwx",'
                            b'"xattrs":[{"xattrname":"n","xattrns":1,"xattrvalue":"v"}]}').decode()
    headers = ("Content-Length: 1024\r\nContent-Range: bytes 0-1023/4096\r\nETag: \"e\"\r\n"
               "Last-Modified: Fri, 18 Dec 2026 01:02:03 GMT\r\nx-vos-version-id: v1\r\nx-amz-version-id: v1\r\n"
               "x-vos-object-type: Normal\r\nx-vos-next-append-position: 1024\r\n"
               "x-vos-restore: ongoing-request=\"false\", expiry-date=\"Fri, 18 Dec 2026 00:00:00 GMT\"\r\n"
               "x-amz-restore: ongoing-request=\"true\"\r\nx-vos-storage-class: GLACIER\r\n"
               "x-vos-symlink-target: d%2Fk\r\nx-vos-meta-tarvo: " + meta + "\r\n")
    for pick in range(19, 26):
        write(t, "headers-%02d" % pick, pick, headers)


def status(path="a%20b%2Bc", is_dir="false"):
    return ("<status><fileId>16386</fileId><length>42</length><path>%s</path><permission>420</permission>"
            "<hasAcl>true</hasAcl><owner>alice</owner><ownerGroup>staff</ownerGroup><mtime>1700000000000</mtime>"
            "<atime>1700000000001</atime><isDir>%s</isDir><storagePolicy>67</storagePolicy><fsState>1</fsState>"
            "<storageState>2</storageState><childNum>4294967297</childNum><blockSize>134217728</blockSize>"
            "<deltaGeneration>3</deltaGeneration><replication>65537</replication><extended>"
            "<storageConvertTime>55</storageConvertTime><storagePolicyInfo><restoreDays>7</restoreDays>"
            "</storagePolicyInfo></extended><symlink>%%2Ft</symlink></status>" % (path, is_dir))


def block(i, offset, token=""):
    return ("<extendedBlock><poolId>BP-1</poolId><blockId>%d</blockId><generationStamp>1001</generationStamp>"
            "<numBytes>200</numBytes><backendType>1</backendType><backendLocation>loc%d</backendLocation>"
            "</extendedBlock>%s<offset>%d</offset>" % (i, i, token, offset))


def namespace_xml():
    t = "namespace_xml"
    r = lambda body: '<?xml version="1.0"?><response>' + body + "</response>"
    blocks = r("<fileLength>300</fileLength><underConstruction>false</underConstruction>"
               "<isLastBlockComplete>true</isLastBlockComplete><lastBlock>" + block(2, 200) +
               "<corrupt>true</corrupt></lastBlock><blocks><block>" +
               block(1, 0, "<blockToken><identifier>i</identifier><password>p</password><kind>k</kind>"
                           "<service>s</service></blockToken>") +
               "<corrupt>false</corrupt></block></blocks><deltaBlocks><deltaBlock><generationStamp>4"
               "</generationStamp><deltaOpType>1</deltaOpType><blocks><block><fileOffset>10</fileOffset>"
               "<numBytes>5</numBytes><backendType>1</backendType><dataType>0</dataType>"
               "<backendLocation>dl</backendLocation></block></blocks></deltaBlock></deltaBlocks>")
    listing = r("<nextMarker>b%2Fc</nextMarker><isTruncated>true</isTruncated><fileStatuses>" +
                status("x") + status("y", "true") + "</fileStatuses>")
    detail = lambda n, ok, body: ("<resultDetail><taskNo>%d</taskNo><success>%s</success>%s</resultDetail>"
                                  % (n, "true" if ok else "false", body))
    batch = r("<state>SUCCESS</state><jobId>J7</jobId><nextContinuationToken>T</nextContinuationToken>"
              "<truncated>true</truncated><resultList>" + detail(0, True, status()) +
              detail(1, False, "<errCode>30019</errCode><errMsg>not%20found</errMsg>") + "</resultList>")
    misc = r("<errCode>0</errCode><result>true</result><path>%2Fa%2Fb</path><targetPath>%2Ft</targetPath>"
             "<summary><length>10</length><fileCount>2</fileCount><directoryCount>1</directoryCount>"
             "<quota>-1</quota><spaceConsumed>10</spaceConsumed><spaceQuota>-1</spaceQuota></summary>"
             "<serverDefaults><blockSize>134217728</blockSize><bytesPerChecksum>512</bytesPerChecksum>"
             "<writePacketSize>65536</writePacketSize><replication>3</replication><fileBufferSize>4096"
             "</fileBufferSize><checksumType>2</checksumType></serverDefaults>"
             "<xAttrs><xAttr><name>n</name><nameSpace>1</nameSpace><value>v</value></xAttr></xAttrs>"
             "<aclStatus><owner>o</owner><group>g</group><stickyBit>false</stickyBit><permission>493</permission>"
             "<entries><entry>user:bob:rwx</entry></entries></aclStatus>"
             "<diffReport><snapshotRoot>%2Fs</snapshotRoot><fromSnapshot>a</fromSnapshot><toSnapshot>b</toSnapshot>"
             "<diffList><diffReportEntry><type>MODIFY</type><sourcePath>%2Fx</sourcePath><targetPath></targetPath>"
             "</diffReportEntry></diffList></diffReport>"
             "<accessPolicies><accessPolicy><path>%2Fp</path><policy>p</policy></accessPolicy></accessPolicies>"
             "<storagePolicy>67</storagePolicy><lock><owner>o</owner></lock><leaseExpire>5</leaseExpire>" +
             status())
    error = r("<errCode>30019</errCode><errMsg>%2Fa%20not%20found%0A</errMsg>")
    replies = [blocks, listing, batch, misc, error]
    for pick in range(28):
        for n, body in enumerate(replies):
            if pick == 0 or n in (0, 1, 3, 4) or pick in (21, 25):
                write(t, "reply-%02d-%d" % (pick, n), pick, body)
    # Replies every record reader reads whole, by the element names the readers take, for the
    # reply reader (pick 0) and for the message that reads each.
    acl = ("<owner>o</owner><group>g</group><permission>1517</permission><stickyBit>true</stickyBit>"
           "<hasAcl>true</hasAcl><entries><aclEntry><type>0</type><scope>0</scope><permission>7</permission>"
           "<name>bob</name></aclEntry><aclEntry><type>3</type><scope>1</scope><permission>5</permission>"
           "</aclEntry></entries>")
    diff = ("<fromSnapshot>s1</fromSnapshot><toSnapshot>s2</toSnapshot><snapshotRoot>%2Fd</snapshotRoot>"
            "<diffList><diffEntry><diffType>Modify</diffType><sourcePath>%2Fd%2Fa</sourcePath><targetPath>"
            "</targetPath></diffEntry><diffEntry><diffType>RENAME</diffType><sourcePath>%2Fd%2Fb</sourcePath>"
            "<targetPath>%2Fd%2Fc</targetPath></diffEntry></diffList>")
    records = {
        "xattrs": (23, r("<xAttrs><xAttr><namespace>1</namespace><name>user.a</name><value>v</value></xAttr>"
                         "<xAttr><namespace>2</namespace><name>trusted.b</name></xAttr></xAttrs>")),
        "acl": (22, r("<aclStatus>" + acl + "</aclStatus><result>" + acl + "</result>")),
        "diff": (24, r("<diffReport>" + diff + "</diffReport><result>" + diff + "</result>" +
                       diff[diff.index("<diffList>"):])),
        "access": (15, r("<accessPolicies><policy><policyType>1</policyType><policyStr>allow</policyStr></policy>"
                         "<policy><policyType>258</policyType><policyStr>deny</policyStr></policy></accessPolicies>"
                         "<accessInfo><dataEndpoint>e.example</dataEndpoint><dataUri>vos://b/d</dataUri>"
                         "<httpAddress>h:1</httpAddress><uid>7</uid></accessInfo>")),
        "defaults": (14, r("<serverDefaults><blockSize>134217728</blockSize><bytesPerChecksum>512</bytesPerChecksum>"
                           "<writePacketSize>65536</writePacketSize><replication>3</replication>"
                           "<fileBufferSize>4096</fileBufferSize><encryptDataTransfer>false</encryptDataTransfer>"
                           "<trashInterval>0</trashInterval><checksumType>2</checksumType><keyProviderUri>"
                           "</keyProviderUri><storagePolicyId>7</storagePolicyId></serverDefaults>")),
        "quota": (0, r("<quotaUsage><quota>10</quota><fileAndDirectoryCount>3</fileAndDirectoryCount>"
                       "<spaceQuota>100</spaceQuota><spaceConsumed>42</spaceConsumed><storageTypeQuotas>"
                       "<storageTypeQuota><storageType>1</storageType><quota>5</quota><consumed>2</consumed>"
                       "</storageTypeQuota><storageTypeQuota><storageType>1</storageType><quota>6</quota>"
                       "<consumed>3</consumed></storageTypeQuota></storageTypeQuotas></quotaUsage>"
                       "<stats><timestamp>1</timestamp><directoryCount>2</directoryCount><fileCount>3</fileCount>"
                       "<size>4</size><stdSize>5</stdSize><iaSize>6</iaSize><arSize>7</arSize><coldArSize>8"
                       "</coldArSize><deepColdArSize>9</deepColdArSize></stats>"
                       "<jobList><jobEntry><jobState>RUNNING</jobState></jobEntry><jobEntry><jobState>DONE"
                       "</jobState></jobEntry></jobList>")),
        "summary": (10, r("<summary><length>10</length><fileCount>2</fileCount><directoryCount>1</directoryCount>"
                          "<quota>-1</quota><spaceConsumed>10</spaceConsumed><spaceQuota>-1</spaceQuota>"
                          "<snapshotLength>0</snapshotLength><snapshotFileCount>0</snapshotFileCount>"
                          "<snapshotDirectoryCount>0</snapshotDirectoryCount><snapshotSpaceConsumed>0"
                          "</snapshotSpaceConsumed></summary>")),
        "lock": (19, r("<offset>0</offset><length>10</length><pid>7</pid><type>1</type>"
                       "<owner>18446744073709551615</owner>")),
        "add-block": (5, r(block(3, 400, "<blockToken><identifier>i</identifier><password>p</password><kind>k</kind>"
                                         "<service>s</service></blockToken>"))),
        "append": (6, r(status("f") + "<lastBlock>" + block(4, 0) + "<corrupt>false</corrupt></lastBlock>")),
        "renames": (0, r("<state>SUCCESS</state><jobId>J8</jobId><resultList>" +
                         detail(0, True, "<result>true</result>") +
                         detail(1, False, "<errCode>30001</errCode><errMsg>gone%0A</errMsg>") + "</resultList>")),
        "listings": (25, r("<state>SUCCESS</state><jobId>J9</jobId><truncated>false</truncated><resultList>" +
                           detail(0, True, "<fileStatuses>" + status("a") + "</fileStatuses>") +
                           detail(0, True, "<fileStatuses>" + status("b") + "</fileStatuses>") +
                           detail(1, False, "<errCode>30001</errCode><errMsg>no</errMsg>") +
                           detail(1, True, "<fileStatuses>" + status("c") + "</fileStatuses>") + "</resultList>")),
    }
    for name, (pick, body) in records.items():
        write(t, "record-" + name, 0, body)
        if pick:
            write(t, "record-%s-%02d" % (name, pick), pick, body)
    # The getters' rules at their edges, and refusals: a number with text after it and one without
    # digits, the short and unsigned ranges, the signed ranges at their bounds and one past them,
    # flags in any case, a bad path escape, an entry name that is no name, a missing required
    # child, a block without a location (the default one), an error message that does not
    # decode.
    write(t, "edges-getters", 0, r("<errCode> 7x</errCode><replication>70000</replication><length>abc</length>"
                                   "<storagePolicy>-1</storagePolicy><fileId>18446744073709551616</fileId>"
                                   "<result>TRUE</result><path>a%2Fb%00c+d</path><errMsg></errMsg>"
                                   "<x><length> -5 </length><result> true</result><path>%zz</path></x>"))
    write(t, "edges-getter-bounds", 0, r("<errCode>2147483647</errCode><replication>-2147483648</replication>"
                                         "<length>9223372036854775807</length>"
                                         "<x><errCode>2147483648</errCode><length>-9223372036854775808</length></x>"
                                         "<y><errCode>-2147483649</errCode><length>9223372036854775808</length></y>"))
    write(t, "edges-entry-name-reader", 0, r("<fileStatuses>" + status("..") + "</fileStatuses>"))
    write(t, "edges-entry-name", 9, r("<nextMarker></nextMarker><isTruncated>false</isTruncated><fileStatuses>" +
                                      status("..") + "</fileStatuses>"))
    write(t, "edges-entry-slash", 9, r("<nextMarker></nextMarker><isTruncated>false</isTruncated><fileStatuses>" +
                                       status("a%2Fb") + "</fileStatuses>"))
    write(t, "edges-default-location", 0, r(block(1, 0).replace("<backendLocation>loc1</backendLocation>", "") +
                                            "<corrupt>false</corrupt>"))
    write(t, "edges-no-owner", 8, r(status().replace("<owner>alice</owner>", "")))
    write(t, "edges-error-escape", 26, r("<errCode>30001</errCode><errMsg>bad%zz</errMsg>"))
    write(t, "edges-error-high-code", 26, r("<errCode>65536</errCode>"))


def encode(message, text):
    """A wide-table protocol message from its text form."""
    proto = os.path.join(ROOT, "common", "cloud", "proto")
    return subprocess.run(["protoc", "-I", proto, "--encode=com.corvane.columba.protocol." + message,
                           "columba.proto"], input=text.encode(), capture_output=True, check=True,
                          cwd=proto).stdout


def widetable():
    t = "widetable"
    key_row = bytes([0x75, 0x00, 0x00, 0x00, 0x01, 0x03, 0x04, 0x02, 0x00, 0x00, 0x00, 0x70, 0x6B, 0x05, 0x09,
                     0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x4C, 0x09, 0xA7])
    delete_row = key_row[:29] + bytes([0x08, 0x09, 0xA0])
    write(t, "row-key", 0, key_row)
    write(t, "row-delete", 0, delete_row)
    write(t, "rows", 1, key_row + key_row[4:])

    def esc(b):
        return "".join("\\%03o" % c for c in b)

    # A put row of every column type, with and without a timestamp, written as the format lays it
    # out (CRC-8/SMBUS cell and row checksums).
    def crc8(crc, data):
        for b in data:
            crc ^= b
            for _ in range(8):
                crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
        return crc

    def le(n, width):
        return (n & ((1 << (8 * width)) - 1)).to_bytes(width, "little")

    def cell(name, kind, payload, timestamp=None):
        name = name.encode()
        out = bytes([0x03, 0x04]) + le(len(name), 4) + name
        crc = crc8(0, name)
        out += bytes([0x05]) + le(len(payload) + 1, 4) + bytes([kind]) + payload
        crc = crc8(crc, bytes([kind]) + payload)
        if timestamp is not None:
            out += bytes([0x07]) + le(timestamp, 8)
            crc = crc8(crc, le(timestamp, 8))
        return out + bytes([0x0A, crc]), crc

    def text(s):
        s = s.encode()
        return le(len(s), 4) + s

    key_cell, key_crc = cell("pk", 3, text("row-1"))
    columns = [cell("i", 0, le(-2, 8), 1700000000000), cell("d", 1, bytes.fromhex("000000000000f83f")),
               cell("b", 2, b"\x01"), cell("s", 3, text("v")), cell("x", 7, text("\x00\xff"), 7)]
    row_crc = crc8(0, bytes([key_crc]))
    for _, crc in columns:
        row_crc = crc8(row_crc, bytes([crc]))
    row_crc = crc8(row_crc, b"\x00")
    put_row = (le(117, 4) + bytes([0x01]) + key_cell + bytes([0x02]) + b"".join(c for c, _ in columns) +
               bytes([0x09, row_crc]))
    write(t, "row-columns", 0, put_row)
    write(t, "rows-columns", 1, put_row + key_row[4:] + put_row[4:])

    consumed = "consumed { capacity_unit { read: 1 write: 0 } } "
    write(t, "error", 2, encode("Error", 'code: "OTSRowOperationConflict" message: "busy"'))
    write(t, "list-table", 4, encode("ListTableResponse", 'table_names: "a" table_names: "b"'))
    write(t, "get-row", 15, encode("GetRowResponse", consumed + 'row: "%s"' % esc(key_row)))
    write(t, "put-row", 16, encode("PutRowResponse", consumed + 'row: "%s"' % esc(key_row)))
    write(t, "update-row", 17, encode("UpdateRowResponse", consumed))
    write(t, "delete-row", 18, encode("DeleteRowResponse", consumed))
    write(t, "get-range", 19, encode("GetRangeResponse", consumed + 'rows: "%s" next_start_primary_key: "%s"'
                                     % (esc(key_row + key_row[4:]), esc(key_row))))
    write(t, "get-row-columns", 15, encode("GetRowResponse", consumed + 'row: "%s"' % esc(put_row)))
    write(t, "get-range-columns", 19, encode("GetRangeResponse", consumed + 'rows: "%s"' % esc(put_row + key_row[4:])))
    schema = 'schema { name: "pk" type: STRING } schema { name: "n" type: INTEGER option: AUTO_INCREMENT } '
    write(t, "describe-table", 5, encode("DescribeTableResponse",
                                         'table_meta { table_name: "t" primary_key { name: "pk" type: STRING } '
                                         'defined_column { name: "c" type: DCT_STRING } } '
                                         'reserved_throughput_details { capacity_unit { read: 2 write: 3 } '
                                         'last_increase_time: 5 } table_options { time_to_live: -1 max_versions: 1 } '
                                         'table_status: ACTIVE shard_splits: "%s"' % esc(key_row)))
    write(t, "describe-secret", 6, encode("DescribeTableSecretResponse", "table_meta_secret { model_type: COLUMBA }"))
    write(t, "update-table", 8, encode("UpdateTableResponse", "reserved_throughput_details { capacity_unit { read: 1 } "
                                       "last_increase_time: 1 } table_options { max_versions: 2 }"))
    write(t, "compute-splits", 14, encode("ComputeSplitPointsBySizeResponse",
                                          consumed + schema + 'split_points: "%s" split_points: "%s" '
                                          'locations { location: "l1" repeat: 2 } locations { location: "l2" repeat: 1 }'
                                          % (esc(key_row), esc(put_row))))
    write(t, "batch-get", 20, encode("BatchGetRowResponse",
                                     'tables { table_name: "t" rows { is_ok: true %s row: "%s" } '
                                     'rows { is_ok: false error { code: "OTSServerBusy" message: "busy" } } } '
                                     'tables { table_name: "a" rows { is_ok: true %s } }'
                                     % (consumed, esc(put_row), consumed)))
    write(t, "batch-write", 21, encode("BatchWriteRowResponse",
                                       'tables { table_name: "t" rows { is_ok: true %s } }' % consumed))
    # The codec's and the results' rules at their edges: a checksum off by one bit in a key cell, in
    # a column cell and in a row, an update cell's type byte, a boolean byte other than 1 (true,
    # entering the checksum as 1), a row list ending in a lone byte, split points whose locations
    # name one split too few or too many, a capacity without its write units.
    bad_cell = bytearray(put_row)
    bad_cell[put_row.index(b"\x0a", 20) + 1] ^= 0x01
    write(t, "row-bad-cell-checksum", 0, bytes(bad_cell))
    bad_column = bytearray(put_row)
    bad_column[-3] ^= 0x01  # the last column's checksum, before the row's
    write(t, "row-bad-column-checksum", 0, bytes(bad_column))
    write(t, "row-bad-row-checksum", 0, put_row[:-1] + bytes([put_row[-1] ^ 0x80]))
    typed, typed_crc = cell("u", 0, le(9, 8))
    typed = typed[:-2] + bytes([0x06, 0x04]) + bytes([0x0A, crc8(typed_crc, b"\x04")])
    typed_crc = crc8(typed_crc, b"\x04")
    write(t, "row-cell-type", 0, le(117, 4) + bytes([0x01]) + key_cell + bytes([0x02]) + typed +
          bytes([0x09, crc8(crc8(crc8(0, bytes([key_crc])), bytes([typed_crc])), b"\x00")]))
    flag, flag_crc = cell("b", 2, b"\x01")
    flag = flag[:-3] + b"\x80" + flag[-2:]
    write(t, "row-boolean-byte", 0, le(117, 4) + bytes([0x01]) + key_cell + bytes([0x02]) + flag +
          bytes([0x09, crc8(crc8(crc8(0, bytes([key_crc])), bytes([flag_crc])), b"\x00")]))
    def blob(b):
        return le(len(b), 4) + b

    def row(key, columns, delete=False):
        """A row of key cells and column cells (cell() pairs), its checksum over theirs."""
        crc = 0
        for _, c in key + columns:
            crc = crc8(crc, bytes([c]))
        crc = crc8(crc, b"\x01" if delete else b"\x00")
        out = le(117, 4)
        if key:
            out += bytes([0x01]) + b"".join(c for c, _ in key)
        if columns:
            out += bytes([0x02]) + b"".join(c for c, _ in columns)
        return out + (b"\x08" if delete else b"") + bytes([0x09, crc])

    binary_key = row([cell("pk", 7, blob(b"\x00\xffk\x80")), cell("n", 0, le(5, 8))], [cell("s", 3, text("v"))])
    write(t, "row-binary-key", 0, binary_key)
    write(t, "rows-binary-key", 1, binary_key + key_row[4:])
    write(t, "get-range-binary-key", 19, encode("GetRangeResponse", consumed + 'rows: "%s" next_start_primary_key: "%s"'
                                                % (esc(binary_key), esc(binary_key))))
    # A cell of the null type, one of an update type alone (no value), a row of columns alone.
    bare, bare_crc = cell("gone", 0, b"")
    bare = bare[:bare.index(b"\x05")] + bytes([0x06, 0x01, 0x0A, crc8(crc8(0, b"gone"), b"\x01")])
    bare_crc = crc8(crc8(0, b"gone"), b"\x01")
    write(t, "row-null-and-bare-cells", 0, row([], [cell("z", 6, b""), (bare, bare_crc), cell("t", 0, le(1, 8), 9)]))
    write(t, "rows-lone-byte", 1, key_row + b"\x01")
    write(t, "rows-cut", 1, key_row + key_row[4:20])
    for name, repeats in (("few", (1, 1)), ("many", (2, 2))):
        write(t, "compute-splits-" + name, 14, encode("ComputeSplitPointsBySizeResponse",
                                                     consumed + schema + 'split_points: "%s" '
                                                     'locations { location: "l1" repeat: %d } '
                                                     'locations { location: "l2" repeat: %d }'
                                                     % ((esc(key_row),) + repeats)))
    write(t, "get-row-read-only", 15, encode("GetRowResponse", 'consumed { capacity_unit { read: 3 } } row: ""'))
    for pick, message in ((3, "CreateTableResponse"), (7, "DeleteTableResponse"), (9, "StartLocalTransactionResponse"),
                          (10, "CommitTransactionResponse"), (11, "AbortTransactionResponse"),
                          (12, "CreateIndexResponse"), (13, "DropIndexResponse")):
        write(t, message, pick, encode(message, ""))


def widetable_batch():
    # Byte 0: bit 0 write, bits 1-2 table count - 1; a byte per table: rows - 1 in bits 0-1, for a
    # write the row kinds (0 put, 1 update, 2 delete) two bits per row from bit 2; then the replies,
    # each behind its two-byte little-endian length.
    t = "widetable_batch"

    def rows(*oks):
        out = ""
        for ok in oks:
            if ok:
                out += "rows { is_ok: true consumed { capacity_unit { read: 1 write: 1 } } } "
            else:
                out += 'rows { is_ok: false error { code: "OTSServerBusy" message: "busy" } } '
        return out

    def tables(*shapes):
        return "".join('tables { table_name: "T%d" %s} ' % (i, rows(*oks)) for i, oks in enumerate(shapes))

    def replies(message, *texts):
        out = b""
        for text in texts:
            body = encode(message, text)
            out += bytes([len(body) & 0xFF, len(body) >> 8]) + body
        return out

    def put(name, data):
        d = os.path.join(HERE, "corpus", t)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "seed-" + name), "wb") as f:
            f.write(data)

    for is_write, message in ((0, "BatchGetRowResponse"), (1, "BatchWriteRowResponse")):
        name = "write" if is_write else "get"
        kinds = 0b100100 if is_write else 0  # put, update, delete
        # Two tables of two and three rows; a row of each fails once.
        head = bytes([is_write | 0b010, 0x01 | (kinds << 2 & 0xFC), 0x02 | (kinds << 2 & 0xFC)])
        put(name + "-retried", head + replies(message, tables((True, False), (False, True, True)),
                                              tables((True,), (True,))))
        # Every row answered at once; a reply that answers a table the request did not name.
        put(name + "-answered", head + replies(message, tables((True, True), (True, True, True))))
        put(name + "-unasked-table", bytes([is_write, 0x00]) +
            replies(message, 'tables { table_name: "X" %s}' % rows(True)))


def credentials():
    t = "credentials"
    sts = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%s><RequestId>r-1</RequestId><AssumedRoleUser>"
           "<Arn>acs:ram::1:role/r</Arn><AssumedRoleId>3:s</AssumedRoleId></AssumedRoleUser><Credentials>"
           "<AccessKeyId>STS.AK</AccessKeyId><AccessKeySecret>SK</AccessKeySecret><SecurityToken>TOKEN"
           "</SecurityToken><Expiration>2026-12-18T03:00:00Z</Expiration></Credentials></%s>")
    write(t, "sts", 0, sts % ("AssumeRoleResponse", "AssumeRoleResponse"))
    write(t, "sts-identity", 1, sts % ("AssumeRoleWithServiceIdentityResponse", "AssumeRoleWithServiceIdentityResponse"))
    write(t, "sts-error", 0, "<?xml version=\"1.0\"?><Error><RequestId>r</RequestId><Code>InvalidParameter</Code>"
                             "<Message>bad</Message></Error>")
    keys = '{"AccessKeyId":"AK","AccessKeySecret":"SK","SecurityToken":"TOKEN","Expiration":"2026-12-18T03:00:00Z"}'
    write(t, "metadata", 2, keys)
    gateway = ('{"RequestId":"r-1","AssumedRoleUser":{"AssumedRoleId":"3:s","Arn":"acs:ram::1:role/r"},'
               '"Credentials":{"AccessKeyId":"AK","AccessKeySecret":"SK","SecurityToken":"T",'
               '"Expiration":"2026-12-18T03:00:00Z"}}')
    write(t, "gateway", 3, gateway)
    meta = ('{"owner":"alice","group":"staff","permission":420,"atime":1,"mtime":2,"replication":3,'
            '"blockSize":134217728,"acls":"user::rwx","xattrs":[{"xattrname":"n","xattrns":1,"xattrvalue":"v"}]}')
    write(t, "file-meta", 4, base64.b64encode(meta.encode()))
    write(t, "file-meta-json", 5, meta)
    # Names that only begin with the one asked for, members of another type, numbers out of a
    # field's range, credentials without a key id, texts holding escapes (a NUL among them).
    write(t, "sts-prefixes", 0, sts.replace("<AccessKeyId>", "<AccessKeyIdX>x</AccessKeyIdX><AccessKeyId>")
          .replace("<RequestId>", "<RequestIdentity>y</RequestIdentity><RequestId>") %
          ("AssumeRoleResponse", "AssumeRoleResponse"))
    write(t, "sts-references", 0, sts.replace("SK<", "S&amp;K&#x2B;/&lt;&gt;<").replace("TOKEN<", "T&quot;&apos;&#10;<") %
          ("AssumeRoleResponse", "AssumeRoleResponse"))
    write(t, "metadata-types", 2, '{"AccessKeyId":7,"AccessKeySecret":"SK","SecurityToken":null}')
    write(t, "metadata-escapes", 2, r'{"AccessKeyId":"A\u0000K","AccessKeySecret":"S\"K\n","SecurityToken":"T\u00e9"}')
    write(t, "gateway-no-key", 3, '{"RequestId":"r","Credentials":{"AccessKeySecret":"SK"},"AssumedRoleUser":'
                                  '{"Arn":5,"AssumedRoleId":"x"}}')
    write(t, "gateway-types", 3, '{"RequestId":1,"Credentials":{"AccessKeyId":"AK","SecurityToken":"T"},"": {}}')
    write(t, "file-meta-wide", 5, '{"replication":4294967297,"permission":-1,"xattrs":[{"xattrns":4294967297}]}')
    write(t, "file-meta-ranges", 5, '{"permission":4294967296,"replication":70000,"atime":1.5,"mtime":-1,'
                                    '"blockSize":9223372036854775808,"owner":1,"xattrs":[1,{"xattrns":"x"}]}')


def http():
    # Byte 0: 0 a GET, 1 a GET into a 16-byte buffer (3 and 4: the same exchanges blocking on the
    # caller's thread), 2 the fake server reading the input as a request stream; bytes 1-6: three
    # offsets (16-bit little-endian, 0: none) at which the reply or stream is sent in pieces.
    import struct
    t = "http"

    def put(name, pick, body, *marks):
        """The body cut before each of up to three marks (a text found in it, or an offset)."""
        cuts = [m if isinstance(m, int) else body.index(m) for m in marks]
        cuts += [0] * (3 - len(cuts))
        write(t, name, pick, struct.pack("<3H", *cuts) + body.encode())

    replies = {
        "length": "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-vos-request-id: r\r\n\r\nhello",
        "chunked": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\nT: v\r\n\r\n",
        "to-close": "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end",
        "http10": "HTTP/1.0 200 OK\r\nx-a:  padded value \t\r\nx-empty:\r\n\r\nread to the end",
        "no-content": "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\nnot body",
        "switching": "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\nframes",
        "cut-length": "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello",
        "cut-chunk": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nab",
        "cut-head": "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-vos-",
    }
    for name, reply in replies.items():
        put(name, 0, reply)
    hexed = ("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\nX-VOS-REQUEST-ID: r\r\n\r\n"
                 "a\r\n0123456789\r\nB;n=v\r\nabcdefghijk\r\n0\r\n\r\n")
    put("chunked-hex", 0, hexed)
    put("chunked-hex-in-pieces", 3, hexed, "B;", "ghi")
    put("length-in-pieces", 0, replies["length"], "\r\n\r\n", "llo", len(replies["length"]) - 1)
    put("chunked-in-pieces", 3, replies["chunked"], "5;", "llo", "0\r\nT")
    put("head-in-pieces", 0, replies["http10"], 11, "padded", "\r\n\r\n")
    put("blocking-length", 3, replies["length"])
    put("blocking-chunked", 3, replies["chunked"])
    put("blocking-cut", 3, replies["cut-chunk"])
    put("interim", 1, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\n"
                           "01234567890123456789")
    put("buffer-fits", 1, "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef", "89ab")
    put("buffer-chunked-fits", 4, "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       "8\r\n01234567\r\n8\r\n89abcdef\r\n0\r\n\r\n")
    put("buffer-chunked-over", 1, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n0123456789abcdefg\r\n"
                                       "0\r\n\r\n")
    put("request", 2, "PUT /b/k?uploads&partNumber=1 HTTP/1.1\r\nHost: b.s3.localhost\r\nContent-Length: 3\r\n"
                           "x-amz-date: 20261218T010203Z\r\n\r\nabcGET / HTTP/1.1\r\nHost: h\r\n\r\n")
    put("request-chunked", 2, "POST /?dfs HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
                                   "Expect: 100-continue\r\n\r\n3\r\nabc\r\n0\r\nx-t: 1\r\n\r\n")
    put("request-close", 2, "GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n")
    put("request-http10", 2, "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nHEAD /b?x HTTP/1.0\r\n\r\n"
                                  "GET /never HTTP/1.1\r\n\r\n")
    put("request-cut", 2, "PUT /k HTTP/1.1\r\nHost: h\r\n\r\nPUT /k HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc")
    put("request-in-pieces", 2, "PUT /b/k HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhelloPOST / HTTP/1.1\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "Host", "llo", "2\r\nh")


def http_channel():
    # Byte 0: 0 a HEAD then a GET by the runtime client, 1 a GET and 2 a HEAD through the RPC
    # layer's HTTP channel (3, 4 and 5: the same blocking on the caller's thread).
    t = "http_channel"
    write(t, "head", 0, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"e\"\r\nx-vos-request-id: r\r\n\r\n")
    write(t, "head-then-get", 0, "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n"
                                 "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi")
    write(t, "head-chunked", 0, "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n")
    write(t, "head-blocking", 3, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-vos-request-id: r\r\n\r\n")
    write(t, "head-cut", 0, "HTTP/1.1 200 OK\r\nContent-Le")
    write(t, "channel-ok", 1, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-vos-request-id: r\r\nx-vos-meta-a: b\r\n"
                              "\r\nhello")
    error = XML + "<Error><Code>AccessDenied</Code><Message>no</Message></Error>"
    write(t, "channel-error", 1, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\nContent-Length: %d\r\n\r\n%s"
                                 % (len(error), error))
    write(t, "channel-chunked", 1, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "5\r\nhello\r\n0\r\n\r\n")
    write(t, "channel-blocking", 4, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
    write(t, "channel-chunked-hex", 1, "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\nX-VOS-REQUEST-ID: r\r\n\r\n"
                                      "a\r\n0123456789\r\nB;n=v\r\nabcdefghijk\r\n0\r\n\r\n")
    write(t, "channel-redirect", 1, "HTTP/1.1 300 Multiple Choices\r\nContent-Length: 2\r\n\r\nhi")
    write(t, "channel-to-close", 1, "HTTP/1.0 299 Odd\r\n\r\nthe rest")
    write(t, "channel-cut", 1, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nx-a: b\r\n\r\nhel")
    write(t, "channel-head", 2, "HTTP/1.1 200 OK\r\nContent-Length: 123\r\nLast-Modified: Fri, 18 Dec 2026 00:00:00 GMT\r\n\r\n")
    write(t, "channel-head-blocking", 5, "HTTP/1.1 200 OK\r\nContent-Length: 123\r\n\r\n")
    write(t, "channel-not-modified", 2, "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n")


def http_brpc():
    t = "http_brpc"
    import struct

    def split(pick, name, reply, *marks):
        """The reply cut before each of up to three marks (a text found in it, or an offset)."""
        cuts = [m if isinstance(m, int) else reply.index(m) for m in marks]
        cuts += [0] * (3 - len(cuts))
        write(t, name, pick, struct.pack("<3H", *cuts) + reply.encode())

    ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-vos-request-id: r\r\nETag: \"e\"\r\n\r\nhello"
    split(0, "length", ok, 11, "request-id", "hello")
    split(0, "length-in-body", ok, "\r\n\r\n", "llo")
    chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n"
    split(0, "chunked", chunked, ";ext", "llo", "0\r\n\r\n")
    split(0, "chunked-size-line", chunked, "1" + "0\r\n0123", "0\r\n0123", "\r\n0\r\n")
    split(0, "to-close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", "close", "the end")
    error = XML + "<Error><Code>AccessDenied</Code><Message>no</Message></Error>"
    split(0, "interim-error", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\n"
          "Content-Length: %d\r\n\r\n%s" % (len(error), error), "HTTP/1.1 403", "<Error>")
    split(1, "buffer", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef", "\n\r\n", "89a")
    split(1, "buffer-chunked", "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: chunked\r\n\r\n"
          "8\r\n01234567\r\n8\r\n89abcdef\r\n0\r\n\r\n", "8\r\n0", "\r\n8\r\n8", "cdef")
    split(1, "buffer-short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "Length")
    split(2, "head", "HTTP/1.1 200 OK\r\nContent-Length: 123\r\nLast-Modified: Fri, 18 Dec 2026 00:00:00 GMT\r\n\r\n",
          "Last", "\r\n\r\n")
    split(2, "head-chunked", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\nx-vos-ec: 0026-00000001\r\n\r\n",
          "chunked")


def varint(n):
    out = b""
    while n > 0x7F:
        out += bytes([n & 0x7F | 0x80])
        n >>= 7
    return out + bytes([n])


def rpc():
    t = "rpc"
    import struct

    def frame(meta, payload=b"", attachment=b""):
        body = meta + payload + attachment
        return b"PRPC" + struct.pack(">II", len(body), len(meta)) + body

    # RpcMeta { response { error_code: 0 } correlation_id: 7 attachment_size: 3 }
    meta_ok = bytes([0x12, 0x00, 0x20, 0x07, 0x28, 0x03])
    payload = bytes([0x12, 0x04, 0x0A, 0x02, 0x68, 0x69])
    meta_err = bytes([0x12, 0x07, 0x08, 0xE9, 0x07, 0x12, 0x02, 0x6E, 0x6F, 0x20, 0x08])
    write(t, "reply", 0, frame(meta_ok, payload, b"att"))
    write(t, "two-replies", 1, frame(meta_ok, payload, b"att") + frame(meta_err))
    write(t, "partial", 0, frame(meta_ok, payload, b"att")[:-2])
    # The receiver's pass: body bytes 1-3 the target's size less one, byte 4 its read size. Bit 1 of
    # byte 0 expands: bytes 5-6 an offset, 7-9 a count of generated bytes put into the stream
    # there; here they make the attachment of a frame the receiver places (under the 64 MiB body
    # limit), then a small frame follows. With reads of 64 KiB the first one brings attachment
    # bytes along with the head.
    meta_big = lambda n: bytes([0x12, 0x00, 0x20, 0x07, 0x28]) + varint(n)
    for name, size, reads in (("placed", 70000, 0), ("placed-with-head", 200000, 255)):
        head = b"PRPC" + struct.pack(">II", len(meta_big(size)) + len(payload) + size, len(meta_big(size))) + \
            meta_big(size) + payload
        write(t, name, 3, struct.pack(">I", size - 1)[1:] + bytes([reads]) + struct.pack(">H", len(head)) +
              struct.pack(">I", size)[1:] + head + frame(meta_ok, payload, b"att"))
    # More frames than either side takes off one stream.
    write(t, "many-frames", 0, b"\0" * 4 + frame(b"") * 1025)


def paths():
    t = "paths"
    for pick, texts in {
        0: ["local:///tmp/a/b", "vos://b.vos.example:80/a/../b?x=1", "s3://user:pw@b/k%20x"],
        1: ["vos://b.vos-region.example/d/k", "s3://ak:sk:tok@b.s3.localhost:9000/a/b/", "vos://b/",
            "vos:// a : b @b.x/k", "vos://b.x:99999/k", "vos://ak:secret:tok:more@b.x/k"],
        2: ["vos://b.region.dfs.example/a/b", "vos://user:pw:tok@b.dfs.example/./a//b/", "vos://a:b:c:d@b.x/y",
            "/a/../../b/./c:d", "vos://.x/p"],
        3: ["wyke://cat-1/volume/vol-2/d/f", "wyke://c/volume/v", "wyke://c/volume/v/*/x"],
        4: ["hdfs://ns1/a/b", "vos://user:secret@b/k", "local:///x", "vos://host/path:x@y", "qvfs://ns/a/b/",
            "QVFS://ns/a", "s3a://u:p@ns"],
        5: ["http://u:p@b.vos.example:8080/k?a=b", "https://[::1]:443/p", "127.0.0.1:9000", "tarvo://:80/x",
            "vos://b:/x", "vos://h:8a/p", "  vos://b?k=v", "vos://a@b@c/x#f", "s3://my.bucket.name/key", "vos://b x"],
        6: ["my-bucket", "a%2Fb%20c+d", "x-vos-meta-k", "..", "a%2", "Content-Length", "n\xe9\x01"],
    }.items():
        for n, text in enumerate(texts):
            write(t, "%d-%d" % (pick, n), pick, text)


def catalog_json():
    # Byte 0: the reply (0 InitVolume, 1 GetVolumeFileInfo, 2 ListVolumeFiles, 3 ListVolumeFilesBatch),
    # plus 4 when the exchange failed.
    t = "catalog_json"
    env = '"Code":"200","Message":"","Success":true,"RequestId":"fake-catalog-1"'
    volume = ('{"VolumeId":"v1","CreateTime":1700000000000,"UpdateTime":1700000000000,"TenantId":42,'
              '"CatalogId":"cat","VolumeName":"vol","VolumeType":"EXTERNAL","Description":null,'
              '"StorageLocation":"vos://bucket/home","KzmRule":null,"RefreshRule":"{}","LatestRefreshTime":null,'
              '"ObjectTableFullName":"","ObjectTableIdentifier":"","ObjectTableLocation":null,"Owner":"owner",'
              '"CreateBy":null,"UpdateBy":null}')

    def entry(path, kind="FILE", length=11, md5=True):
        return ('{"Path":"%s","Name":"%s","Type":"%s","Owner":"alice","Group":"staff","Permission":"rw-r--r--",%s'
                '"ModificationTime":1700000000123,"AccessTime":1700000000000,"Length":%d}'
                % (path, path.rsplit("/", 1)[-1], kind, '"Md5Hash":"abc",' if md5 else "", length))

    entries = ",".join([entry("/dir/a b.txt"), entry("/dir/sub", "DIRECTORY", 0, False),
                        entry("wyke://cat/volume/v1/dir/\\u00e9t\\u00e9", "FILE", 3)])
    error = '{"Code":"File Not Found","Message":"no such path","RequestId":"fake-catalog-2"}'
    odd = ('"Extra":{"a":[1.5,{"b":"}]{["},[],-2e-3,18446744073709551615],"c":"\\"}"},"Odd":[{"x":null},true,false],'
           '"Score":0.25,"Big":1E+400')
    replies = {
        0: ["{%s,\"Volume\":%s}" % (env, volume), '{"Volume":{"StorageLocation":"vos:\\/\\/b\\/p"},"Volume":null}'],
        1: ["{%s,\"FileStatus\":%s}" % (env, entry("/dir/a b.txt")),
            '{"Code":"200","FileStatus":{"Path":"a\\"b","Name":"c\\\\","Weight":1e3,"Length":-1}}'],
        2: ["{%s,\"FileStatuses\":[%s]}" % (env, entries), '{"FileStatuses":[],"RemainingEntries":"x"}'],
        3: ["{%s,\"FileStatuses\":[%s],\"RemainingEntries\":25,\"NextContinuationToken\":\"after:sub\"}" % (env, entries),
            '{"RemainingEntries":7,"FileStatuses":[{"Path":"/1"},null],"NextContinuationToken":"t\\u0041"}'],
    }
    for pick, bodies in replies.items():
        for n, body in enumerate(bodies):
            write(t, "reply-%d-%d" % (pick, n), pick, body)
        write(t, "unknown-%d" % pick, pick, bodies[0][:-1] + "," + odd + "}")
        write(t, "error-%d" % pick, pick + 4, error)
        write(t, "html-%d" % pick, pick + 4, "<html><body>502 Bad Gateway</body></html>")
        write(t, "html-200-%d" % pick, pick, "<html><body>maintenance</body></html>")
        write(t, "cut-%d" % pick, pick, bodies[0][: len(bodies[0]) // 2])
        write(t, "code-%d" % pick, pick, '{"Code":"0x1F4","Message":"caf\\u00e9 \\ud83d\\ude00\\n\\/"} trailing {')


def flatc_bin(schema, root, obj, force_defaults=False):
    """The FlatBuffers buffer of `obj` (a dict; bytes values become strings of those bytes) with
    `root` of `schema` as its root table, written by flatc."""
    import re
    import tempfile

    def js(v):
        if isinstance(v, bytes):
            return '"' + "".join("\\x%02x" % b for b in v) + '"'
        if isinstance(v, str):
            return '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"'
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, (int, float)):
            return repr(v)
        if isinstance(v, list):
            return "[" + ",".join(js(x) for x in v) + "]"
        return "{" + ",".join('"%s":%s' % (k, js(x)) for k, x in v.items()) + "}"

    ns = re.search(r"namespace\s+([\w.]+);", open(schema).read()).group(1)
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.json")
        with open(src, "w") as f:
            f.write(js(obj))
        args = ["flatc", "-b", "--no-warnings", "--allow-non-utf8", "--root-type", ns + "." + root, "-o", d]
        if force_defaults:
            args.append("--force-defaults")
        subprocess.run(args + [schema, src], check=True)
        return open(os.path.join(d, "in.bin"), "rb").read()


def zstd_frame(data, with_size=True):
    args = ["zstd", "-q", "-c"] + ([] if with_size else ["--no-content-size"])
    if with_size:
        return subprocess.run(args, input=data, capture_output=True, check=True).stdout
    # The content size is left out only when zstd does not know it: a stream read from a pipe.
    return subprocess.run("cat | zstd -q -c --no-content-size", shell=True, input=data, capture_output=True,
                          check=True).stdout


def cache_reply():
    # Byte 0: 0-3 the reply rules of the client, namespace, storage and transfer services (then
    # [method index][status][limit][framing] and the attachment), 4 a transmit frame, 5 and up the
    # wrappers in the order of cache_reply_tables.txt.
    import re
    t = "cache_reply"
    common = os.path.join(ROOT, "cache", "common")
    records = os.path.join(common, "fbs", "qvfsx_records.fbs")
    header_fbs = os.path.join(common, "fbs", "qvfsx_request_header.fbs")
    transmit_fbs = os.path.join(common, "fbs", "qvfsx_transmit.fbs")
    connect = os.path.join(ROOT, "cache", "client", "fbs", "qvfsx_connect.fbs")
    order = [l.split("#", 1)[0].strip() for l in open(os.path.join(HERE, "cache_reply_tables.txt"))]
    order = [n for n in order if n]

    header = flatc_bin(header_fbs, "QvfsxRequestHeader", {"username": "hadoop"})
    full_header = flatc_bin(header_fbs, "QvfsxRequestHeader", {
        "username": "alice", "ip": "10.0.0.7", "credentials": b"\x01\x02", "nsConnectorPtr": 140000000000,
        "endpoint": "vos-cn.example", "useSLD": True, "enableHttps": True, "retryCount": 3, "timeout": 30000,
        "connectionTimeout": 5000, "userRequestHeaders": [{"key": "k", "value": "v"}, {"key": "", "value": ""}],
        "version": 2})
    cache_sets = flatc_bin(records, "QvfsxCacheSetList", {"statuses": [
        {"name": "hot", "path": "/data", "realPath": "/data", "cacheStrategy": "DHT", "readPolicy": "P2P",
         "writePolicy": "WRITE_THROUGH", "readCacheReplica": 2, "preadThreshold": 0.5},
        {"name": "cold", "path": "/cold", "disabled": True, "evictPolicy": "TTL", "evictTtlSecond": 60}]})
    mounts = flatc_bin(connect, "QvfsxMountPointletList", {"version": 12, "messages": [
        {"mountPoint": "/data", "underPath": "s3://bucket/data", "mountType": 1},
        {"mountPoint": "/logs", "underPath": "vos://logs", "accessKey": "AK", "accessSecret": "SK",
         "authMethod": "static"}]})
    node = flatc_bin(connect, "QvfsxNodeletInfo", {"storageId": "storage-1", "transferAddress": "127.0.0.1:7002",
                                                   "clusterId": "c1", "version": "1.0", "nodeStatus": "ACTIVE"})
    inode = flatc_bin(records, "QvfsxInodeStatus", {
        "fileType": "Directory", "symLink": "", "fileId": "16386", "parentId": "16385", "fileName": "a b",
        "fileSize": 42, "blockSize": 134217728, "permission": 493, "owner": "alice", "ownerGroup": "staff",
        "mtime": 1700000000000, "etag": "e", "directChildrenLoaded": True, "atime": 1, "fileState": "FINALIZED",
        "cacheStatus": "WARM", "storageState": "LOCAL", "writePolicy": "CACHE_ONLY"})
    strings = flatc_bin(records, "QvfsxStringList", {"strings": ["10.0.0.1:7001", "", "10.0.0.2:7001"]})
    token = flatc_bin(records, "QvfsxCloudCredentialToken", {"accessKeyId": "AK", "accessKeySecret": "SK",
                                                             "accessKeyToken": "TOKEN"})
    provider = flatc_bin(records, "QvfsxCloudCredentialProvider", {"endpoint": "provider://x", "format": 1})
    tables = {
        "QvfsxNodeletInfo": (connect, [{"storageId": "storage-1", "transferAddress": "127.0.0.1:7002",
                                        "unnamed2": 7, "unnamed5": -1, "gitRev": "abc", "unnamed13": 9}]),
        "QvfsxMountPointlet": (connect, [{"mountPoint": "/data", "underPath": "s3://bucket/data", "mountType": 1}]),
        "QvfsxMountPointletList": (connect, [{"version": 12, "messages": [
            {"mountPoint": "/data", "underPath": "s3://bucket/data", "mountType": 1},
            {"mountPoint": "/logs", "underPath": "vos://logs", "accessKey": "AK", "accessSecret": "SK"}]}]),
        "QvfsxCltConnectReply": (connect, [
            {"storageNodes": ["10.0.0.1:7001", "10.0.0.2:7001"], "stagingServiceAddresses": ["10.0.0.9:7100"]},
            {"configuration": b"\x00cfg", "storageNodes": [], "mountPoints": mounts, "cacheSetList": cache_sets}]),
        "QvfsxCltHeartbeatReply": (connect, [{"storageNodes": ["10.0.0.1:7001"], "mountPoints": mounts,
                                              "cacheSetList": cache_sets}]),
        "QvfsxStsConnectReply": (connect, [{"node": node, "clientId": 1, "startTime": 1700000000000,
                                            "storageNodes": ["10.0.0.1:7001", "10.0.0.2:7001"],
                                            "mountPoints": mounts, "cacheSetList": cache_sets}]),
        "QvfsxStsHeartbeatReply": (connect, [{"startTime": 1700000000000, "storageNodes": ["10.0.0.1:7001"],
                                              "updateTime": 1760000000123, "cacheSetList": cache_sets}]),
        "QvfsxInodeStatus": (records, [{"fileName": "f", "fileSize": 42, "owner": "o"}]),
        "QvfsxTinyInodeStatus": (records, [{"fileType": "Symlink", "isEmpty": True, "fileName": "l",
                                            "permission": 511, "owner": "o", "ownerGroup": "g"}]),
        "QvfsxFileletStatus": (records, [{"inode": inode, "filePath": "/data/a b", "locations": b"\x00\x01",
                                          "versionId": "v1"}]),
        "QvfsxFileletStatusList": (records, [{"files": [{"inode": inode, "filePath": "/data/a"},
                                                        {"filePath": "/data/b", "inode": b"\x04\x00"}]}]),
        "QvfsxFileletSummary": (records, [{"path": "/data", "fileLength": 10, "fileCount": 2,
                                           "directoryCount": 1}]),
        "QvfsxCacheSet": (records, [{"name": "hot", "path": "/data", "metaPolicy": "TTL", "metaPolicyTTL": 30,
                                     "preadPolicy": "AS_READ", "preadThreshold": 0.25}]),
        "QvfsxCacheSetList": (records, [{"statuses": [{"name": "hot", "path": "/data"}, {"name": "cold"}]}]),
        "QvfsxClientletInfo": (records, [{"clientId": 2147483647, "storageId": "storage-1", "options": "{}"}]),
        "QvfsxReadBlockletLock": (records, [{"containerId": 7, "containerPath": "/disk1/c7", "partitionId": 3,
                                             "offset": 4096, "size": 1048576, "id": 18446744073709551615,
                                             "timestamp": 1700000000000}]),
        "QvfsxReadBlockletLockList": (records, [{"locks": [{"containerId": 7, "offset": 0, "size": 10},
                                                           {"containerId": 8, "id": 2}]}]),
        "QvfsxSimpleBlockletInfo": (records, [{"blockletId": "blk-1", "blockletSize": 8388608,
                                               "hosts": "10.0.0.1:7001;10.0.0.2:7001", "storageIds": "s1;s2"}]),
        "QvfsxSimpleBlockletInfoList": (records, [{"blocklets": [{"blockletId": "blk-1", "blockletSize": 1},
                                                                 {"blockletId": "blk-2", "hosts": ""}]}]),
        "QvfsxAtomicRenameInfo": (records, [{"atomicRename": True}]),
        "QvfsxStringList": (records, [{"strings": ["a", "", "c"]}]),
        "QvfsxBlockletGroup": (records, [{"locations": strings}]),
        "QvfsxBlockletGroupList": (records, [{"blocks": [{"locations": strings}, {"locations": b"junk"}, {}]}]),
        "QvfsxCloudCredentialToken": (records, [{"accessKeyId": "AK", "accessKeySecret": "SK",
                                                 "accessKeyToken": "TOKEN"}]),
        "QvfsxCloudCredentialProvider": (records, [{"endpoint": "provider://x", "format": 1}]),
        "QvfsxCloudCredential": (records, [{"isToken": True, "token": token, "provider": provider}]),
        "QvfsxUserRequestHeader": (header_fbs, [{"key": "k", "value": "v"}]),
        "QvfsxRequestHeader": (header_fbs, [{"username": "hadoop"}]),
        "QvfsxStsTransmitBlockletRequest": (transmit_fbs, [{"requestHeader": header, "callId": 99,
                                                            "fullPath": "/data/a", "blockletId": "blk-7",
                                                            "offset": 4096, "length": 11,
                                                            "localReplicaPolicy": 2, "endOfBlocklet": True}]),
    }
    for name, (schema, objs) in tables.items():
        pick = 5 + order.index(name)
        for n, obj in enumerate(objs):
            write(t, "%s-%d" % (name, n), pick, flatc_bin(schema, name, obj))
        write(t, "%s-defaults" % name, pick, flatc_bin(schema, name, objs[0], force_defaults=True))
    write(t, "QvfsxRequestHeader-full", 5 + order.index("QvfsxRequestHeader"), full_header)

    def methods(proto):
        text = open(os.path.join(common, "proto", proto)).read()
        body = re.search(r"enum\s+\w+Method\s*\{([^}]*)\}", text).group(1)
        return [int(v) for v in re.findall(r"=\s*(\d+)\s*;", body)]

    services = [("client", "vozedevo_rpc_client.proto"), ("namespace", "vozedevo_rpc_namespace.proto"),
                ("storage", "vozedevo_rpc_storage.proto"), ("transfer", "vozedevo_transfer_file.proto")]
    reply = flatc_bin(connect, "QvfsxCltConnectReply", {"storageNodes": ["10.0.0.1:7001"], "mountPoints": mounts,
                                                        "cacheSetList": cache_sets})
    marker = b"orvelrpc_zstd"
    for pick, (name, proto) in enumerate(services):
        ids = methods(proto)
        first = ids.index(min(ids, key=lambda i: abs(i - 1003)))

        def outcome(label, method_index, attachment, status=0, limit=200, framing=0):
            write(t, "outcome-%s-%s" % (name, label), pick, bytes([method_index, status, limit, framing]) + attachment)

        outcome("plain", first, reply)
        outcome("packed", first, reply, framing=1)
        outcome("packed-unsized", first, reply, framing=2)
        outcome("marked", first, zstd_frame(reply) + marker, framing=3)
        outcome("marked-unsized", first, zstd_frame(reply, False) + marker, framing=3)
        outcome("marker-only", first, marker)
        outcome("marker-inside", first, reply[:8] + marker + reply[8:])
        outcome("corrupt-frame", first, b"\x28\xb5\x2f\xfd" + b"garbage" + marker)
        outcome("too-large", first, zstd_frame(b"\0" * 5000) + marker, limit=12, framing=3)
        outcome("empty", first, b"")
        outcome("failed", first, b"ignored", status=201)
        outcome("failed-no-message", first, b"", status=230)
        if name == "transfer":
            for method in (5, 7, 8):
                outcome("data-%d" % method, ids.index(method), b"raw data" + marker)
    data = b"hello world"
    footer = flatc_bin(transmit_fbs, "QvfsxStsTransmitBlockletRequest", {
        "requestHeader": header, "callId": 99, "fullPath": "/data/a", "blockletId": "blk-7", "offset": 4096,
        "length": len(data), "localReplicaPolicy": 2, "endOfBlocklet": True})
    write(t, "frame", 4, data + footer + b"%06d" % len(footer))
    write(t, "frame-empty-data", 4, footer + b"%06d" % len(footer))
    write(t, "frame-short", 4, b"000001")
    write(t, "frame-bad-length", 4, data + footer + b"%06d" % (len(footer) + len(data) + 1))


def auth_reply():
    # Byte 0: bit 0 the request (0 check permission, 1 security token), bits 1-2 the framing (0 the
    # input as sent, 1 packed with its size and the marker, 2 packed without the size, 3 no
    # attachment); then the reply.
    t = "auth_reply"
    fbs = os.path.join(ROOT, "auth", "common", "fbs")
    perm = os.path.join(fbs, "qvox_check_perm.fbs")
    token = os.path.join(fbs, "qvox_auth_token.fbs")
    marker = b"orvelrpc_zstd"
    verdicts = {
        "allowed": flatc_bin(perm, "QvoxCheckPermReply", {"actionPath": "vos://bucket/a", "actionType": 1,
                                                          "authResult": True}, force_defaults=True),
        "denied": flatc_bin(perm, "QvoxCheckPermReply", {"actionPath": "vos://bucket/a", "actionType": 1,
                                                         "authResult": False, "authMessage": "no rule"},
                            force_defaults=True),
        "denied-bare": flatc_bin(perm, "QvoxCheckPermReply", {}),
    }
    tokens = {
        "token": flatc_bin(token, "QvoxGetAuthTokenReply", {"accessKeyId": "AK-fuzzer-1",
                                                            "accessKeySecret": "SK-fuzzer-1",
                                                            "securityToken": "TOKEN-fuzzer-1"}),
        "token-no-security-token": flatc_bin(token, "QvoxGetAuthTokenReply", {"accessKeyId": "AK",
                                                                              "accessKeySecret": "SK"}),
        "token-empty-key": flatc_bin(token, "QvoxGetAuthTokenReply", {"accessKeyId": "", "accessKeySecret": "SK",
                                                                      "securityToken": "T"}),
    }
    for kind, replies in ((0, verdicts), (1, tokens)):
        for name, reply in replies.items():
            for framing in range(3):
                write(t, "%s-%d" % (name, framing), kind | framing << 1, reply)
            write(t, "%s-marked" % name, kind, zstd_frame(reply) + marker)
            write(t, "%s-marked-unsized" % name, kind, zstd_frame(reply, False) + marker)
        write(t, "none-%d" % kind, kind | 3 << 1, b"")
        write(t, "marker-only-%d" % kind, kind, marker)
        write(t, "corrupt-frame-%d" % kind, kind, b"\x28\xb5\x2f\xfd" + b"garbage" + marker)
        write(t, "not-a-table-%d" % kind, kind, b"<html>no</html>")


def namespace_blocks():
    # Byte 0: bits 0-1 the number of replies - 1, bits 2-3 their kind (0 getBlockLocations,
    # 1 addBlock, 2 append, 3 deltaAddBlock); each reply: the stream's ask, offset and length
    # (int64 little-endian), its body's length (uint16 little-endian, the last reply's body runs to
    # the end), its body.
    import struct
    t = "namespace_blocks"
    r = lambda body: '<?xml version="1.0"?><response>' + body + "</response>"

    def extended(i, length, location="loc%d"):
        where = "<backendLocation>%s</backendLocation>" % (location % i if "%d" in location else location)
        return ("<extendedBlock><poolId>BP-1</poolId><blockId>%d</blockId><generationStamp>1001"
                "</generationStamp><numBytes>%d</numBytes><backendType>1</backendType>%s</extendedBlock>"
                % (i, length, where if location else ""))

    def blk(i, offset, length, location="loc%d"):
        return "<block>%s<offset>%d</offset><corrupt>false</corrupt></block>" % (extended(i, length, location), offset)

    def last(i, offset, length):
        return blk(i, offset, length).replace("<block>", "<lastBlock>").replace("</block>", "</lastBlock>")

    def delta(gen, *blocks):
        items = "".join("<block><fileOffset>%d</fileOffset><numBytes>%d</numBytes><backendType>1</backendType>"
                        "<dataType>%d</dataType><backendLocation>%s</backendLocation>%s</block>"
                        % (o, n, dt, loc, extra) for o, n, dt, loc, extra in blocks)
        return ("<deltaBlock><generationStamp>%d</generationStamp><deltaOpType>0</deltaOpType><blocks>%s</blocks>"
                "</deltaBlock>" % (gen, items))

    def reply(length, blocks, lastblock="", deltas="", complete="true", building="false"):
        return r("<fileLength>%d</fileLength><underConstruction>%s</underConstruction><isLastBlockComplete>%s"
                 "</isLastBlockComplete>%s<blocks>%s</blocks>%s"
                 % (length, building, complete, lastblock, "".join(blocks),
                    "<deltaBlocks>%s</deltaBlocks>" % deltas if deltas else ""))

    def seed(name, *replies, kind=0):
        out = b""
        for i, (offset, length, body) in enumerate(replies):
            body = body.encode()
            out += struct.pack("<qqH", offset, length, len(body) if i + 1 < len(replies) else 0) + body
        write(t, name, len(replies) - 1 | kind << 2, out)

    migrate = "<migrateImportBlock><inodeId>77</inodeId></migrateImportBlock>"
    imported = "<objImportBlock><md5>0cc175b9c0f1b6a831c399e269772661</md5></objImportBlock>"
    two = reply(300, [blk(1, 0, 200), blk(2, 200, 100)], last(2, 200, 100))
    seed("two-blocks", (0, 300, two))
    seed("window-inside", (150, 100, two))
    seed("deltas", (0, 300, reply(300, [blk(1, 0, 200), blk(2, 200, 100)], last(2, 200, 100),
                                   delta(4, (100, 100, 0, "dl", ""), (250, 20, 1, "", "")) +
                                   delta(5, (120, 10, 0, "d5", imported)))))
    seed("migrate", (10485760, 10485760, reply(20971520, [], "", delta(2, (0, 20971520, 0, "m", migrate)))))
    # A migrate-import block of one byte under a file of 20 MiB: the stream's window is cut to the
    # file, however far the ask reaches.
    seed("migrate-small", (0, 1 << 62, reply(20971520, [], "", delta(2, (5, 1, 0, "m", migrate)))))
    seed("migrate-over-blocks", (4194304, 16777216,
                                 reply(25165824, [blk(1, 0, 16777216), blk(2, 16777216, 8388608)], "",
                                       delta(3, (8388608, 4096, 0, "m", migrate)) +
                                       delta(4, (9000000, 100, 0, "d4", imported)))))
    seed("migrate-merged", (0, 8388608, reply(16777216, [blk(1, 0, 16777216)])),
         (8388608, 16777216, reply(16777216, [], "", delta(2, (0, 16777216, 0, "m", migrate)))))
    seed("hole", (0, 1000, reply(1000, [blk(1, 0, 100), blk(2, 600, 100)])))
    seed("being-written", (0, 500, reply(300, [blk(1, 0, 200)], last(2, 200, 0), complete="false", building="true")))
    seed("being-written-bytes", (100, 500, reply(200, [blk(1, 0, 200)], last(2, 200, 50), complete="false",
                                                 building="true")))
    seed("overlap", (0, 300, reply(300, [blk(1, 0, 200), blk(2, 100, 200)])))
    seed("locations", (0, 300, reply(300, [blk(1, 0, 100, "../up"), blk(2, 100, 100, "/abs"),
                                           blk(3, 200, 100, "a//b")])))
    seed("huge", (9223372036854775000, 9223372036854775807,
                  reply(9223372036854775807, [blk(1, 9223372036854775000, 9223372036854775807)])))
    seed("negative", (-5, -1, reply(-1, [blk(1, -100, 50)])))
    seed("merged", (0, 200, reply(600, [blk(1, 0, 200)])), (200, 200, reply(600, [blk(2, 200, 200)])),
         (400, 200, reply(600, [blk(3, 400, 200)], last(3, 400, 200))), (0, 600, two))
    seed("merged-out-of-order", (300, 100, reply(600, [blk(2, 300, 100), blk(1, 0, 300)])),
         (0, 600, reply(600, [blk(1, 0, 300)], "", delta(1, (0, 600, 1, "", "")))))
    # The write replies, as the fake namespace service sends them (no location: the default one).
    token = ("<blockToken><identifier>id-7</identifier><password>pw</password><kind>HDFS_BLOCK_TOKEN</kind>"
             "<service>fake</service></blockToken>")
    seed("add-block", (0, 1 << 30, r(extended(7, 0, "") + "<offset>268435456</offset>" + token)), kind=1)
    seed("add-block-located", (268435000, 1000, r(extended(8, 512, "data/dir") + "<offset>268435456</offset>")),
         (0, 100, r(extended(9, 10, "loc%d") + "<offset>0</offset>" + token)), kind=1)
    status = ("<status><fileId>16386</fileId><length>300</length><path>a</path><permission>420</permission>"
              "<owner>alice</owner><ownerGroup>staff</ownerGroup><mtime>1</mtime><atime>2</atime><isDir>false</isDir>"
              "<blockSize>134217728</blockSize><replication>1</replication></status>")
    seed("append", (200, 1000, r(last(2, 200, 100) + status)), kind=2)
    seed("append-first-block", (0, 100, r(status)), (0, 100, r(last(1, 0, 0).replace("loc1", "") + status)), kind=2)
    seed("delta-add-block", (0, 0, r("")), (0, 0, r("<errCode>0</errCode>")),
         (0, 0, r("<errCode>30001</errCode><errMsg>no%20lease</errMsg>")), (0, 0, "not a reply"), kind=3)


def cache_setfile():
    t = "cache_setfile"
    example = ('<?xml version="1.0"?>\n<!-- two sets -->\n<cachesets>\n'
               "  <preadPolicy>THRESHOLD_DYNAMIC</preadPolicy>\n  <preadThreshold>0.25</preadThreshold>\n"
               "  <cacheset>\n    <name>warm-logs</name>\n    <path>s3://bucket/logs</path>\n"
               "    <cacheStrategy>DISTRIBUTED</cacheStrategy>\n"
               "    <metaPolicy><type>TTL</type><interval>300</interval></metaPolicy>\n"
               "    <writePolicy>WRITE_THROUGH</writePolicy>\n    <readCacheReplica>2</readCacheReplica>\n"
               "  </cacheset>\n  <cacheset>\n    <name>tables</name>\n    <path>s3://bucket/tables</path>\n"
               "    <cacheStrategy>DHT</cacheStrategy>\n"
               "    <evictPolicy><type>TTL</type><interval>3600</interval></evictPolicy>\n"
               "    <readPolicy>P2P</readPolicy><writeCacheReplica>-3</writeCacheReplica>\n"
               "  </cacheset>\n</cachesets>\n")
    write(t, "example", 0, example)
    write(t, "body", 1, "<cacheset><name>a&amp;b</name><path>tarvo://ns/data/x</path></cacheset>"
                        "<other><metaPolicy><type>ONCE</type></metaPolicy></other>")
    policies = (("ALL_DYNAMIC", "DHT", "ALWAYS", "LRU", "CACHE_ASIDE", "WRITE_AROUND"),
                ("AS_READ", "DISTRIBUTED", "NEVER", "TTL", "NONE", "WRITE_ASYNC"),
                ("NONE", "DHT", "ONCE", "LRU", "HIT_ONLY", "CACHE_ONLY"))
    for n, (pread, strategy, meta, evict, read, write_) in enumerate(policies):
        write(t, "names-%d" % n, 1, "<preadPolicy>%s</preadPolicy><cacheset><name>n&apos;%d&#x41;&quot;</name>"
                                    "<path>tarvo://ns/data/x</path><cacheStrategy>%s</cacheStrategy><metaPolicy><type>%s"
                                    "</type></metaPolicy><evictPolicy><type>%s</type><interval>7</interval></evictPolicy>"
                                    "<readPolicy>%s</readPolicy><writePolicy>%s</writePolicy></cacheset>"
                                    % (pread, n, strategy, meta, evict, read, write_))
    write(t, "reserved", 1, "<cacheset/><cacheset><name>default</name></cacheset>")
    write(t, "refused-path", 1, "<cacheset><path>bad://x</path></cacheset>")
    write(t, "unknown-name", 1, "<cacheset><readPolicy> P2P</readPolicy></cacheset>")
    write(t, "no-root", 0, "<CacheSets><cacheset/></CacheSets>")
    write(t, "deep", 1, "<cacheset>" + "<a>" * 300)


def cache_status():
    t = "cache_status"
    records = os.path.join(ROOT, "cache", "common", "fbs", "qvfsx_records.fbs")
    link = flatc_bin(records, "QvfsxInodeStatus", {
        "fileType": "Symlink", "symLink": "/t", "fileId": "7", "parentId": "3", "fileName": "vos://a.ep:9/d/l",
        "fileSize": 5, "blockSize": 1048576, "permission": 420, "owner": "alice", "ownerGroup": "staff",
        "mtime": 1700000000123, "atime": 1700000000456, "etag": "e", "fileState": "FINALIZED",
        "cacheStatus": "WARM_PIN"})
    bare = flatc_bin(records, "QvfsxInodeStatus", {"fileName": "vos://a.ep:9/d"})
    odd = flatc_bin(records, "QvfsxInodeStatus", {"fileType": 7, "fileName": "not a url", "symLink": "x"})
    for pick in range(5):
        write(t, "link-%d" % pick, pick, link)
        write(t, "bare-%d" % pick, pick, bare)
        write(t, "odd-%d" % pick, pick, odd)
    write(t, "cut", 1, link[: len(link) // 2])
    write(t, "empty", 0, b"")


def cache_paths():
    # Byte 0: bits 0-1 the data-directory setting, bits 2-4 the reader; then the container path
    # ("@" the fixture's root), "\0", a volume directory, "\0", the lock's offset and size, the
    # read's offset, its length, a flag byte (bit 0: data verify) and the thumbnail.
    import struct
    t = "cache_paths"

    def seed(name, pick, path, directory="", offset=0, size=0, read_offset=0, length=0, verify=0, thumbnail=b""):
        params = struct.pack("<qqqHB", offset, size, read_offset, length, verify) + thumbnail
        write(t, name, pick, path.encode() + b"\0" + directory.encode() + b"\0" + params)

    paths = {"d1-0": "@/d1/subdir0/subdir0/cntr_0", "d1-33": "@/d1/subdir1/subdir1/cntr_33",
             "d2-0": "@/d2/subdir0/subdir0/cntr_0", "d2real-9": "@/d2real/subdir9/subdir0/cntr_9",
             "dir-link": "@/d1/subdir2/subdir0/cntr_2", "file-link": "@/d1/subdir4/subdir0/cntr_4",
             "abs-link": "@/d1/subdir5/subdir0/cntr_5", "inner-link": "@/d1/subdir6/subdir0/cntr_6",
             "directory": "@/d1/subdir7/subdir0/cntr_7", "fifo": "@/d1/subdir8/subdir0/cntr_8",
             "up-link": "@/d1/subdir10/subdir0/cntr_10", "dotdot": "@/d1/../d1/subdir0/subdir0/cntr_0",
             "prefix": "@/d1x/subdir0/subdir0/cntr_0", "outside": "@/out/subdir0/subdir0/cntr_0",
             "zeros": "@/d1/subdir0/subdir0/cntr_00", "double": "@/d1//subdir0/subdir0/cntr_0",
             "relative": "d1/subdir0/subdir0/cntr_0", "through-link": "@/d1/subdir10/d1/subdir0/subdir0/cntr_0"}
    for name, path in paths.items():
        for setting in range(4):
            seed("manager-%s-%d" % (name, setting), setting, path, offset=4096, length=32, thumbnail=b"x")
        seed("volume-%s" % name, 1 << 2 | 1, path, "@/d1", offset=100, length=64)
        seed("replica-%s" % name, 2 << 2 | 1, path, offset=64, size=4096, read_offset=10, length=100, verify=1,
             thumbnail=b"T:d1")
        seed("random-%s" % name, 3 << 2 | 1, path, offset=64, size=4096, read_offset=10, length=100, verify=1,
             thumbnail=b"T:d1")
        seed("rules-%s" % name, 4 << 2, path, "@/d1")
    seed("replica-past-slot", 2 << 2, paths["d1-0"], offset=0, size=100, read_offset=90, length=20)
    seed("replica-past-file", 2 << 2, paths["d1-0"], offset=5990, size=4096, read_offset=0, length=100)
    seed("replica-huge-offset", 2 << 2, paths["d1-0"], offset=9223372036854775807, size=100, read_offset=1,
         length=1)
    seed("replica-negative", 2 << 2, paths["d1-0"], offset=-64, size=4096, read_offset=0, length=10)
    seed("replica-tag", 2 << 2, paths["d1-0"], offset=0, size=6000, read_offset=0, length=32, verify=1,
         thumbnail=b"T:d1/subdir0/subdir0/cntr_0......")
    seed("random-huge-offset", 3 << 2, paths["d1-0"], offset=9223372036854775807, size=100, read_offset=1, length=1)
    seed("random-negative", 3 << 2, paths["d1-0"], offset=-64, size=4096, read_offset=64, length=10)


def cache_fields():
    # Byte 0: 0 a host list, 1 a blocklet id, 2 an address, 3 a heartbeat reply.
    t = "cache_fields"
    for name, hosts in {"two": "10.0.0.1:7001#1;10.0.0.2:7001#21", "no-partition": "h:1;h:2#",
                        "trailing": "h:1#5x;h:2#12 x; h:3 # 7 ", "signs": "h:1#+3;h:2#-4;h:3#--1",
                        "big": "h:1#2147483647;h:2#2147483648;h:3#-2147483648", "empty": ";; ;#;#9",
                        "hashes": "a#1#2;#;b##3", "tab": "h:1#\t5;h:2#5\t"}.items():
        write(t, "hosts-" + name, 0, hosts)
    for name, id_ in {"plain": "inode-1-7", "no-dash": "inode", "trailing": "f-", "leading": "-3",
                      "many": "a-b-c-12"}.items():
        write(t, "id-" + name, 1, id_)
    for name, a in {"ipv4": "127.0.0.1:7001", "ipv6": "[::1]:65535", "name": "node-1.example_a:1",
                    "zero": "h:0", "big": "h:65536", "long": "h:000080", "empty-host": ":80", "no-port": "h:",
                    "blank": "h :1", "bracket": "[::1:80", "user": "u@h:1"}.items():
        write(t, "address-" + name, 2, a)
    connect = os.path.join(ROOT, "cache", "client", "fbs", "qvfsx_connect.fbs")
    records = os.path.join(ROOT, "cache", "common", "fbs", "qvfsx_records.fbs")
    mounts = flatc_bin(connect, "QvfsxMountPointletList", {"version": 3, "messages": [
        {"mountPoint": "/", "underPath": "vos://b/"}, {"mountPoint": "/data", "underPath": "vos://b/data"},
        {"mountPoint": "/data/logs", "underPath": "s3://l/"}, {"mountPoint": "/data/", "underPath": "x"},
        {"mountPoint": "", "underPath": "y"}, {"underPath": "z"}, {"mountPoint": "/database"}]})
    sets = flatc_bin(records, "QvfsxCacheSetList", {"statuses": [
        {"name": "hot", "path": "/data", "realPath": "vos://b/data"},
        {"name": "logs", "path": "/data/logs", "realPath": "vos://b/data/logs/"},
        {"name": "default", "realPath": ""}, {"name": "hot", "realPath": "vos://b/other"},
        {"path": "/nameless", "realPath": "vos://b/n"}, {"name": "s3", "realPath": "s3://b/data"}]})
    write(t, "heartbeat", 3, flatc_bin(connect, "QvfsxCltHeartbeatReply", {
        "storageNodes": ["10.0.0.1:7001", "10.0.0.2:7001", "", "bad node", "10.0.0.1:7001"],
        "mountPoints": mounts, "cacheSetList": sets}))
    write(t, "heartbeat-empty", 3, flatc_bin(connect, "QvfsxCltHeartbeatReply", {}))


def cache_calls():
    # Byte 0 picks the call (see fuzz_cache_calls.cc); then its parameter bytes and the reply.
    import struct
    t = "cache_calls"
    client = os.path.join(ROOT, "cache", "client", "fbs")
    records = os.path.join(ROOT, "cache", "common", "fbs", "qvfsx_records.fbs")
    calls = os.path.join(client, "qvfsx_blocklet_calls.fbs")
    lock = {"containerId": 7, "containerPath": "/disk1/subdir7/subdir0/cntr_7", "partitionId": 1,
            "offset": 4096, "size": 8388608, "id": 18446744073709551615, "timestamp": 1700000000000}
    lock_bin = flatc_bin(records, "QvfsxReadBlockletLock", lock)
    infos = flatc_bin(records, "QvfsxSimpleBlockletInfoList", {"blocklets": [
        {"blockletId": "inode-1-%d" % i, "blockletSize": 8388608, "hosts": "127.0.0.1:7001#1;127.0.0.2:7001#21"}
        for i in range(3)]})
    ask = flatc_bin(calls, "QvfsxNssGetBlockletReply", {"blocklets": infos})
    write(t, "ask-exact", 0, bytes([0, 3]) + ask)
    write(t, "ask-one-more", 0, bytes([0, 2]) + ask)
    write(t, "ask-backwards", 0, bytes([3, 0]) + ask)
    write(t, "ask-no-list", 0, bytes([0, 0]) + flatc_bin(calls, "QvfsxNssGetBlockletReply", {}))
    write(t, "short-circuit", 1, flatc_bin(calls, "QvfsxStsShortCircuitReadReply", {"blockletReplys": [
        {"blockletId": "inode-1-0", "readLock": lock_bin, "thumbnail": "abc"},
        {"blockletId": "inode-1-1", "readLock": b"junk"}, {}]}))
    write(t, "short-circuit-empty", 1, flatc_bin(calls, "QvfsxStsShortCircuitReadReply", {"blockletReplys": []}))
    write(t, "renew", 2, flatc_bin(calls, "QvfsxStsRenewReadLockReply", {"readLock": lock_bin}))
    write(t, "renew-bad-lock", 2, flatc_bin(calls, "QvfsxStsRenewReadLockReply", {"readLock": b"\x04\x00"}))
    write(t, "tracking", 3, flatc_bin(os.path.join(client, "qvfsx_p2p.fbs"), "QvfsxStsP2PTrackingReply", {"dists": [
        {"offset": 0, "locations": ["127.0.0.1:9001", "", "127.0.0.1:9002"]}, {"offset": 8388608},
        {"offset": -1, "locations": ["x"]}, {"offset": 0, "locations": ["127.0.0.1:9003"]}]}))
    commands = os.path.join(client, "qvfsx_cache_commands.fbs")
    statuses = flatc_bin(records, "QvfsxFileletStatusList", {"files": [{"filePath": "/data/a"}]})
    write(t, "atomic", 4, flatc_bin(commands, "QvfsxNssAtomicCacheReply", {
        "taskId": "task-1", "metaSynced": True, "updatedFiles": statuses, "nextMarker4Updated": 1,
        "nextMarker4Unchanged": -1}))
    write(t, "list", 5, flatc_bin(commands, "QvfsxNssFileletListReply", {"statuses": statuses, "auxValue": 1}))
    fs = os.path.join(client, "qvfsx_fs.fbs")
    status = flatc_bin(records, "QvfsxFileletStatus", {"filePath": "/data/a"})
    write(t, "ring-status", 6, flatc_bin(fs, "QvfsxNssFileletStatusReply", {"status": status}))
    write(t, "inode-id", 7, flatc_bin(fs, "QvfsxNssCacheGetInodeIdReply", {"inodeId": "16386"}))
    summary = flatc_bin(records, "QvfsxFileletSummary", {"path": "/data", "fileLength": 10, "fileCount": 2,
                                                         "directoryCount": 1})
    write(t, "summary", 8, flatc_bin(fs, "QvfsxNssFileletSummaryReply", {"summary": summary}))
    write(t, "summary-bad", 8, flatc_bin(fs, "QvfsxNssFileletSummaryReply", {"summary": b"junk"}))
    write(t, "proxy-nodes", 9, flatc_bin(os.path.join(client, "qvfsx_transfer_calls.fbs"), "QvfsxNssProxyNodesReply",
                                         {"nodeAddresses": "127.0.0.1:7001;127.0.0.2:7001"}))
    for pick in range(10):
        write(t, "not-a-table-%d" % pick, pick, b"\x00\x00<html>no</html>")
        write(t, "empty-%d" % pick, pick, b"")


def cache_transfers():
    # Byte 0 picks the reader (see fuzz_cache_transfers.cc); then its parameter bytes and the reply.
    import struct
    t = "cache_transfers"
    client = os.path.join(ROOT, "cache", "client", "fbs")
    records = os.path.join(ROOT, "cache", "common", "fbs", "qvfsx_records.fbs")
    calls = os.path.join(client, "qvfsx_blocklet_calls.fbs")
    commands = os.path.join(client, "qvfsx_cache_commands.fbs")
    lock_bin = flatc_bin(records, "QvfsxReadBlockletLock", {"containerId": 7, "containerPath": "/disk1/subdir7/subdir0/cntr_7",
                                                           "partitionId": 1, "offset": 4096, "size": 8388608,
                                                           "id": 18446744073709551615, "timestamp": 1700000000000})
    data = bytes((i * 7 + i // 251) & 0xff for i in range(4096))
    for pick, name in ((0, "download"), (1, "random"), (2, "slicelet")):
        write(t, name + "-exact", pick, struct.pack("<HH", 4096, 0) + data)
        write(t, name + "-short", pick, struct.pack("<HH", 4096, 0) + data[:4095])
        write(t, name + "-long", pick, struct.pack("<HH", 100, 7) + data)
        write(t, name + "-none", pick, struct.pack("<HH", 0, 0))
    dht = lambda size, chunk, backend=False: flatc_bin(commands, "QvfsxStsDHTReply", {
        "fileSize": size, "dhtData": chunk, "backend": backend})
    write(t, "slicelet-table", 3, struct.pack("<HH", 4096, 0) + dht(4096, data))
    write(t, "slicelet-table-end", 3, struct.pack("<HH", 4096, 100) + dht(200, data[100:200], True))
    write(t, "slicelet-table-short", 3, struct.pack("<HH", 4096, 0) + dht(8192, data[:10]))
    write(t, "slicelet-table-negative", 3, struct.pack("<HH", 16, 0) + dht(-1, data[:16]))
    # More data than asked: one byte within the table's allowance, and far more.
    write(t, "slicelet-table-one-more", 3, struct.pack("<HH", 4095, 0) + dht(4096, data))
    write(t, "slicelet-table-long", 3, struct.pack("<HH", 100, 0) + dht(4096, data))
    # Atomic cache pages: next updated and unchanged markers (int8), flags (bit 0 synced, bit 1 error).
    page = lambda updated, unchanged, flags=1: struct.pack("<bbB", updated, unchanged, flags)
    write(t, "atomic-one-page", 4, page(-1, -1))
    write(t, "atomic-pages", 4, page(5, 3) + page(9, -1) + page(-1, -1))
    write(t, "atomic-unsynced", 4, page(0, 0, 0) + page(0, 0, 0) + page(-1, -1))
    write(t, "atomic-stuck", 4, page(4, 4) + page(4, 4))
    write(t, "atomic-failing", 4, page(4, 4) + page(0, 0, 2))
    write(t, "atomic-never-synced", 4, page(1, 1, 0))
    # The fetcher: blocklet count, the ask-blocklets reply's length (uint16), the ask reply, the
    # short-circuit reply; the client's own transfer address is 127.0.0.1:7001.
    def fetch(name, count, hosts, entries, sizes=None):
        blocklets = [{"blockletId": "inode-1-%d" % i, "blockletSize": (sizes or {}).get(i, 8388608), "hosts": h}
                     for i, h in enumerate(hosts)]
        reply = flatc_bin(calls, "QvfsxNssGetBlockletReply", {"blocklets": flatc_bin(
            records, "QvfsxSimpleBlockletInfoList", {"blocklets": blocklets})})
        sc = flatc_bin(calls, "QvfsxStsShortCircuitReadReply", {"blockletReplys": entries})
        write(t, "fetch-" + name, 5, struct.pack("<BH", count - 1, len(reply)) + reply + sc)
    local = "127.0.0.1:7001#1"
    fetch("local", 2, [local + ";10.0.0.2:7001#21", "10.0.0.2:7001#21;" + local],
          [{"blockletId": "inode-1-0", "readLock": lock_bin, "thumbnail": "th"},
           {"blockletId": "inode-1-1", "readLock": lock_bin}])
    fetch("partitions", 3, ["127.0.0.1:7001#5x;127.0.0.1:7001#3", "127.0.0.1:7001#12", "127.0.0.1:7001# 2 "],
          [{"blockletId": "inode-1-%d" % i, "readLock": lock_bin} for i in range(3)])
    fetch("ids", 2, [local, local], [{"blockletId": "inode-1-00", "readLock": lock_bin},
                                     {"blockletId": "inode-1-1x", "readLock": lock_bin},
                                     {"blockletId": "inode-1-7", "readLock": lock_bin},
                                     {"blockletId": "inode-1-1", "readLock": b"junk"},
                                     {"blockletId": "inode-1-1", "readLock": lock_bin, "thumbnail": "second"}])
    other_lock = flatc_bin(records, "QvfsxReadBlockletLock", {"containerId": 9, "containerPath": "/disk2/subdir9/subdir1/cntr_9",
                                                             "partitionId": 1, "offset": 0, "size": 4096, "id": 5,
                                                             "timestamp": 1700000000001})
    fetch("two-locks", 2, [local, local], [{"blockletId": "inode-1-0", "readLock": lock_bin},
                                           {"blockletId": "inode-1-0", "readLock": other_lock, "thumbnail": "second"},
                                           {"blockletId": "inode-1-1", "readLock": other_lock},
                                           {"blockletId": "inode-1-1", "readLock": lock_bin}])
    fetch("count", 3, [local, local], [])
    fetch("sizes", 2, ["10.0.0.2:7001#1", "10.0.0.3:7001#1"], [], {1: 8388609})
    fetch("empty-hosts", 2, ["", " ; ;"], [])
    # A batch walk: byte 1 the tasks (count - 1, bits 0-1) and bit 2 a failing add; then progress
    # pages of finished and failed counts and state (int8) and flags (bit 0 an error, bit 1 junk).
    batch = lambda tasks, *pages, add_fails=False: struct.pack("<B", tasks - 1 | (4 if add_fails else 0)) + b"".join(
        struct.pack("<bbbB", *p) for p in pages)
    write(t, "batch-done", 6, batch(2, (0, 0, 1, 0), (1, 0, 1, 0), (2, 0, 0, 0)))
    write(t, "batch-failures", 6, batch(3, (1, 1, 1, 0), (2, 1, 0, 0)))
    write(t, "batch-failed", 6, batch(1, (0, 0, -1, 0)))
    write(t, "batch-running", 6, batch(4, (1, 0, 1, 0)))
    write(t, "batch-errors", 6, batch(2, (0, 0, 1, 1), (0, 0, 1, 2)))
    write(t, "batch-add-fails", 6, batch(1, add_fails=True))
    write(t, "batch-negative-errors", 6, batch(2, (0, -1, 0, 0)))
    write(t, "batch-more-than-asked", 6, batch(2, (3, 0, 0, 0)))
    write(t, "batch-negative-running", 6, batch(2, (-1, 0, 1, 0), (2, 0, 0, 0)))
    write(t, "batch-no-pages", 6, batch(1))


if __name__ == "__main__":
    for make in (object_xml, namespace_xml, widetable, credentials, http, rpc, paths, http_channel,
                 widetable_batch, http_brpc, catalog_json, cache_reply, auth_reply, namespace_blocks,
                 cache_setfile, cache_status, cache_paths, cache_fields, cache_calls,
                 cache_transfers):
        make()

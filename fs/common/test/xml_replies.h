// Canned namespace replies shaped as the service sends them, shared by the reader tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvfs_xml_replies {

// A `status` element; each change replaces the element of that name by the given text (an empty
// text removes it), or appends the text when the status has no such element.
inline std::string statusXml(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"fileId", "<fileId>16386</fileId>"},
      {"length", "<length>42</length>"},
      {"path", "<path>a%20b%2Bc</path>"},
      {"permission", "<permission>420</permission>"},
      {"hasAcl", "<hasAcl>true</hasAcl>"},
      {"owner", "<owner>alice</owner>"},
      {"ownerGroup", "<ownerGroup>staff</ownerGroup>"},
      {"mtime", "<mtime>1700000000000</mtime>"},
      {"atime", "<atime>1700000000001</atime>"},
      {"isDir", "<isDir>false</isDir>"},
      {"storagePolicy", "<storagePolicy>67</storagePolicy>"},
      {"fsState", "<fsState>1</fsState>"},
      {"storageState", "<storageState>2</storageState>"},
      {"childNum", "<childNum>4294967297</childNum>"},
      {"blockSize", "<blockSize>134217728</blockSize>"},
      {"deltaGeneration", "<deltaGeneration>3</deltaGeneration>"},
      {"replication", "<replication>65537</replication>"},
      {"extended",
       "<extended><storageConvertTime>55</storageConvertTime><storagePolicyInfo><restoreDays>7</restoreDays>"
       "</storagePolicyInfo></extended>"},
  };
  for (const auto& [name, text] : changes) {
    bool found = false;
    for (auto& f : fields) {
      if (f.first == name) {
        f.second = text;
        found = true;
      }
    }
    if (!found) fields.emplace_back(name, text);
  }
  std::string out = "<status>";
  for (const auto& f : fields) out += f.second;
  return out + "</status>";
}

inline std::string blockXml(int id, int offset, int type, const char* token) {
  return "<extendedBlock><poolId>BP-1</poolId><blockId>" + std::to_string(id) +
         "</blockId><generationStamp>1001</generationStamp><numBytes>200</numBytes><backendType>" +
         std::to_string(type) + "</backendType><backendLocation>loc" + std::to_string(id) +
         "</backendLocation></extendedBlock>" + token + "<offset>" + std::to_string(offset) + "</offset>";
}

// A block-locations reply: two blocks (CLOUD with a token, LOCAL and corrupt), a last block and
// one delta generation.
inline std::string blockLocationsXml() {
  return "<?xml version=\"1.0\"?><response><fileLength>300</fileLength><underConstruction>false</underConstruction>"
         "<isLastBlockComplete>true</isLastBlockComplete><lastBlock>" +
         blockXml(2, 200, 0, "") + "<corrupt>true</corrupt></lastBlock><blocks><block>" +
         blockXml(1, 0, 1,
                  "<blockToken><identifier>i</identifier><password>p</password><kind>k</kind><service>s</service>"
                  "</blockToken>") +
         "<corrupt>false</corrupt></block><block>" + blockXml(2, 200, 0, "") +
         "<corrupt>true</corrupt></block></blocks><deltaBlocks><deltaBlock><generationStamp>4</generationStamp>"
         "<deltaOpType>1</deltaOpType><blocks><block><fileOffset>10</fileOffset><numBytes>5</numBytes>"
         "<backendType>1</backendType><dataType>0</dataType><backendLocation>dl</backendLocation>"
         "<migrateImportBlock><inodeId>77</inodeId></migrateImportBlock><objImportBlock><md5>abc</md5>"
         "</objImportBlock></block></blocks></deltaBlock></deltaBlocks></response>";
}

// One item of a batch result.
inline std::string detailXml(int taskNo, bool success, const std::string& body) {
  return "<resultDetail><taskNo>" + std::to_string(taskNo) + "</taskNo><success>" + (success ? "true" : "false") +
         "</success>" + body + "</resultDetail>";
}

inline std::string batchXml(const std::string& details, const std::string& head = "<state>SUCCESS</state><jobId>J7</jobId>"
                                                                                   "<nextContinuationToken>T</nextContinuationToken><truncated>true</truncated>") {
  return "<response>" + head + "<resultList>" + details + "</resultList></response>";
}

}  // namespace qvfs_xml_replies

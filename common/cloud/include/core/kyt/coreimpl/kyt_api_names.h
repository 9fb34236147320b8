// Action names of the wide-table store service; each is also the last element of its URI.
#pragma once

#include <string>

namespace corvane::columba {

inline const std::string kAPICreateTable = "CreateTable";
inline const std::string kAPIListTable = "ListTable";
inline const std::string kAPIDescribeTable = "DescribeTable";
inline const std::string kAPIDescribeTableSecret = "DescribeTableSecret";
inline const std::string kAPIDeleteTable = "DeleteTable";
inline const std::string kAPIUpdateTable = "UpdateTable";
inline const std::string kAPIGetRow = "GetRow";
inline const std::string kAPIPutRow = "PutRow";
inline const std::string kAPIUpdateRow = "UpdateRow";
inline const std::string kAPIDeleteRow = "DeleteRow";
inline const std::string kAPIBatchGetRow = "BatchGetRow";
inline const std::string kAPIBatchWriteRow = "BatchWriteRow";
inline const std::string kAPIGetRange = "GetRange";
inline const std::string kAPIComputeSplitPointsBySize = "ComputeSplitPointsBySize";
inline const std::string kURIComputeSplitPointsBySize = "/ComputeSplitPointsBySize";
inline const std::string kAPIStartLocalTransaction = "StartLocalTransaction";
inline const std::string kAPICommitTransaction = "CommitTransaction";
inline const std::string kAPIAbortTransaction = "AbortTransaction";
inline const std::string kAPICreateIndex = "CreateIndex";
inline const std::string kAPIDropIndex = "DropIndex";

}  // namespace corvane::columba

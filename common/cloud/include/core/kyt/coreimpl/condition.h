// Conditions of row changes and filters of reads. Column conditions encode themselves through
// Serialize (the protocol builder's filter encoders); they are shared through pointers.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/kyt_values.h"

namespace corvane::columba {

enum RowExistenceExpectation : int32_t { IGNORE = 0, EXPECT_EXIST = 1, EXPECT_NOT_EXIST = 2 };

enum ColumnConditionType : int32_t { SINGLE_COLUMN_CONDITION = 1, COMPOSITE_COLUMN_CONDITION = 2 };

class ColumnCondition {
 public:
  virtual ~ColumnCondition() = default;
  virtual ColumnConditionType GetColumnConditionType() const = 0;
  virtual std::string Serialize() const = 0;
};

class Condition {
 public:
  Condition() = default;
  explicit Condition(RowExistenceExpectation rowCondition) : mRowCondition(rowCondition) {}
  Condition(RowExistenceExpectation rowCondition, const std::shared_ptr<ColumnCondition>& columnCondition)
      : mRowCondition(rowCondition), mColumnCondition(columnCondition) {}

  RowExistenceExpectation GetRowCondition() const { return mRowCondition; }
  void SetRowCondition(RowExistenceExpectation rowCondition) { mRowCondition = rowCondition; }
  const std::shared_ptr<ColumnCondition>& GetColumnCondition() const { return mColumnCondition; }
  void SetColumnCondition(const std::shared_ptr<ColumnCondition>& columnCondition) {
    mColumnCondition = columnCondition;
  }

 private:
  RowExistenceExpectation mRowCondition = IGNORE;
  std::shared_ptr<ColumnCondition> mColumnCondition;
};

class SingleColumnCondition : public ColumnCondition {
 public:
  enum CompareOperator : int32_t {
    EQUAL = 1,
    NOT_EQUAL = 2,
    GREATER_THAN = 3,
    GREATER_EQUAL = 4,
    LESS_THAN = 5,
    LESS_EQUAL = 6
  };

  SingleColumnCondition(const std::string& columnName, CompareOperator compareOperator, const ColumnValue& columnValue)
      : mColumnName(columnName), mCompareOperator(compareOperator), mColumnValue(columnValue) {}

  ColumnConditionType GetColumnConditionType() const override { return SINGLE_COLUMN_CONDITION; }
  std::string Serialize() const override;

  const std::string& GetColumnName() const { return mColumnName; }
  void SetColumnName(const std::string& name) { mColumnName = name; }
  CompareOperator GetCompareOperator() const { return mCompareOperator; }
  void SetCompareOperator(CompareOperator op) { mCompareOperator = op; }
  const ColumnValue& GetColumnValue() const { return mColumnValue; }
  void SetColumnValue(const ColumnValue& value) { mColumnValue = value; }
  bool GetPassIfMissing() const { return mPassIfMissing; }
  void SetPassIfMissing(bool value) { mPassIfMissing = value; }
  bool GetLatestVersionsOnly() const { return mLatestVersionsOnly; }
  void SetLatestVersionsOnly(bool value) { mLatestVersionsOnly = value; }

 private:
  std::string mColumnName;
  CompareOperator mCompareOperator;
  ColumnValue mColumnValue;
  bool mPassIfMissing = true;
  bool mLatestVersionsOnly = true;
};

class CompositeColumnCondition : public ColumnCondition {
 public:
  enum LogicOperator : int32_t { NOT = 1, AND = 2, OR = 3 };

  explicit CompositeColumnCondition(LogicOperator logicOperator) : mLogicOperator(logicOperator) {}

  ColumnConditionType GetColumnConditionType() const override { return COMPOSITE_COLUMN_CONDITION; }
  std::string Serialize() const override;

  LogicOperator GetLogicOperator() const { return mLogicOperator; }
  void SetLogicOperator(LogicOperator op) { mLogicOperator = op; }
  void AddColumnCondition(const std::shared_ptr<ColumnCondition>& condition) { mSubConditions.push_back(condition); }
  const std::list<std::shared_ptr<ColumnCondition>>& GetSubConditions() const { return mSubConditions; }

 private:
  LogicOperator mLogicOperator;
  std::list<std::shared_ptr<ColumnCondition>> mSubConditions;
};

}  // namespace corvane::columba

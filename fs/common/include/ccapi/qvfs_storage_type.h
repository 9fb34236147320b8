// Storage types of block replicas (a fixed table of four) and the options of a storage policy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum QvfsStorageTypeEnum : int32_t {
  QvfsStorageType_RAM_DISK = 0,
  QvfsStorageType_SSD = 1,
  QvfsStorageType_DISK = 2,
  QvfsStorageType_ARCHIVE = 3,
};

class QvfsStorageType {
 public:
  // Value 0, no name, not transient.
  QvfsStorageType();
  // The table's row for the value; a value outside the table gives the empty type above.
  explicit QvfsStorageType(int32_t value);
  explicit QvfsStorageType(QvfsStorageTypeEnum value) : QvfsStorageType(static_cast<int32_t>(value)) {}
  virtual ~QvfsStorageType();

  static std::shared_ptr<QvfsStorageType> getStorageType(QvfsStorageTypeEnum value);
  // DISK, shared.
  static const std::shared_ptr<QvfsStorageType>& DEFAULT();

  int32_t getStorageTypeValue() const { return _value; }
  const std::shared_ptr<std::string>& getTypeName() const { return _name; }
  bool isTransient() const { return _transient; }
  bool isMovable() const { return !_transient; }
  bool supportTypeQuota() const { return !_transient; }

  // 2 (DISK).
  static int32_t getDefaultType() { return QvfsStorageType_DISK; }
  static std::shared_ptr<std::vector<int32_t>> getNonTransientTypes();
  static std::shared_ptr<std::vector<int32_t>> getMovableTypes() { return getNonTransientTypes(); }
  static std::shared_ptr<std::vector<int32_t>> getTypesSupportingQuota() { return getNonTransientTypes(); }
  // The value of the row for a number (0 outside the table).
  static int32_t parseStorageType(int32_t value);
  // The value of the row of that exact name; DISK for any other text or none.
  static int32_t parseStorageType(const std::shared_ptr<std::string>& name);

 private:
  int32_t _value = 0;
  std::shared_ptr<std::string> _name;
  bool _transient = false;
};

class QvfsStoragePolicyInfo {
 public:
  int32_t restoreDays = 1;

  std::shared_ptr<std::string> toString() const;
  // The encoded QvfsStoragePolicyOptions buffer; absent for an absent info.
  static std::shared_ptr<std::string> encode(const std::shared_ptr<QvfsStoragePolicyInfo>& info);
  // Absent for absent, empty or invalid bytes.
  static std::shared_ptr<QvfsStoragePolicyInfo> decode(const std::shared_ptr<std::string>& bytes);
};

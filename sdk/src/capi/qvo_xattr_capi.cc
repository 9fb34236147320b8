// Extended-attribute record and list accessors.
#include <memory>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_xattr.h"
#include "qvo_api.h"

extern "C" {

qvo_xattr_t qvo_createXAttr(void) { return qvocapi::newHandle<qvo_xattr_t>(std::make_shared<QvoXAttr>()); }

void qvo_freeXAttr(qvo_xattr_t xattr) { qvocapi::freeHandle<QvoXAttr>(xattr); }

void qvo_setXAttrNamespace(qvo_xattr_t xattr, int xattrNamespace) {
  if (auto record = qvocapi::object<QvoXAttr>(xattr)) record->setNameSpace(xattrNamespace);
}

int qvo_getXAttrNamespace(qvo_xattr_t xattr) {
  auto record = qvocapi::object<QvoXAttr>(xattr);
  return record == nullptr ? 0 : record->getNameSpace();
}

void qvo_setXAttrName(qvo_xattr_t xattr, const char* name) {
  if (auto record = qvocapi::object<QvoXAttr>(xattr)) record->setName(qvocapi::text(name));
}

char* qvo_getXAttrName(qvo_xattr_t xattr) {
  auto record = qvocapi::object<QvoXAttr>(xattr);
  return record == nullptr ? nullptr : qvocapi::heapCopy(record->getName());
}

void qvo_setXAttrValue(qvo_xattr_t xattr, const char* value) {
  if (auto record = qvocapi::object<QvoXAttr>(xattr)) record->setValue(qvocapi::text(value));
}

char* qvo_getXAttrValue(qvo_xattr_t xattr) {
  auto record = qvocapi::object<QvoXAttr>(xattr);
  return record == nullptr ? nullptr : qvocapi::heapCopy(record->getValue());
}

qvo_xattr_list_t qvo_createXAttrList(void) {
  return qvocapi::newHandle<qvo_xattr_list_t>(std::make_shared<QvoXAttrList>());
}

void qvo_freeXAttrList(qvo_xattr_list_t list) { qvocapi::freeHandle<QvoXAttrList>(list); }

int64_t qvo_getXAttrListSize(qvo_xattr_list_t list) {
  auto records = qvocapi::object<QvoXAttrList>(list);
  return records == nullptr ? 0 : static_cast<int64_t>(records->size());
}

void qvo_appendXAttrList(qvo_xattr_list_t list, qvo_xattr_t xattr) {
  auto records = qvocapi::object<QvoXAttrList>(list);
  if (records == nullptr || xattr == nullptr) return;
  records->push_back(qvocapi::object<QvoXAttr>(xattr));
}

qvo_xattr_t qvo_getXAttrsListIterator(qvo_xattr_list_t list, int64_t index) {
  return qvocapi::borrowedElement<qvo_xattr_t, QvoXAttrList>(list, index);
}

}  // extern "C"

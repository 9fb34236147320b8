#include "core/xml/qvfs_xml_document.h"

#include <rapidxml/rapidxml.hpp>

#include <vector>

namespace {

using Document = rapidxml::xml_document<char>;

// A request has one document of each kind alive at a time; a call inside a call adds one more.
constexpr size_t kKeptPerThread = 4;

struct Kept {
  std::vector<Document*> documents;
  Kept() { documents.reserve(kKeptPerThread); }
  ~Kept();
};

// Set once this thread's store is destroyed: documents freed after it (by other thread-local
// objects) are deleted at once.
thread_local bool keptGone = false;
thread_local Kept kept;

Kept::~Kept() {
  keptGone = true;
  for (Document* d : documents) delete d;
  documents.clear();
}

}  // namespace

void QvfsXmlDocumentRelease::operator()(rapidxml::xml_document<char>* document) const {
  if (document == nullptr) return;
  document->clear();
  try {
    // Within the reserved room: no allocation.
    if (!keptGone && kept.documents.size() < kKeptPerThread) {
      kept.documents.push_back(document);
      return;
    }
  } catch (...) {
    // This thread's store could not be made: the document is freed.
  }
  delete document;
}

QvfsXmlDocumentPtr qvfsTakeXmlDocument() {
  if (!keptGone && !kept.documents.empty()) {
    Document* d = kept.documents.back();
    kept.documents.pop_back();
    return QvfsXmlDocumentPtr(d);
  }
  return QvfsXmlDocumentPtr(new Document());
}

// Documents of the namespace request writer and reply reader. A document carries a 64 KiB first
// pool; one request made and freed two of them, and freeing them at the top of the heap made the
// allocator hand the memory back to the system and fault it in on the next request. Documents
// are therefore kept per thread, cleared, for the next writer or reader.
#pragma once

#include <memory>

namespace rapidxml {
template <class Ch>
class xml_document;
}  // namespace rapidxml

struct QvfsXmlDocumentRelease {
  // Clears the document and keeps it for this thread's next take (a few at most), else frees it.
  void operator()(rapidxml::xml_document<char>* document) const;
};

using QvfsXmlDocumentPtr = std::unique_ptr<rapidxml::xml_document<char>, QvfsXmlDocumentRelease>;

// An empty document: one this thread kept, or a new one.
QvfsXmlDocumentPtr qvfsTakeXmlDocument();

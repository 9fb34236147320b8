// What the wrappers share instead of copying: nested tables read where they lie in their parent's
// bytes, the strings of one wrapper kept in one block, the elements of a list made together, and
// the builder encode() reuses. None of it may show: each case checks the bytes and values a
// caller sees, and that what it holds outlives the wrapper it came from.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "wrapper_test_util.h"

namespace {

using wrappertest::Bytes;
using wrappertest::bytesOf;
using wrappertest::flatcJson;

Bytes inodeBytes(const std::string& name, int64_t size) {
  QvfsxInodeStatusProto inode;
  inode.setFileName(bytesOf(name));
  inode.setFileSize(size);
  inode.setOwner(bytesOf("owner"));
  return bytesOf(*inode.encode());
}

// A filelet status nesting `inode`, as a caller's bytes of its own.
Bytes fileletBytes(const Bytes& inode) {
  QvfsxFileletStatusProto f;
  f.setInodeData(inode);
  f.setFilePath(bytesOf("/d/file"));
  f.setLocationsData(bytesOf("h1:1;h2:2"));
  return bytesOf(*f.encode());
}

TEST(WrapperSharing, NestedTableReadInPlaceIsCopiedOutOnlyWhenHandedOutOrChanged) {
  struct Case {
    const char* name;
    bool encodeFirst;  // hand the nested bytes out before the in-place change
  };
  for (const Case& c : {Case{"encode, then change", true}, Case{"change, then encode", false}}) {
    SCOPED_TRACE(c.name);
    const Bytes inode = inodeBytes("n", 5);
    const Bytes callerBytes = fileletBytes(inode);
    const std::string callerCopy = *callerBytes;
    auto filelet = QvfsxFileletStatusProto::fromData(callerBytes);
    ASSERT_TRUE(filelet);
    auto nested = filelet->getInode();
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->isDirty());
    EXPECT_EQ(nested->getFileSize(), 5);
    Bytes handedOut;
    if (c.encodeFirst) {
      handedOut = nested->encode();
      // The nested table's own buffer, not the parent's bytes it was read from.
      EXPECT_EQ(*handedOut, *inode);
      EXPECT_EQ(nested->encode(), handedOut) << "the same bytes object again";
    }
    // A stored field changes in place, on the nested wrapper's own copy.
    nested->setFileSize(9);
    EXPECT_FALSE(nested->isDirty());
    const Bytes encoded = nested->encode();
    EXPECT_EQ(encoded->size(), inode->size()) << "changed in place, not rebuilt";
    EXPECT_EQ(QvfsxInodeStatusProto::fromData(encoded)->getFileSize(), 9);
    EXPECT_NE(flatcJson(*encoded, "QvfsxInodeStatus").find(R"("fileSize":9)"), std::string::npos);
    if (handedOut) {
      EXPECT_EQ(*handedOut, *inode) << "bytes handed out earlier are not written";
    }
    // Neither the caller's bytes nor the parent's nested field saw the change.
    EXPECT_EQ(*callerBytes, callerCopy);
    EXPECT_EQ(*filelet->getInodeData(), *inode);
    EXPECT_EQ(filelet->getInode(), nested) << "reading the raw bytes keeps the nested wrapper";
    EXPECT_EQ(filelet->getInode()->getFileSize(), 9);
  }
}

TEST(WrapperSharing, NestedTableOutlivesItsParent) {
  std::shared_ptr<QvfsxInodeStatusProto> nested;
  Bytes name;
  {
    auto filelet = QvfsxFileletStatusProto::fromData(fileletBytes(inodeBytes("a-name-longer-than-sso", 3)));
    ASSERT_TRUE(filelet);
    nested = filelet->getInode();
    ASSERT_TRUE(nested);
  }
  name = nested->getFileName();
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "a-name-longer-than-sso");
  EXPECT_EQ(*nested->encode(), *inodeBytes("a-name-longer-than-sso", 3));
}

TEST(WrapperSharing, StringsHandedOutNeverChange) {
  const Bytes first = inodeBytes("first-name-longer-than-sso", 1);
  const Bytes second = inodeBytes("second-name-longer-than-sso", 2);
  enum class Reader { kSame, kCopy, kAssigned };
  struct Case {
    const char* name;
    Reader reader;  // reads the file name again from `second`'s bytes after `w` handed it out
  };
  const std::vector<Case> cases = {
      {"field set to null, then read from new bytes", Reader::kSame},
      {"a copy made before, given new bytes", Reader::kCopy},
      {"a copy assigned before, given new bytes", Reader::kAssigned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = QvfsxInodeStatusProto::fromData(first);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->getOwner());  // the wrapper's block of strings exists when the copy is made
    QvfsxInodeStatusProto copy = *w;
    QvfsxInodeStatusProto assigned;
    assigned = *w;
    const Bytes held = w->getFileName();
    ASSERT_TRUE(held);
    QvfsxInodeStatusProto& reader = c.reader == Reader::kSame ? *w : c.reader == Reader::kCopy ? copy : assigned;
    ASSERT_TRUE(reader.decode(second));
    reader.setFileName(nullptr);
    const Bytes again = reader.getFileName();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "second-name-longer-than-sso");
    EXPECT_EQ(*held, "first-name-longer-than-sso") << "a string handed out was written";
    w.reset();
    EXPECT_EQ(*held, "first-name-longer-than-sso");
  }
}

TEST(WrapperSharing, ListElementsAndTheirStringsOutliveTheList) {
  QvfsxFileletStatusListProto list;
  auto files = std::make_shared<std::vector<std::shared_ptr<QvfsxFileletStatusProto>>>();
  for (int i = 0; i < 3; ++i) {
    auto f = QvfsxFileletStatusProto::fromData(fileletBytes(inodeBytes("file-" + std::to_string(i), i)));
    f->setFilePath(bytesOf("/a/path/longer-than-sso/" + std::to_string(i)));
    files->push_back(f);
  }
  list.setFiles(files);
  std::shared_ptr<QvfsxFileletStatusProto> element;
  Bytes path;
  std::shared_ptr<QvfsxInodeStatusProto> inode;
  {
    auto decoded = QvfsxFileletStatusListProto::fromData(bytesOf(*list.encode()));
    ASSERT_TRUE(decoded && decoded->getFiles() && decoded->getFiles()->size() == 3);
    element = decoded->getFiles()->at(1);
    path = decoded->getFiles()->at(2)->getFilePath();
    inode = decoded->getFiles()->at(0)->getInode();
  }
  ASSERT_TRUE(element && path && inode);
  EXPECT_EQ(*element->getFilePath(), "/a/path/longer-than-sso/1");
  EXPECT_EQ(*element->getInode()->getFileName(), "file-1");
  EXPECT_EQ(*path, "/a/path/longer-than-sso/2");
  EXPECT_EQ(*inode->getFileName(), "file-0");
  // An element of a list that is gone still encodes on its own.
  element->setVersionId(bytesOf("v"));
  auto again = QvfsxFileletStatusProto::fromData(element->encode());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->getVersionId(), "v");
  EXPECT_EQ(*again->getInode()->getFileName(), "file-1");
}

// A decoded list of `n` filelets, file-<i> nested in each, at a path longer than the short-string
// buffer.
std::shared_ptr<QvfsxFileletStatusListProto> decodedFilelets(int n) {
  QvfsxFileletStatusListProto list;
  auto files = std::make_shared<std::vector<std::shared_ptr<QvfsxFileletStatusProto>>>();
  for (int i = 0; i < n; ++i) {
    auto f = QvfsxFileletStatusProto::fromData(fileletBytes(inodeBytes("file-" + std::to_string(i), i)));
    f->setFilePath(bytesOf("/a/path/longer-than-sso/" + std::to_string(i)));
    files->push_back(f);
  }
  list.setFiles(files);
  return QvfsxFileletStatusListProto::fromData(bytesOf(*list.encode()));
}

// The nested wrappers and strings of list elements are made in the list's cells: a nested wrapper
// handed out stays whole after it is read again (from a copy of its element, or after its field
// was reset), and every one of them outlives the list.
TEST(WrapperSharing, NestedTablesOfElementsAreMadeOnceAndOutliveTheList) {
  std::shared_ptr<QvfsxInodeStatusProto> first;
  std::shared_ptr<QvfsxInodeStatusProto> again;
  std::shared_ptr<QvfsxInodeStatusProto> fromCopy;
  Bytes name;
  {
    auto decoded = decodedFilelets(3);
    ASSERT_TRUE(decoded && decoded->getFiles() && decoded->getFiles()->size() == 3);
    auto element = decoded->getFiles()->at(1);
    QvfsxFileletStatusProto copy = *element;  // copied before its nested wrapper was made
    first = element->getInode();
    ASSERT_TRUE(first);
    name = first->getFileName();
    EXPECT_EQ(element->getInode(), first) << "kept, not made again";
    fromCopy = copy.getInode();
    element->setInodeData(nullptr);  // read from the bytes again
    again = element->getInode();
    ASSERT_TRUE(fromCopy && again);
    EXPECT_NE(again, first);
    EXPECT_NE(fromCopy, first);
    first->setFileSize(77);  // an in-place change of one of them
  }
  for (const auto& inode : {first, again, fromCopy}) {
    EXPECT_EQ(*inode->getFileName(), "file-1");
    EXPECT_EQ(*QvfsxInodeStatusProto::fromData(inode->encode())->getFileName(), "file-1");
  }
  EXPECT_EQ(first->getFileSize(), 77);
  EXPECT_EQ(again->getFileSize(), 1);
  EXPECT_EQ(fromCopy->getFileSize(), 1);
  EXPECT_EQ(*name, "file-1");
}

// A copy of a wrapper reads the bytes of its original: once either has changed them in place,
// neither may write where the other reads. Wrappers over a caller's bytes, nested in a parent's
// bytes, and nested in an element of a decoded list (made in the list's cells).
TEST(MendWrapperCopy, InPlaceChangesOfACopyAndItsOriginalStayApart) {
  enum class Source { kDecoded, kNested, kNestedInElement };
  struct Case {
    const char* name;
    Source source;
    bool assigned;    // the copy is assigned, not constructed
    bool changeCopy;  // the copy changes after the copying (else the original does)
  };
  std::vector<Case> cases;
  for (const auto& [name, source] : {std::pair{"decoded", Source::kDecoded}, std::pair{"nested", Source::kNested},
                                     std::pair{"nested in a list element", Source::kNestedInElement}}) {
    for (const bool assigned : {false, true}) {
      for (const bool changeCopy : {true, false}) cases.push_back({name, source, assigned, changeCopy});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.assigned ? ", copy assigned" : ", copy constructed") +
                 (c.changeCopy ? ", the copy changes" : ", the original changes"));
    std::shared_ptr<QvfsxFileletStatusListProto> list;  // parents stay alive
    std::shared_ptr<QvfsxFileletStatusProto> filelet;
    std::shared_ptr<QvfsxInodeStatusProto> original;
    if (c.source == Source::kDecoded) {
      original = QvfsxInodeStatusProto::fromData(inodeBytes("file-1", 1));
    } else if (c.source == Source::kNested) {
      filelet = QvfsxFileletStatusProto::fromData(fileletBytes(inodeBytes("file-1", 1)));
      ASSERT_TRUE(filelet);
      original = filelet->getInode();
    } else {
      list = decodedFilelets(3);
      ASSERT_TRUE(list && list->getFiles());
      original = list->getFiles()->at(1)->getInode();
    }
    ASSERT_TRUE(original);
    original->setFileSize(6);  // stored: changed in place, on the wrapper's own copy of the bytes
    ASSERT_FALSE(original->isDirty());
    QvfsxInodeStatusProto assignedCopy;
    std::optional<QvfsxInodeStatusProto> constructedCopy;
    if (c.assigned) {
      assignedCopy = *original;
    } else {
      constructedCopy.emplace(*original);
    }
    QvfsxInodeStatusProto& copy = c.assigned ? assignedCopy : *constructedCopy;
    QvfsxInodeStatusProto& changed = c.changeCopy ? copy : *original;
    QvfsxInodeStatusProto& other = c.changeCopy ? *original : copy;
    changed.setFileSize(9);
    EXPECT_FALSE(changed.isDirty()) << "still a change in place";
    EXPECT_EQ(changed.getFileSize(), 9);
    EXPECT_EQ(QvfsxInodeStatusProto::fromData(changed.encode())->getFileSize(), 9);
    EXPECT_EQ(other.getFileSize(), 6);
    EXPECT_EQ(QvfsxInodeStatusProto::fromData(other.encode())->getFileSize(), 6) << "written through the other";
    EXPECT_EQ(*other.getFileName(), "file-1");
    // Changed once more, each in place on bytes of its own.
    other.setFileSize(7);
    EXPECT_EQ(QvfsxInodeStatusProto::fromData(other.encode())->getFileSize(), 7);
    EXPECT_EQ(QvfsxInodeStatusProto::fromData(changed.encode())->getFileSize(), 9);
  }
}

// Elements of one list read on several threads at once, each element by one thread (as a batch
// conversion does): their cells are their own.
TEST(WrapperSharing, ElementsOfOneListReadOnEightThreads) {
  constexpr int kCount = 800;
  auto decoded = decodedFilelets(kCount);
  ASSERT_TRUE(decoded && decoded->getFiles());
  const auto files = decoded->getFiles();
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kCount; i += 8) {
        const auto& f = (*files)[i];
        const auto inode = f->getInode();
        if (*f->getFilePath() == "/a/path/longer-than-sso/" + std::to_string(i) && inode &&
            *inode->getFileName() == "file-" + std::to_string(i) && inode->getFileSize() == i) {
          right.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(right.load(), kCount);
}

// encode() reuses one builder per thread: each result is its own, whatever was built before it.
TEST(WrapperSharing, EncodingsStayTheirOwnAcrossBuilds) {
  const std::vector<std::size_t> pathSizes = {10, 200 * 1024, 10, 70 * 1024, 10};
  std::vector<std::pair<std::string, Bytes>> made;
  for (std::size_t n : pathSizes) {
    QvfsxFileletStatusProto f;
    const std::string path(n, static_cast<char>('a' + made.size()));
    f.setFilePath(bytesOf(path));
    f.setVersionId(bytesOf(std::to_string(n)));
    made.emplace_back(path, f.encode());
  }
  for (const auto& [path, bytes] : made) {
    auto back = QvfsxFileletStatusProto::fromData(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->getFilePath(), path);
    EXPECT_EQ(*back->getVersionId(), std::to_string(path.size()));
  }
  // A header after the large builds encodes exactly as a fresh wrapper's first build.
  QvfsxRequestHeaderProto h;
  h.setUsername(bytesOf("u"));
  EXPECT_EQ(flatcJson(*h.encode(), "QvfsxRequestHeader"), R"({"username":"u"})");
}

}  // namespace

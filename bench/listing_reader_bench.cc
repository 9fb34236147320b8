// Listing pages of 1,000 entries read into page records: the listing reader (one pass over the
// reply bytes) against a RapidXML document tree built and walked for the same page. Items per
// second are pages per second; the ratio of the two is the figure of interest.
#include <benchmark/benchmark.h>

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/response/qvdc_list_objects_inner_response.h"

namespace {

constexpr int kEntries = 1000;

// withOwner: entries as an object listing of version 1 sends them (owner and type included);
// otherwise as version 2 sends them by default (no owner).
std::string makePage(bool withOwner) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult "
      "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bench-bucket</Name><Prefix>data/</Prefix>"
      "<Marker>data/year=2024/</Marker><MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter>"
      "<IsTruncated>true</IsTruncated><NextMarker>data/year=2024/part-01000.parquet</NextMarker>";
  char entry[1024];
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(entry, sizeof entry,
                  "<Contents><Key>data/year=2024/month=05/part-%05d-3f1c2a7e.snappy.parquet</Key>"
                  "<LastModified>2024-05-01T10:%02d:%02d.000Z</LastModified>"
                  "<ETag>&quot;9b2cf535f27731c974343645a39853%02d&quot;</ETag><Size>%d</Size>"
                  "<StorageClass>STANDARD</StorageClass>%s</Contents>",
                  i, (i / 60) % 60, i % 60, i % 100, 1048576 + i,
                  withOwner ? "<Owner><ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeeb</ID>"
                              "<DisplayName>analytics</DisplayName></Owner><Type>Normal</Type>"
                            : "");
    body += entry;
  }
  for (int i = 0; i < 10; ++i) {
    body += "<CommonPrefixes><Prefix>data/year=2024/dir-" + std::to_string(i) + "/</Prefix></CommonPrefixes>";
  }
  return body + "</ListBucketResult>\n";
}

const std::string& page(int64_t withOwner) {
  static const std::string bodies[] = {makePage(false), makePage(true)};
  return bodies[withOwner != 0];
}

// ---- the same page through RapidXML's document tree ----

using Node = rapidxml::xml_node<char>;

QvoSharedString text(const Node* n) { return std::make_shared<std::string>(n->value(), n->value_size()); }

int digits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// Milliseconds of "YYYY-MM-DDTHH:MM:SS.fffZ"; 0 for anything shorter.
int64_t milliseconds(const Node* n) {
  if (n->value_size() < 20) return 0;
  const char* t = n->value();
  int64_t y = digits(t, 4);
  const int64_t m = digits(t + 5, 2), d = digits(t + 8, 2);
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return (days * 86400 + digits(t + 11, 2) * 3600 + digits(t + 14, 2) * 60 + digits(t + 17, 2)) * 1000;
}

void readDomPage(const std::string& body, QvdcListObjectsInnerResponse& page) {
  // The tree is built in place, so it gets its own copy: the reply body stays as received.
  std::vector<char> copy(body.begin(), body.end());
  copy.push_back('\0');
  rapidxml::xml_document<char> doc;
  doc.parse<0>(copy.data());
  const Node* root = doc.first_node();
  for (const Node* c = root->first_node(); c != nullptr; c = c->next_sibling()) {
    const std::string_view name(c->name(), c->name_size());
    if (name == "Contents") {
      auto e = std::make_shared<QvoObjectSummary>();
      for (const Node* f = c->first_node(); f != nullptr; f = f->next_sibling()) {
        const std::string_view field(f->name(), f->name_size());
        if (field == "Key") {
          e->setKey(text(f));
        } else if (field == "ETag") {
          std::string_view etag(f->value(), f->value_size());
          if (etag.size() > 2 && etag.front() == '"') etag = etag.substr(1, etag.size() - 2);
          e->setEtag(std::make_shared<std::string>(etag));
        } else if (field == "Size") {
          e->setSize(std::strtoll(std::string(f->value(), f->value_size()).c_str(), nullptr, 10));
        } else if (field == "LastModified") {
          e->setLastModified(milliseconds(f));
        } else if (field == "StorageClass") {
          e->setStorageClass(text(f));
        } else if (field == "Type") {
          e->setType(text(f));
        } else if (field == "Owner") {
          if (const Node* id = f->first_node("ID")) e->setOwnerId(text(id));
          if (const Node* dn = f->first_node("DisplayName")) e->setOwnerDisplayName(text(dn));
        }
      }
      page.Contents->push_back(std::move(e));
    } else if (name == "CommonPrefixes") {
      if (const Node* p = c->first_node("Prefix")) page.getCommonPrefix()->push_back(text(p));
    } else if (name == "Name") {
      page.Name = text(c);
    } else if (name == "Prefix") {
      page.Prefix = text(c);
    } else if (name == "Marker") {
      page.Marker = text(c);
    } else if (name == "NextMarker") {
      page.NextMarker = text(c);
    } else if (name == "Delimiter") {
      page.Delimiter = text(c);
    } else if (name == "MaxKeys") {
      page.MaxKeys = std::strtoll(std::string(c->value(), c->value_size()).c_str(), nullptr, 10);
    } else if (name == "IsTruncated") {
      page.IsTruncated = std::string_view(c->value(), c->value_size()) == "true";
    }
  }
}

void BM_ListingReader(benchmark::State& state) {
  const std::string& body = page(state.range(0));
  for (auto _ : state) {
    QvdcListObjectsInnerResponse p;
    if (!p.parseXml(body)) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(p.getObjectList()->size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntries,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListingReader)->ArgName("owner")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RapidXmlDomPage(benchmark::State& state) {
  const std::string& body = page(state.range(0));
  for (auto _ : state) {
    QvdcListObjectsInnerResponse p;
    readDomPage(body, p);
    if (p.getObjectList()->size() != kEntries) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(p.getObjectList()->size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntries,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RapidXmlDomPage)->ArgName("owner")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The tree alone, built and dropped: what any DOM reading pays before it fills a single entry.
void BM_RapidXmlDomTreeOnly(benchmark::State& state) {
  const std::string& body = page(state.range(0));
  for (auto _ : state) {
    std::vector<char> copy(body.begin(), body.end());
    copy.push_back('\0');
    rapidxml::xml_document<char> doc;
    doc.parse<0>(copy.data());
    benchmark::DoNotOptimize(doc.first_node());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RapidXmlDomTreeOnly)->ArgName("owner")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

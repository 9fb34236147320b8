// Run-time test CA and server certificates with OpenSSL 3 (EVP keys, X509 v3 extensions).
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/fake_http_server.h"

namespace qvo::testing {
namespace {

// Builds throwaway TLS material at run time: a self-signed P-256 CA and a server certificate
// signed by it, held as PEM text and also written to a fresh temporary directory. create, issue
// and untrusted all go through build, which reuses a given CA or makes a new one, calls makeCert
// for the certificates, then writes the files. The result lives in a reference-counted State whose
// destructor deletes the directory, so the paths are valid only while some holder keeps that State
// alive. The OpenSSL and file helpers report failures by throwing through fail.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("test certificates: " + what);
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation failed");
  return key;
}

// The data pointer refers to memory the BIO still owns, so the text is copied out before the
// caller's BioPtr frees it.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string certPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("PEM write of a certificate failed");
  return bioText(bio.get());
}

// The null cipher leaves the key unencrypted, so a server can load it without a passphrase.
std::string keyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    fail("PEM write of a key failed");
  return bioText(bio.get());
}

// The value uses OpenSSL's extension config syntax. The context supplies the certificates that
// "hash" and "keyid" read from, so the subject's public key must be set before this is called.
void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) fail("extension " + value);
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores its own copy, so this one still has to be freed.
  X509_EXTENSION_free(ext);
}

// Any colon means IPv6; otherwise only digits and dots count as an address. The shape isn't
// checked: "1.2.3" is treated as an IP, and addExt then throws because OpenSSL can't parse it.
bool isIpLiteral(const std::string& name) {
  if (name.find(':') != std::string::npos) return true;
  if (name.empty()) return false;
  for (char c : name)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A null issuerCert makes the certificate self-signed, in which case issuerKey must be the same
// key as key. The names are used only when ca is false.
CertPtr makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuerCert, EVP_PKEY* issuerKey,
                 bool ca, const std::vector<std::string>& names, bool expired) {
  CertPtr cert(X509_new());
  if (!cert) fail("X509_new");
  // Version numbers are zero-based, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the DER integer within 16 bytes; a first byte of 0x9c becomes 0x1c
  // and needs no leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // An expired certificate was valid from three days ago until one day ago. A normal one starts an
  // hour back, which tolerates a slightly slow clock, and lasts seven days.
  if (expired) {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3L * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), -86400);
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 86400);
  }
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("qvo test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509* issuer = issuerCert != nullptr ? issuerCert : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));

  if (ca) {
    addExt(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(cert.get(), issuer, NID_subject_key_identifier, "hash");
    // For a self-signed CA the issuer is this same certificate, so the subject key identifier must
    // already have been added for "keyid:always" to find it.
    addExt(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  } else {
    addExt(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExt(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    addExt(cert.get(), issuer, NID_subject_key_identifier, "hash");
    addExt(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    std::string san;
    for (const auto& n : names) {
      if (!san.empty()) san += ",";
      san += (isIpLiteral(n) ? "IP:" : "DNS:") + n;
    }
    if (!san.empty()) addExt(cert.get(), issuer, NID_subject_alt_name, san);
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) fail("signing failed");
  return cert;
}

void writePrivate(const std::string& path, const std::string& data) {
  // O_EXCL refuses a path that already exists, and mode 0600 limits access to the owner from the
  // moment of creation.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  // write may accept only part of the data, so the loop resumes at the offset reached; an
  // interrupted call is simply retried.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail("cannot write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string makePrivateDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/qvo-testcerts-" +
                     std::to_string(::geteuid()) + "-XXXXXX";
  // mkdtemp replaces the trailing X characters in place, so it needs a writable, null-terminated
  // buffer. The directory it creates is open to the owner only.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) fail("mkdtemp failed");
  return std::string(buf.data());
}

}  // namespace

// Keeps the CA key in memory so that issue can sign more certificates later; that key isn't
// written to disk.
struct TestCertificates::State {
  std::shared_ptr<EVP_PKEY> caKey;
  std::shared_ptr<X509> caCert;
  std::string directory;
  std::string caCertFile, serverCertFile, serverKeyFile;
  std::string caCertPem, serverCertPem, serverKeyPem;
  std::vector<std::string> names;

  ~State() {
    std::error_code ec;
    // The error_code overload reports removal errors through ec instead of throwing from a
    // destructor.
    if (!directory.empty()) std::filesystem::remove_all(directory, ec);
  }
};

namespace {

// A null caKey requests a new CA; otherwise caCert must be the certificate matching caKey. The
// expired flag affects only the server certificate, as a new CA is always made valid.
std::shared_ptr<TestCertificates::State> build(std::shared_ptr<EVP_PKEY> caKey,
                                               std::shared_ptr<X509> caCert,
                                               std::vector<std::string> names, bool expired) {
  auto state = std::make_shared<TestCertificates::State>();
  if (!caKey) {
    KeyPtr k = newKey();
    CertPtr c = makeCert(k.get(), "qvo test CA", nullptr, k.get(), true, {}, false);
    caKey = std::shared_ptr<EVP_PKEY>(k.release(), KeyFree());
    caCert = std::shared_ptr<X509>(c.release(), CertFree());
  }
  KeyPtr serverKey = newKey();
  std::string cn = names.empty() ? std::string("localhost") : names.front();
  CertPtr serverCert =
      makeCert(serverKey.get(), cn, caCert.get(), caKey.get(), false, names, expired);
  state->caKey = caKey;
  state->caCert = caCert;
  // The names are moved only now, since the common name and makeCert needed them above.
  state->names = std::move(names);
  state->caCertPem = certPem(caCert.get());
  state->serverCertPem = certPem(serverCert.get());
  state->serverKeyPem = keyPem(serverKey.get());
  // Storing the path before the first write means that a failed write still gets the directory
  // removed, by State's destructor during unwinding.
  state->directory = makePrivateDir();
  state->caCertFile = state->directory + "/ca.pem";
  state->serverCertFile = state->directory + "/server.pem";
  state->serverKeyFile = state->directory + "/server-key.pem";
  writePrivate(state->caCertFile, state->caCertPem);
  writePrivate(state->serverCertFile, state->serverCertPem);
  writePrivate(state->serverKeyFile, state->serverKeyPem);
  return state;
}

}  // namespace

TestCertificates::TestCertificates(std::shared_ptr<const State> state) : state_(std::move(state)) {}

std::vector<std::string> TestCertificates::defaultNames() {
  return {"localhost", "127.0.0.1", "*.localhost"};
}

TestCertificates TestCertificates::create(std::vector<std::string> names) {
  return TestCertificates(build(nullptr, nullptr, std::move(names), false));
}

// Shares this object's CA but gets a new server key and its own directory, so a client trusting
// the existing ca.pem also accepts the issuer of the new certificate.
TestCertificates TestCertificates::issue(std::vector<std::string> names, bool expired) const {
  return TestCertificates(build(state_->caKey, state_->caCert, std::move(names), expired));
}

// Same names, but a new CA with the same subject name and a different key, so verification against
// the original ca.pem fails on trust and not on a host name mismatch.
TestCertificates TestCertificates::untrusted() const {
  return TestCertificates(build(nullptr, nullptr, state_->names, false));
}

// The references returned by these accessors point into the shared State and must not outlive it.
const std::string& TestCertificates::directory() const { return state_->directory; }
const std::string& TestCertificates::caCertFile() const { return state_->caCertFile; }
const std::string& TestCertificates::serverCertFile() const { return state_->serverCertFile; }
const std::string& TestCertificates::serverKeyFile() const { return state_->serverKeyFile; }
const std::string& TestCertificates::caCertPem() const { return state_->caCertPem; }
const std::string& TestCertificates::serverCertPem() const { return state_->serverCertPem; }
const std::string& TestCertificates::serverKeyPem() const { return state_->serverKeyPem; }
const std::vector<std::string>& TestCertificates::names() const { return state_->names; }

}  // namespace qvo::testing

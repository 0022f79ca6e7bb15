#include "support/https_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

#include "refdata/components.hpp"
#include "shell/http_client.hpp"

namespace pm::test {

namespace {

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

void set_name(X509* cert, X509_NAME* (*get)(const X509*), const char* cn) {
  X509_NAME* name = get(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_set_pubkey(cert, key);
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pem_of_key(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

HttpsServer::HttpsServer(std::vector<std::string> names) : names_(std::move(names)) {
  if (names_.empty())
    for (auto host : refdata::kAllowedComponentHosts) names_.emplace_back(host);

  EVP_PKEY* ca_key = new_key();
  X509* ca = new_cert(ca_key, 1);
  set_name(ca, X509_get_subject_name, "Pellmora test CA");
  set_name(ca, X509_get_issuer_name, "Pellmora test CA");
  add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  X509_sign(ca, ca_key, EVP_sha256());

  EVP_PKEY* key = new_key();
  X509* cert = new_cert(key, 2);
  set_name(cert, X509_get_subject_name, names_.front().c_str());
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  std::string san;
  for (const auto& n : names_) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  san += ",DNS:localhost";
  add_ext(cert, ca, NID_subject_alt_name, san);
  add_ext(cert, ca, NID_ext_key_usage, "serverAuth");
  X509_sign(cert, ca_key, EVP_sha256());

  ca_pem_ = pem_of(ca);
  write(dir_ / "ca.pem", ca_pem_);
  write(dir_ / "cert.pem", pem_of(cert));
  write(dir_ / "key.pem", pem_of_key(key));
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);

  server_ = std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(), (dir_ / "key.pem").c_str());
  if (!server_->is_valid()) throw std::runtime_error("TLS server setup failed");
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back(req.get_header_value("Host") + " " + req.path);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("TLS server bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpsServer::~HttpsServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
  http::set_test_override(std::nullopt);
}

std::string HttpsServer::url(const std::string& host, const std::string& path) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

std::vector<std::string> HttpsServer::resolve_pins() const {
  std::vector<std::string> pins;
  for (const auto& n : names_) pins.push_back(n + ":" + std::to_string(port_) + ":127.0.0.1");
  return pins;
}

void HttpsServer::install_client_override() const { http::set_test_override(http::TestOverride{resolve_pins(), ca_pem_}); }

void HttpsServer::body(const std::string& path, std::string bytes, bool with_length) {
  auto shared = std::make_shared<std::string>(std::move(bytes));
  server_->Get(path, [shared, with_length](const httplib::Request&, httplib::Response& res) {
    if (with_length) {
      res.set_content(*shared, "application/gzip");
      return;
    }
    res.set_chunked_content_provider("application/gzip", [shared](std::size_t offset, httplib::DataSink& sink) {
      if (offset < shared->size()) sink.write(shared->data() + offset, std::min<std::size_t>(8192, shared->size() - offset));
      else sink.done();
      return true;
    });
  });
}

void HttpsServer::status(const std::string& path, int code) {
  server_->Get(path, [code](const httplib::Request&, httplib::Response& res) {
    res.status = code;
    res.set_content("nope", "text/plain");
  });
}

void HttpsServer::redirect(const std::string& path, const std::string& location, int code) {
  server_->Get(path, [location, code](const httplib::Request&, httplib::Response& res) { res.set_redirect(location, code); });
}

void HttpsServer::announced(const std::string& path, std::size_t length, std::string bytes) {
  auto shared = std::make_shared<std::string>(std::move(bytes));
  server_->Get(path, [shared, length](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(length, "application/gzip",
                             [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= shared->size()) return false;
                               sink.write(shared->data() + offset, std::min<std::size_t>(8192, shared->size() - offset));
                               return true;
                             });
  });
}

void HttpsServer::slow(const std::string& path, std::string bytes, std::size_t chunk, std::chrono::milliseconds pause) {
  auto shared = std::make_shared<std::string>(std::move(bytes));
  server_->Get(path, [shared, chunk, pause](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(shared->size(), "application/gzip",
                             [shared, chunk, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) std::this_thread::sleep_for(pause);
                               sink.write(shared->data() + offset, std::min(chunk, shared->size() - offset));
                               return true;
                             });
  });
}

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace pm::test

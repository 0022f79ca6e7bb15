/*
 * Turns painter callbacks into JPEG, PNG and WebP bytes, packs named contents into a gzipped tar,
 * and issues a small certificate chain. The picture encoders start from one shared step that calls
 * the painter for each pixel and fills a packed RGB buffer, which they then hand to their library.
 * Results come back as byte strings, except for the certificates, which go straight to a folder.
 * Archive bytes depend on the entries alone, while the TLS keys are drawn anew at each call, so
 * those files differ from run to run.
 */
#include "world_gen/media.hpp"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>

#include "test_tools/deflate.hpp"

namespace pm::worldgen {

namespace {

// Rows run from top to bottom with three bytes per pixel and no padding, so pixel (x, y) starts at
// (y * width + x) * 3: with width 4, (1, 2) starts at byte 27. The encoders compute their row
// addresses from this layout.
std::vector<std::uint8_t> pixels(int width, int height, const Painter& paint) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = paint(x, y);
      out[i++] = c.r;
      out[i++] = c.g;
      out[i++] = c.b;
    }
  return out;
}

// Appends the most significant byte first, as PNG requires: 258 becomes 00 00 01 02.
void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
}

// The length field counts the data alone, but the checksum covers the type and the data. IEND
// therefore has length 0 and still a CRC over its four letters. `type` must hold at least four
// characters.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string encode_jpeg(int width, int height, const Painter& paint, int quality) {
  auto rgb = pixels(width, height, paint);
  jpeg_compress_struct c{};
  // The standard handler ends the process on a fatal libjpeg error, so such a failure does not
  // reach the caller as an exception. It must be attached before the compressor is created.
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null makes jpeg_mem_dest allocate the buffer and replace it as it grows. Pointer
  // and size are final after jpeg_finish_compress, and the buffer is then ours to free().
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = rgb.data() + static_cast<std::size_t>(c.next_scanline) * static_cast<std::size_t>(width) * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&c);
  free(buffer);
  return out;
}

std::string encode_png(int width, int height, const Painter& paint) {
  auto rgb = pixels(width, height, paint);
  std::string raw;
  // PNG wants a filter byte before each row, so the raw data takes height * (width * 3 + 1) bytes:
  // 64 by 64 pixels give 64 * 193 = 12352.
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3,
               static_cast<std::size_t>(width) * 3);
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes; without it the string would stop after the second
  // byte.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk(png, "IHDR", header);
  // Window bits 15 ask for the zlib wrapper that IDAT must carry, where the archive below uses 31
  // for a gzip one.
  chunk(png, "IDAT", testtools::deflate_bytes(raw, 15));
  chunk(png, "IEND", "");
  return png;
}

std::string encode_webp(int width, int height, const Painter& paint) {
  auto rgb = pixels(width, height, paint);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out);
  if (size == 0) throw std::runtime_error("webp encoding failed");
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

// Each '/' in a name yields a folder entry: "worlds/1/0.6/3.jpg" adds "worlds/", "worlds/1/" and
// "worlds/1/0.6/". The set keeps a folder shared by many files from being added more than once.
std::string pack_tar_gz(std::vector<TarEntry> entries) {
  std::set<std::string> folders;
  for (const auto& e : entries)
    for (auto slash = e.name.find('/'); slash != std::string::npos; slash = e.name.find('/', slash + 1))
      folders.insert(e.name.substr(0, slash + 1));
  for (const auto& f : folders) entries.push_back({f, "", 0755});
  // A prefix sorts before the longer names it starts, so "bot/" precedes "bot/main.py" and folders
  // exist before their files on extraction.
  std::sort(entries.begin(), entries.end(), [](const TarEntry& a, const TarEntry& b) { return a.name < b.name; });

  std::string tar;
  archive* a = archive_write_new();
  archive_write_set_format_ustar(a);
  // Keeps the last block from being padded to the full tar block size.
  archive_write_set_bytes_in_last_block(a, 1);
  // Without captures the lambda converts to the C callback; the target string travels through the
  // user pointer. Returning n reports that the whole block was taken.
  auto writer = [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  if (archive_write_open(a, &tar, nullptr, writer, nullptr) != ARCHIVE_OK) throw std::runtime_error("archive open");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    const bool folder = e.name.ends_with('/');
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(e.content.size()));
    archive_entry_set_mtime(entry, 0, 0);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error("archive entry " + e.name);
    if (!folder && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return testtools::deflate_bytes(tar, 31);  // gzip: zlib writes no name and time 0
}

namespace {

void set_cn(X509_NAME* name, const std::string& cn) {
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
}

// A leading "critical," in the value is parsed by OpenSSL as the critical flag. X509_add_ext
// stores a copy, so the extension is freed here. Call it before X509_sign, since the signature
// covers the extensions.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The caller owns the result and still has to set names and extensions and sign it. Version value
// 2 means X.509 v3, which extensions need. Validity starts a day back, so a clock slightly behind
// still accepts it.
X509* new_cert(EVP_PKEY* key, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 3650);
  X509_set_pubkey(cert, key);
  return cert;
}

template <class F>
std::string pem(F&& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied before it is freed.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

// The CA is self-signed: subject and issuer are equal and its own key signs it. The host
// certificate takes its issuer name from the CA's subject so that the chain matches. The CA key is
// not saved, so ca.pem cannot vouch for further certificates later.
void write_tls(const std::filesystem::path& dir, const std::vector<std::string>& hosts) {
  std::filesystem::create_directories(dir);
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!ca_key || !key) throw std::runtime_error("key generation failed");
  X509* ca = new_cert(ca_key, 1);
  set_cn(X509_get_subject_name(ca), "Pellmora demo CA");
  set_cn(X509_get_issuer_name(ca), "Pellmora demo CA");
  add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  X509_sign(ca, ca_key, EVP_sha256());

  X509* cert = new_cert(key, 2);
  set_cn(X509_get_subject_name(cert), hosts.empty() ? "localhost" : hosts.front());
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  std::string san;
  for (const auto& h : hosts) san += "DNS:" + h + ",";
  // Ending with localhost avoids a dangling comma and keeps the list valid without hosts:
  // {"a.test"} gives "DNS:a.test,DNS:localhost".
  san += "DNS:localhost";
  add_ext(cert, ca, NID_subject_alt_name, san);
  add_ext(cert, ca, NID_ext_key_usage, "serverAuth");
  X509_sign(cert, ca_key, EVP_sha256());

  const auto save = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  };
  save("ca.pem", pem([&](BIO* b) { PEM_write_bio_X509(b, ca); }));
  save("cert.pem", pem([&](BIO* b) { PEM_write_bio_X509(b, cert); }));
  // No cipher is given, so key.pem loads without a passphrase.
  save("key.pem", pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); }));
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);
}

}  // namespace pm::worldgen

#pragma once
// Test keys for crash and bug reports, and a recipient that opens what the application sealed.
#include <string>
#include <string_view>

#include "system/report_crypto.hpp"

namespace pm::test {

struct ReportKeyPairs {
  system::ReportKeys public_keys;
  std::string first_private_pem;
  std::string second_private_pem;
};

// Two 4096-bit pairs, generated once and kept in the test build folder for later processes.
const ReportKeyPairs& report_key_pairs();

std::string base64_decode(std::string_view text);
// Unwraps the content key with one private key (RSA-OAEP SHA-256) and opens the AES-GCM
// output (tag last); throws on any failure.
std::string open_sealed(std::string_view private_pem, std::string_view wrapped_key_b64,
                        std::string_view nonce_b64, std::string_view sealed);
// Decodes a whole xz stream; throws when it is not one.
std::string xz_decode(std::string_view stream);

}  // namespace pm::test

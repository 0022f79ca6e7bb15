#pragma once
// The new "bindingOverrides" setting for the application's key bindings: the overrides of other
// actions are kept, those of the application's actions are replaced, and the new entries reuse
// the identifiers of the replaced ones before taking fresh version-4 UUIDs.
#include <cstddef>
#include <functional>
#include <string>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "data/config.hpp"

namespace pm::dofus {

// Fills the buffer with random bytes; false when no random bytes can be had.
using RandomBytes = std::function<bool(unsigned char* buffer, std::size_t size)>;
bool system_random_bytes(unsigned char* buffer, std::size_t size);  // OpenSSL

// A version-4 UUID, 36 lower-case characters with hyphens; fails without random bytes.
Result<std::string> random_uuid_v4(const RandomBytes& random = system_random_bytes);

// `current` is the file's "bindingOverrides" value (an empty object when it has none). The answer
// is {"value": "<compact overrides document>"}. Fails only when a fresh identifier is needed and
// no random bytes can be had: then nothing may be written.
Result<json::Value> build_binding_overrides(const json::Value& current, const data::BindingMap& bindings,
                                            const RandomBytes& random = system_random_bytes);

}  // namespace pm::dofus

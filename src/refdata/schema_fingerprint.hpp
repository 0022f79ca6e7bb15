#pragma once
// The reference snapshot's marker also names the schema this build expects: its token is the
// archive's sha256, ":", and the SHA-256 of the refreshed table names (each followed by a line
// feed) and of the routing tables' exact definition text.
#include <array>
#include <string>
#include <string_view>

namespace pm::refdata {

extern const std::array<std::string_view, 75> kReferenceTables;

std::string reference_schema_fingerprint(std::string_view token);

}  // namespace pm::refdata

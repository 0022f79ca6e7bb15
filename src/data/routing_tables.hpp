#pragma once
// The routing batch of topology.db: ten CREATE TABLE IF NOT EXISTS statements in one exact text,
// which the migrations run and the schema fingerprint hashes.
#include <string_view>
#include <vector>

namespace pm::data {

// Ten CREATE TABLE IF NOT EXISTS statements, 2,503 bytes, byte for byte fixed.
std::string_view routing_table_mirrors();
// The names of those ten tables, in the batch's order.
std::vector<std::string_view> routing_table_names();

}  // namespace pm::data

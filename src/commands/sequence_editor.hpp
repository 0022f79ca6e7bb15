#pragma once
// The transport worker's form of a sequence-editor request.
#include <string>
#include <utility>

#include "core/json/value.hpp"
#include "records/sequence_editor.hpp"

namespace pm::commands {

// The operation text as the kind, and the written request without "op" (the last member moved
// into its place); an empty object when the written form is not an object.
std::pair<std::string, json::Value> sequence_editor_worker_request(const records::SequenceEditorRequest& request);

}  // namespace pm::commands

#include "records/file_profile.hpp"

using pm::json::Record;
using pm::records::FileProfile;

const Record<FileProfile>& pm::json::RecordOf<FileProfile>::table() {
  using T = FileProfile;
  static const auto t = Record<T>("FileProfile")
                            .required("existed", &T::existed)
                            .with_default("player", &T::player)
                            .with_default("presetUids", &T::presetUids);
  return t;
}

namespace pm::records {

json::Value write_file_profile(const FileProfile& profile) { return json::write(profile); }

}  // namespace pm::records

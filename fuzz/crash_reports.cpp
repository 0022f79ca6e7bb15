// The inputs of crash reports: the bot's captures index and pictures attached to a report, the
// pending reports' envelopes and meta read by the list, the sweep and the discard, and the
// masking of what a report carries.
//
// Input: one byte choosing the reader, then parts separated by the bytes "\0|\0". Beyond not
// crashing: at most four pictures are attached, each named as a capture, no larger than the
// limit and exactly the bytes of its file; the list, the sweep and the discard (of a report named
// by the input) never touch a file outside the folder of pending reports; a text masked as a
// stream is masked as it is whole; the page's meta masked writes as JSON.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/base64.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"
#include "system/crash_captures.hpp"
#include "system/pending_reports.hpp"
#include "system/report_housekeeping.hpp"
#include "system/report_masking.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::fuzz::require;

using pm::fuzz::parts_of;

void put(const stdfs::path& file, std::string_view bytes) {
  stdfs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the code under test opens it.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file beside the folders under test, which nothing may touch.
stdfs::path sentinel(const stdfs::path& root) {
  // The file bears a valid capture's name, so only its folder sets it apart from a picture that
  // may be attached.
  const auto file = root / "keep" / "capture-1.jpg";
  put(file, "kept");
  return file;
}

// Lays out one session, attaches its pictures through an encrypt step that keeps the plaintext,
// then compares that plaintext with the input. The folder is rebuilt for each input, so no file
// carries over.
void captures(std::string_view text) {
  const auto root = pm::fuzz::scratch() / "captures";
  stdfs::remove_all(root);
  const auto keep = sentinel(root);
  // The index and up to five pictures, one more than may be attached. parts_of returns at least
  // one part, so parts[0] exists even for an empty text.
  const auto parts = parts_of(text, 6);
  const auto folder = root / "session" / "crash-captures";
  put(folder / "index.json", parts[0]);
  // Part i becomes capture-i.jpg; the last check below relies on this numbering to get from a name
  // back to its bytes.
  for (std::size_t i = 1; i < parts.size(); ++i) put(folder / ("capture-" + std::to_string(i) + ".jpg"), parts[i]);
  stdfs::create_directories(root / "report");
  std::string sealed;
  pm::system::CaptureRequest request;
  request.report_folder = root / "report";
  request.session_id = "s1";
  request.session_folder = root / "session";
  request.sessions_root = root;
  // Stands in for encryption: it copies the payload into `sealed` and answers fixed strings, so
  // the checks can read what would have been encrypted.
  request.encrypt = [&](std::string_view payload) -> pm::Result<pm::system::EncryptedBugReport> {
    sealed = std::string(payload);
    return pm::system::EncryptedBugReport{"Y2lwaGVy", "bm9uY2U=", "a2V5", "a2V5", "test"};
  };
  const auto attached = pm::system::attach_game_captures(request);
  require(pm::fuzz::file_bytes(keep) == "kept", "a file outside the captures folder is untouched");
  // A refusal or a count of zero is a valid outcome. The check of the kept file comes first so
  // that it covers these cases too.
  if (!attached.ok() || *attached == 0) return;
  require(*attached <= pm::system::kMaxCaptures, "at most four pictures are attached");
  require(stdfs::exists(root / "report" / "captures.json"), "attached pictures are stored in the report");
  const auto payload = pm::json::parse(sealed);
  require(payload["images"].size() == *attached, "the count is that of the pictures sealed");
  for (const auto& image : payload["images"]) {
    const auto name = image["name"].get<std::string>();
    // Must come before the number is read: substr and stoul throw on a name that is too short or
    // has no digits.
    require(pm::system::is_capture_name(name), "only captures are attached");
    const auto jpeg = pm::text::base64_decode(image["jpegB64"].get<std::string>());
    require(jpeg && jpeg->size() <= pm::system::kMaxCapturePicture, "a picture stays within its limit");
    // "capture-" is 8 characters, so "capture-2.jpg" leaves "2.jpg"; stoul stops at the dot and
    // gives 2, the index of the part written to that file.
    const std::size_t n = std::stoul(name.substr(8));
    require(n < parts.size() && *jpeg == parts[n], "a picture is the bytes of its file");
  }
}

void pending(std::string_view text) {
  const auto root = pm::fuzz::scratch() / "pending";
  stdfs::remove_all(root);
  const auto keep = sentinel(root);
  // Four parts are used. The limit of five lets a last, unread part take any surplus, so the name
  // in parts[3] never contains a separator.
  const auto parts = parts_of(text, 5);
  const auto account = pm::system::pending_root(root / "data") / "u1";
  put(account / "20261201T120000000-0000abcd" / "envelope.json", parts[0]);
  if (parts.size() > 1) put(account / "20261201T120000000-0000abcd" / "meta.json", parts[1]);
  if (parts.size() > 2) put(account / ".tmp-20261202T120000000-0000abce" / "envelope.json", parts[2]);
  // The same text is tried below as a report's name, then as the account's. Without a fourth part
  // it names the report just written, so the first discard has a real target.
  const std::string named = parts.size() > 3 ? std::string(parts[3]) : "20261201T120000000-0000abcd";
  // The readers run before the sweep and the discards, while the folders are still as laid out
  // above.
  for (const auto& summary : pm::system::list_pending_reports(root / "data", "u1")) (void)pm::json::to_compact(pm::system::to_json(summary));
  (void)pm::json::to_compact(pm::system::to_json(pm::system::summarize_pending_report(account, "20261201T120000000-0000abcd")));
  // A fixed clock makes an input replay the same on any day. It reads 2026-12-23 04:26:40 UTC,
  // about 21.7 days after the createdAt of the seed envelope.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'798'000'000));
  (void)pm::json::to_compact(pm::system::to_json(pm::system::sweep_pending_reports(pm::system::pending_root(root / "data"), now)));
  (void)pm::system::discard_pending_report(root / "data", "u1", named);
  (void)pm::system::discard_pending_report(root / "data", named, "20261201T120000000-0000abcd");
  require(pm::fuzz::file_bytes(keep) == "kept", "a file outside the pending reports is untouched");
}

void masking(std::string_view text) {
  const std::vector<std::string> profiles{"/home/eni", "/home/Éloïse"};
  const auto whole = pm::system::mask_report_text(text, profiles);
  pm::system::MemorySource inner(text);
  pm::system::MaskingSource stream(inner, profiles);
  std::string streamed;
  // Smaller than most of the allowed input sizes, so text to be masked can straddle two reads.
  // 2500 masked bytes take at least three reads, then one that returns 0.
  char buffer[1000];
  for (;;) {
    const auto n = stream.read(buffer, sizeof buffer);
    require(n.ok(), "reading masked memory never fails");
    if (*n == 0) break;
    streamed.append(buffer, *n);
  }
  require(streamed == whole, "a text masked as a stream is masked as it is whole");
  // Only input that parses as JSON gets here; the same bytes have already been masked as plain
  // text.
  if (const auto meta = pm::json::try_parse(text)) (void)pm::json::to_compact(pm::system::mask_report_meta(*meta, profiles));
}

void seeds(const pm::fuzz::SeedSink& seed) {
  // `kind` becomes the first byte, which the entry point reduces modulo 3; 0, 1 and 2 therefore
  // pick captures, pending and masking.
  const auto with = [&](char kind, std::string_view name, std::vector<std::string_view> parts) {
    seed(name, std::string(1, kind) + pm::fuzz::joined(parts));
  };
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF" + std::string(64, 'x') + "\xFF\xD9";
  with(0, "captures",
       {R"({"images":[{"name":"capture-1.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":3.5},)"
        R"({"name":"capture-2.jpg","takenAt":"2026-12-01T12:00:01Z","secondsBeforeFailure":2}]})",
        jpeg, jpeg});
  with(0, "captures-escape",
       {R"({"images":[{"name":"../keep/capture-1.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":1},)"
        R"({"name":"capture-01.jpg","takenAt":"x","secondsBeforeFailure":-1},{"name":"capture-3.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":1e308}]})",
        "not a picture", jpeg, jpeg});
  // Five entries over four files, with capture-1.jpg listed twice: both a duplicate and an index
  // longer than the limit.
  with(0, "captures-many",
       {R"({"images":[{"name":"capture-1.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":1},{"name":"capture-1.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":1},{"name":"capture-2.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":1},{"name":"capture-3.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":1},{"name":"capture-4.jpg","takenAt":"2026-12-01T12:00:00Z","secondsBeforeFailure":1}]})",
        jpeg, jpeg, jpeg, jpeg});
  const std::string_view envelope =
      R"({"scheme":"hybrid-v1","nonceB64":"bm9uY2U=","encryptedKeyB64":"a2V5","encryptedKeyAiopsB64":"a2V5","code":"bot_crash",)"
      R"("sessionRef":"0123456789abcdef","source":"bot","sha256":"00","parts":1,"size":10,"createdAt":"2026-12-01T12:00:00.000Z",)"
      R"("signature":"0123456789abcdef","botVersion":"1.2.3"})";
  with(1, "pending", {envelope, R"({"page":"run","token":"secret"})"});
  // Both years lie outside what a signed 64-bit count of nanoseconds since 1970 can hold, roughly
  // 1677 to 2262.
  with(1, "pending-old", {R"({"code":"x","createdAt":"1600-01-01T00:00:00Z"})", "{}", R"({"createdAt":"2263-01-01T00:00:00Z"})"});
  with(1, "pending-discard", {envelope, "{}", "{}", "../../keep"});
  with(1, "pending-broken", {"{", "[]", "", ".."});
  with(2, "masking", {"Traceback (most recent call last):\n  File \"/home/eni/.local/share/bot/run.py\", line 3\n"
                      "https://user:pw@example.com/x Authorization: Bearer abc.def\n"});
  // The raw literal keeps the escapes as written, so the profile paths appear only in escaped
  // form. It is also valid JSON, so the meta masking runs as well.
  with(2, "masking-escaped", {R"({"path":"\/home\/eni\/x","other":"\u002fhome\u002f\u00c9lo\u00efse/y","password":"p"})"});
  with(2, "masking-percent", {"file:///home/%C3%89lo%C3%AFse/bot.log\r\nC:\\Users\\eni\\x"});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Reading data[0] needs one byte. Returning -1 tells libFuzzer to keep the input out of the
  // corpus.
  if (size < 1 || size > 256 * 1024) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: captures(text); break;
    case 1: pending(text); break;
    case 2: masking(text); break;
  }
  return 0;
}

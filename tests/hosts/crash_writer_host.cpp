// Runs one of the application's writers so that the crash-safety harness can kill it.
//
//   crash_writer_host prepare WRITER DIR   lays down the state before the change
//   crash_writer_host write WRITER DIR     makes the change; prints "ready" first, then
//                                          "points <n> micros <t>" once done
//
// A change of several steps (migrations one after the other) copies the folder after each step
// but the last into $PELLMORA_STEP_COPIES/<i> when that is set: the states a kill may leave.
//
// Every write, fsync and rename on a file this process makes while the change runs is counted
// (the calls are wrapped here, in front of the C library). With PELLMORA_KILL_AT=<k> the
// process SIGKILLs itself right after the k-th of them, as a crash at that instant would.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "bot/bot_process_file.hpp"
#include "bot/run_state.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "data/characters.hpp"
#include "dofus/managed_write.hpp"
#include "dofus/writer_state.hpp"
#include "data/migrations.hpp"
#include "data/sessions_db.hpp"
#include "data/settings.hpp"
#include "refdata/install.hpp"
#include "support/archive_builder.hpp"
#include "support/fixtures/old_layouts.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::json::Value;

// Switched on just around each step, so the preparation, the "ready" line and the copies between
// steps get no number.
std::atomic<bool> counting{false};
// Runs on across all the steps of a change and is not reset: if the first step passes 10 points,
// the second starts at 11.
std::atomic<long> points{0};
// At 0 nothing is killed, since the first point counted is 1. Set before the first step and only
// read afterwards.
long kill_at = 0;

// Called by each wrapper after the real call has returned, whatever its result, so a failed call
// takes a number too.
void passed_point() {
  if (!counting.load(std::memory_order_relaxed)) return;
  // The atomic increment hands each caller its own number, so one call alone can match. SIGKILL
  // cannot be caught: no destructor runs and no stream buffer is flushed. What the kernel already
  // accepted survives, so this shows the death of the process and not a power cut.
  if (++points == kill_at) ::kill(::getpid(), SIGKILL);
}

// RTLD_NEXT looks the name up in the libraries loaded after this program, past the wrapper of the
// same name. A plain call to write() inside the wrapper would call itself without end.
template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The wrapped calls: the standard streams (the harness's own pipe, the log) are not counted.
extern "C" {
ssize_t write(int fd, const void* buf, size_t n) {
  // Looked up once, at the first call; the initialisation of a function-local static is
  // thread-safe.
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t r = next(fd, buf, n);
  // Without this test, a line logged by a step would shift the numbers of the file writes after
  // it. A short write counts as one point like a full one.
  if (fd > 2) passed_point();
  return r;
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const ssize_t r = next(fd, buf, n, at);
  passed_point();
  return r;
}
// A symbol of its own: a library that calls the 64-bit name would not pass through the pwrite
// wrapper and its writes would go uncounted.
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const ssize_t r = next(fd, buf, n, at);
  passed_point();
  return r;
}
int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  const int r = next(fd);
  passed_point();
  return r;
}
int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  const int r = next(fd);
  passed_point();
  return r;
}
// Counted once the name has changed: a kill at this number leaves the new file under the final
// name, a kill at the number before it leaves the old one there.
int rename(const char* from, const char* to) noexcept {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  const int r = next(from, to);
  passed_point();
  return r;
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  const int r = next(from_dir, from, to_dir, to);
  passed_point();
  return r;
}
// Renames that carry flags, such as the exchange of two names, come through here and not through
// the two wrappers above.
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) noexcept {
  static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const int r = next(from_dir, from, to_dir, to, flags);
  passed_point();
  return r;
}
}

namespace {

using Step = std::function<void(const stdfs::path&)>;
// The two parts run in separate invocations on the same folder, so the steps can rely only on what
// prepare left on disk. Steps run in order, each on the result of the one before.
struct Writer {
  Step prepare;
  std::vector<Step> steps;
};

// A document big enough to take many writes: `n` members of a few hundred bytes.
std::string document(int n, char fill) {
  // With n = 400 the values alone make 120,000 bytes, against 1,200 with n = 4. Old and new also
  // use another fill letter, so a mix of the two can be recognised.
  Value doc = Value::object();
  for (int i = 0; i < n; ++i) doc["entry-" + std::to_string(i)] = std::string(300, fill);
  return pm::json::to_pretty(doc);
}

// Numbering starts at 0, so a smaller set is contained in a larger one: seq-0 and seq-1 exist both
// with 2 and with 300 profiles, and the flag tells which version they come from.
pm::data::UserSettings settings_with(int profiles, bool flag) {
  pm::data::UserSettings s;
  for (int i = 0; i < profiles; ++i) {
    pm::data::BotOptionsData o;
    o.loopMode = flag;
    s.sequences["seq-" + std::to_string(i)] = o;
  }
  return s;
}

// The old state has readAt 1 with 2 characters, the new one readAt 2 with 400, so each version can
// be told by either value.
Value roster(int read_at, int characters) {
  Value list = Value::array();
  for (int i = 0; i < characters; ++i) list.push_back(Value{{"name", "Perso" + std::to_string(i)}});
  return Value{{"type", "account_roster"},
               {"account", "acc"},
               {"readAt", read_at},
               {"servers", Value::array({Value{{"id", 3}, {"characters", list}}})}};
}

// A game settings file whose key bindings are the player's own.
std::string game_settings() {
  // The value of bindingOverrides is itself JSON held in a string, hence the escaped quotes. The
  // two raw literals are joined into one text by the compiler.
  return R"({"a":{"value":1},"bindingOverrides":{"value":"{\"bindings\":[{\"action\":\"Bot/go\",\"id\":\"id-1\",)"
         R"(\"path\":\"<Keyboard>/q\"}]}"}})";
}

// The start time follows from the pid, 1011 for pid 11 and 1022 for pid 22, so a record that mixes
// two writes would show a pair that does not fit.
pm::bot::BotProcessFile bot_record(std::uint32_t pid, const char* session) {
  pm::bot::BotProcessFile r;
  r.pid = pid;
  r.startTime = 1000 + pid;
  r.sessionId = session;
  r.userId = "user-1";
  r.spawnedAtIso = "2026-01-01T00:00:00.000000";
  return r;
}

// A component of 40 files, version `v`, unpacked and swapped in as the installer does.
void install_component_version(const stdfs::path& d, const std::string& v) {
  const stdfs::path archive = d / (v + ".tar.gz");
  // An archive already in place is reused. The write phase depends on this: its archive was built
  // by prepare, so building it adds no points to the change.
  if (!stdfs::exists(archive)) {
    pm::test::ArchiveBuilder b;
    // Each file starts with the version, followed by 600 copies of a letter that goes round the
    // alphabet: file 27 gets 'b', as 27 % 26 is 1.
    for (int i = 0; i < 40; ++i) b.file("lib/f" + std::to_string(i), v + std::string(600, static_cast<char>('a' + i % 26)));
    pm::fs::write_file_atomically(archive, b.tar_gz());
  }
  const stdfs::path key = d / "root" / "components" / "python-portable";
  // The slot is kept in a local so that it lives until the extraction has ended. A refused claim
  // or a failed extraction becomes an exception, which main turns into status 1.
  auto slot = pm::refdata::InstallSlot::claim(key, "python-portable", "universal");
  if (!slot) throw std::runtime_error(slot.error());
  auto r = pm::refdata::extract_component_archive({}, archive, key / "universal", v);
  if (!r) throw std::runtime_error(r.error());
}

// Built at the first call and kept for the life of the process, so the iterator main takes from it
// stays valid.
const std::map<std::string, Writer>& writers() {
  namespace fx = pm::test::fixtures;
  static const std::map<std::string, Writer> table{
      {"atomic_file",
       {[](const stdfs::path& d) { pm::fs::write_file_atomically(d / "doc.json", document(4, 'a')); },
        {[](const stdfs::path& d) { pm::fs::write_file_atomically(d / "doc.json", document(400, 'b')); }}}},
      // The deliberately unsafe double: truncates the file and writes it in place, in pieces.
      {"torn_in_place",
       {[](const stdfs::path& d) { pm::fs::write_file_atomically(d / "doc.json", document(4, 'a')); },
        {[](const stdfs::path& d) {
          // Built before the file is opened, as O_TRUNC empties it at once. The open itself is not
          // a counted point.
          const std::string text = document(400, 'b');
          const int fd = ::open((d / "doc.json").c_str(), O_WRONLY | O_TRUNC);
          // The write called here is the wrapper above, so each piece is a point of its own: over
          // 120,000 bytes in pieces of 4096 make at least 30 places to be killed.
          for (std::size_t at = 0; at < text.size(); at += 4096)
            if (::write(fd, text.data() + at, std::min<std::size_t>(4096, text.size() - at)) < 0) break;
          ::fsync(fd);
          ::close(fd);
        }}}},
      {"settings_store",
       {[](const stdfs::path& d) {
          pm::data::SettingsManager store(d / "settings");
          (void)store.save_user_settings(std::string("user-1"), settings_with(2, false));
          // A second kind of data beside the settings; the step below saves only the settings.
          store.save_pending_deletions(std::string("user-1"), {"sequence:old"});
        },
        {[](const stdfs::path& d) {
          pm::data::SettingsManager store(d / "settings");
          (void)store.save_user_settings(std::string("user-1"), settings_with(300, true));
        }}}},
      {"settings_blob",
       {[](const stdfs::path& d) {
          pm::data::SettingsManager store(d / "settings");
          (void)store.write_user_settings_blob(std::string("user-1"), Value{{"global", Value::object()}});
        },
        {[](const stdfs::path& d) {
          pm::data::SettingsManager store(d / "settings");
          (void)store.write_user_settings_blob(std::string("user-1"), pm::json::parse(document(300, 'c')));
        }}}},
      {"pending_deletions",
       {[](const stdfs::path& d) {
          pm::data::SettingsManager store(d / "settings");
          store.save_pending_deletions(std::string("user-1"), {"sequence:a"});
        },
        {[](const stdfs::path& d) {
          pm::data::SettingsManager store(d / "settings");
          std::vector<std::string> keys;
          // None of the keys s0 to s499 equals the "sequence:a" laid down before, so old and new
          // entries stay distinguishable.
          for (int i = 0; i < 500; ++i) keys.push_back("sequence:s" + std::to_string(i));
          store.add_pending_deletions(std::string("user-1"), keys);
        }}}},
      {"characters_store",
       {[](const stdfs::path& d) { (void)pm::data::store_account_roster(d, std::string("user-1"), roster(1, 2)); },
        {[](const stdfs::path& d) { (void)pm::data::store_account_roster(d, std::string("user-1"), roster(2, 400)); }}}},
      {"bot_process_file",
       {[](const stdfs::path& d) { (void)pm::bot::save_bot_process_file(d / "bot-process.json", bot_record(11, "s-old")); },
        {[](const stdfs::path& d) { (void)pm::bot::save_bot_process_file(d / "bot-process.json", bot_record(22, "s-new")); },
         [](const stdfs::path& d) { pm::bot::update_bot_process_game_fields(d / "bot-process.json", 77, 88); },
         [](const stdfs::path& d) { pm::bot::update_bot_process_session(d / "bot-process.json", "s-last"); }}}},
      {"topology_migrations",
       {[](const stdfs::path& d) {
          // The folder has to exist first: SQLite creates a database file but not the directories
          // above it.
          stdfs::create_directories(d / "topology");
          fx::topology_with_sequences_fk(d / "topology" / "topology.db");
        },
        {[](const stdfs::path& d) { (void)pm::data::migrate_circuit_items_fk(d / "topology" / "topology.db"); },
         [](const stdfs::path& d) { (void)pm::data::migrate_sequences_user_id(d / "topology" / "topology.db"); },
         [](const stdfs::path& d) { (void)pm::data::migrate_cloud_pending(d / "topology" / "topology.db"); },
         [](const stdfs::path& d) { (void)pm::data::ensure_game_map_references(d / "topology" / "topology.db"); },
         [](const stdfs::path& d) { (void)pm::data::realign_schedule_owners(d / "topology" / "topology.db"); },
         [](const stdfs::path& d) { (void)pm::data::ensure_route_indexes(d / "topology" / "topology.db"); }}}},
      // A key-binding write on a game folder: the player's value recorded first, then the file.
      {"game_bindings",
       {[](const stdfs::path& d) {
          stdfs::create_directories(d / "game" / "Shared");
          pm::fs::write_file_atomically(d / "game" / "version", "3.0");
          pm::fs::write_file_atomically(d / "game" / "Shared" / "dofus.json", game_settings());
        },
        {[](const stdfs::path& d) {
          // The names Bot/a0 to Bot/a49 do not touch Bot/go, the binding already in the player's
          // file.
          pm::data::BindingMap bindings;
          for (int i = 0; i < 50; ++i) bindings["Bot/a" + std::to_string(i)] = {"KeyB", {"ctrl"}, "b"};
          // Named so that it lasts to the end of the lambda; an unnamed result would be destroyed
          // before the write begins.
          auto held = pm::dofus::lock_game_folder(d / "game");
          (void)pm::dofus::managed_write_bindings(pm::dofus::dofus_paths_from_root(d / "game"), bindings, false, false);
        }}}},
      {"component_one_whole_copy_at_every_instant",
       {[](const stdfs::path& d) {
          install_component_version(d, "v1");
          pm::test::ArchiveBuilder b;
          // The same contents as install_component_version would build for "v2", under the archive
          // name it looks for. The two must stay alike, since the step takes this archive as it
          // is.
          for (int i = 0; i < 40; ++i) b.file("lib/f" + std::to_string(i), "v2" + std::string(600, static_cast<char>('a' + i % 26)));
          pm::fs::write_file_atomically(d / "v2.tar.gz", b.tar_gz());
        },
        {[](const stdfs::path& d) { install_component_version(d, "v2"); }}}},
      {"sessions_steps",
       {[](const stdfs::path& d) { fx::sessions_with_old_loot(d / "sessions.db"); },
        {[](const stdfs::path& d) { (void)pm::data::open_sessions_db_rw(d / "sessions.db"); }}}},
  };
  return table;
}

}  // namespace

// Status 2 stands for a wrong command line or an unknown writer, 1 for an exception from the
// writer, 0 for a finished phase. A killed run has no status of its own and ends by signal.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: crash_writer_host prepare|write WRITER DIR\n";
    return 2;
  }
  const std::string phase = argv[1];
  const auto it = writers().find(argv[2]);
  if (it == writers().end()) {
    std::cerr << "unknown writer " << argv[2] << "\n";
    return 2;
  }
  const stdfs::path dir = argv[3];
  try {
    if (phase == "prepare") {
      it->second.prepare(dir);
      return 0;
    }
    // Read after the prepare branch has returned, so the variable has no effect on that phase.
    // Text that is not a number gives 0, hence no kill.
    if (const char* at = std::getenv("PELLMORA_KILL_AT")) kill_at = std::atol(at);
    // The flush matters: SIGKILL would discard a line still in the buffer, and the reader would
    // not see that the change was about to start.
    std::cout << "ready" << std::endl;
    const auto start = std::chrono::steady_clock::now();
    const char* copies = std::getenv("PELLMORA_STEP_COPIES");
    const auto& steps = it->second.steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      counting = true;
      steps[i](dir);
      counting = false;
      // With six steps the copies are 0 to 4, the last state being the folder itself. Counting is
      // off here, so the copy's own writes take no number. The parent folder must already exist,
      // as copy creates only the last directory of the path.
      if (copies && i + 1 < steps.size())
        stdfs::copy(dir, stdfs::path(copies) / std::to_string(i), stdfs::copy_options::recursive);
    }
    // The clock runs over the whole loop, so the time spent on copies is included when they are
    // asked for.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // The total of an undisturbed run gives the useful range for PELLMORA_KILL_AT: 1 to n. A
    // larger number lets the change finish and this line appear.
    std::cout << "points " << points.load() << " micros " << micros << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "crash_writer_host: " << e.what() << "\n";
    return 1;
  }
}

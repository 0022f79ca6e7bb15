// The game's screen preferences in the registry stand-in and their capture.
#include "dofus/screen_prefs.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "dofus/profile_store.hpp"
#include "game_file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

using namespace testing;

TEST(ScreenPrefs, ValueNamesAndDwordValuesThereAndBack) {
  // The stored name is the preference's name, "_h" and a number computed from that name. The
  // literals fix the result, because with another suffix the game's own value would be missed.
  EXPECT_EQ(unity_pref_value_name("Screenmanager Resolution Width"), "Screenmanager Resolution Width_h182942802");
  EXPECT_EQ(unity_pref_value_name("Screenmanager Fullscreen mode"), "Screenmanager Fullscreen mode_h3630240806");
  EXPECT_EQ(unity_pref_value_name("Screenmanager Resolution Height"), "Screenmanager Resolution Height_h2627697771");
  EXPECT_EQ(unity_pref_value_name("Screenmanager Resolution Use Native"), "Screenmanager Resolution Use Native_h1405027254");

  test::TempDir data;
  RegistryScreenPrefs reg(platform::RegistryStore::under(data.path()));
  const std::string_view w = kScreenPrefNames[1];
  EXPECT_EQ(reg.read_screen_pref(w).value(), std::nullopt) << "no key: absent";
  // The largest 32-bit value. Read back as a signed number it would come out as -1.
  ASSERT_TRUE(reg.write_screen_pref(w, 4294967295LL).ok());
  EXPECT_EQ(reg.read_screen_pref(w).value(), 4294967295u) << "not -1";
  // 2^32 + 7 does not fit into a DWORD; the upper half is cut off and 7 remains.
  ASSERT_TRUE(reg.write_screen_pref(w, (1LL << 32) + 7).ok());
  EXPECT_EQ(reg.read_screen_pref(w).value(), 7u) << "the low 32 bits";
  ASSERT_TRUE(reg.write_screen_pref(w, std::nullopt).ok());
  EXPECT_EQ(reg.read_screen_pref(w).value(), std::nullopt);
  EXPECT_TRUE(reg.write_screen_pref(w, std::nullopt).ok()) << "deleting a missing value succeeds";
  // Deleting the last value leaves the key itself in place, so "no value" and "no key" are
  // different states that both read as absent.
  EXPECT_TRUE(platform::RegistryStore::under(data.path()).key_exists(kGameRegistryKey));

  // A second store on the same folder, used to plant value types that the calls above do not
  // produce.
  auto store = platform::RegistryStore::under(data.path());
  // The length 4 is given because the data begins with zero bytes, where a plain C string would
  // end. Big-endian 00 00 07 80 is 7 * 256 + 128 = 1920.
  ASSERT_TRUE(store.set(kGameRegistryKey, unity_pref_value_name(w), {std::string(platform::kRegDwordBigEndian), std::string("\x00\x00\x07\x80", 4)}).ok());
  EXPECT_EQ(reg.read_screen_pref(w).value(), 1920u);
  // Text is refused even when it spells a number; it is not converted.
  ASSERT_TRUE(store.set(kGameRegistryKey, unity_pref_value_name(w), {std::string(platform::kRegSz), "1920"}).ok());
  EXPECT_FALSE(reg.read_screen_pref(w).ok());
  // The type is right but there are three bytes where a DWORD has four. This is an error and not
  // an absent value, so a damaged entry cannot be recorded as "the player had none".
  ASSERT_TRUE(store.set(kGameRegistryKey, unity_pref_value_name(w), {std::string(platform::kRegDword), "abc"}).ok());
  EXPECT_FALSE(reg.read_screen_pref(w).ok()) << "a wrong size";
}

TEST(CaptureOpeningPreferences, OncePerPeriodNullsWithoutTheKeyAndNothingOnFailure) {
  test::TempDir data, game;
  const auto paths = dofus_paths_from_root(game.path());
  const auto marker = game.path() / kProfileMarkerName;
  RegistryScreenPrefs reg(platform::RegistryStore::under(data.path()));

  // With the closing flag set the capture is refused before the marker is created. The function
  // returns the error text, and nullopt means success.
  EXPECT_EQ(capture_opening_preferences(paths, reg, true), "écriture refusée : Pellmora se ferme");
  EXPECT_EQ(bytes_of(marker), "<missing>");

  ASSERT_EQ(capture_opening_preferences(paths, reg, false), std::nullopt);
  auto recorded = json::parse(bytes_of(marker));
  EXPECT_EQ(recorded["onDisk"], "bot");
  // All four names are recorded even though the registry key does not exist. The nulls matter:
  // they tell the restore to delete values that appear later.
  EXPECT_EQ(recorded["screenPrefs"].size(), 4u);
  EXPECT_TRUE(recorded["screenPrefs"]["Screenmanager Resolution Width"].is_null());

  // The registry now differs from the recorded null. If the second capture read it again, 1920
  // would replace the player's original state.
  ASSERT_TRUE(reg.write_screen_pref(kScreenPrefNames[1], 1920).ok());
  const std::string before = bytes_of(marker);
  ASSERT_EQ(capture_opening_preferences(paths, reg, false), std::nullopt);
  EXPECT_EQ(bytes_of(marker), before) << "a second capture in the period reads nothing";

  // A new game folder is needed, because the first one already has its capture and would return
  // without reading the registry.
  test::TempDir other;
  const auto fresh = dofus_paths_from_root(other.path());
  auto store = platform::RegistryStore::under(data.path());
  // One unreadable value makes the whole capture fail, and no marker with partial preferences is
  // left behind.
  ASSERT_TRUE(store.set(kGameRegistryKey, unity_pref_value_name(kScreenPrefNames[2]), {std::string(platform::kRegSz), "x"}).ok());
  EXPECT_TRUE(capture_opening_preferences(fresh, reg, false).has_value());
  EXPECT_EQ(bytes_of(other.path() / kProfileMarkerName), "<missing>") << "nothing recorded";
}

}  // namespace
}  // namespace pm::dofus

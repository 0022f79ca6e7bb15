// The signed-in account held in memory.
#include "data/user_context.hpp"

#include <gtest/gtest.h>

namespace pm::data {
namespace {

TEST(UserContext, HoldsTheIdExactlyAsGivenUntilCleared) {
  UserContext ctx;
  // The optional alone separates signed-out from signed-in, so the empty string set below must
  // come back as a held value, and std::nullopt is what clears the account.
  EXPECT_EQ(ctx.current_user_id(), std::nullopt);
  ctx.set_current_user_id(" Acc.1 ");
  EXPECT_EQ(ctx.current_user_id(), " Acc.1 ");
  ctx.set_current_user_id("");
  EXPECT_EQ(ctx.current_user_id(), "") << "an empty id is an id";
  ctx.set_current_user_id(std::nullopt);
  EXPECT_EQ(ctx.current_user_id(), std::nullopt);
}

}  // namespace
}  // namespace pm::data

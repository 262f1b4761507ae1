// The later launch's side of the single-instance rule, against scripted first instances.

#include "framework/backend/hand_over.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/handoff_payload.hpp"

namespace fw {
namespace {

using Sent = std::vector<std::pair<std::uint32_t, std::string>>;

// A first instance that takes one message per meeting, as the socket transport does,
// and answers each as the test says.
struct ScriptedPeer final : HandoffPeer {
  ScriptedPeer(Sent& sent, Delivery answer) : sent_(sent), answer_(answer) {}
  Delivery send(std::uint32_t form, std::string_view payload, std::chrono::milliseconds) override {
    sent_.emplace_back(form, std::string(payload));
    return answer_;
  }
  Sent& sent_;
  Delivery answer_;
};

TEST(HandOver, TheDesktopsActivationTokenGoesFirstWhenThereIsOne) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    bool sent;
  };
  const std::array cases{
      Case{"no token", std::nullopt, false},
      Case{"an X11 startup id", "launcher-12_TIME4242", true},
      Case{"a Wayland token", "0e3c4b7a-a2b1-4c4f-9f61-0a1b2c3d4e5f", true},
      Case{"empty", "", false},
      Case{"with a space", "a b", false},
      Case{"with a control character", "a\nb", false},
      Case{"too long", std::string(max_activation_token_size + 1, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sent sent;
    int meetings = 0;
    const HandOver outcome = hand_over([] { return false; },
                                       [&]() -> std::unique_ptr<HandoffPeer> {
                                         ++meetings;
                                         return std::make_unique<ScriptedPeer>(sent, Delivery::handled);
                                       },
                                       "/home/user", {"app", "exampleapp://x"}, c.token);
    EXPECT_EQ(outcome, HandOver::delivered);
    ASSERT_EQ(sent.size(), c.sent ? 2u : 1u);
    if (c.sent) {
      EXPECT_EQ(sent[0], (std::pair<std::uint32_t, std::string>{activation_token_form, *c.token}));
    }
    EXPECT_EQ(sent.back().first, handoff_form_current);
    EXPECT_EQ(meetings, c.sent ? 2 : 1) << "one message per meeting";
  }
}

// What a later launch meets, search by search, and what it makes of it: an instance
// that ends, or sheds the meeting, without taking the message is met again or
// succeeded, never taken for one that took it.
TEST(HandOver, MeetsAgainOrTakesTheNamesWhenTheFirstInstanceDidNotTakeTheMessage) {
  struct Case {
    const char* name;
    // Per search: nullopt when no endpoint is found, else what the one found answers.
    std::vector<std::optional<Delivery>> searches;
    // Per election after the first, lost one: whether it is won; later ones are lost.
    std::vector<bool> elections;
    HandOver outcome;
    int messages;        // sent in all
    int elections_held;  // in all
  };
  const std::array cases{
      Case{"taken at the first meeting", {Delivery::handled}, {}, HandOver::delivered, 1, 0},
      Case{"the instance ends while the message waits: the names are free now",
           {Delivery::refused},
           {true},
           HandOver::elected,
           1,
           1},
      Case{"the instance sheds the meeting under a flood and takes the message at the next",
           {Delivery::refused, Delivery::handled},
           {false},
           HandOver::delivered,
           2,
           1},
      Case{"the endpoint is gone and the names with it", {std::nullopt}, {true}, HandOver::elected, 0, 1},
      Case{"the instance is still starting: its endpoint comes at the third search",
           {std::nullopt, std::nullopt, Delivery::handled},
           {false, false},
           HandOver::delivered,
           1,
           2},
      Case{"an instance that does not answer in time is not asked again",
           {Delivery::failed, Delivery::handled},
           {true},
           HandOver::gave_up,
           1,
           0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sent sent;
    std::size_t searched = 0;
    std::size_t elected = 0;
    const HandOver outcome = hand_over(
        [&] {
          const bool won = elected < c.elections.size() && c.elections[elected];
          ++elected;
          return won;
        },
        [&]() -> std::unique_ptr<HandoffPeer> {
          const std::optional<Delivery> found = searched < c.searches.size() ? c.searches[searched] : std::nullopt;
          ++searched;
          if (!found) return nullptr;
          return std::make_unique<ScriptedPeer>(sent, *found);
        },
        "/home/user", {"app", "exampleapp://x"});
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.messages));
    EXPECT_EQ(elected, static_cast<std::size_t>(c.elections_held));
  }
}

}  // namespace
}  // namespace fw

/*
 * Drives Supervision with a fake clock, a start callback that counts starts and can be made to
 * fail, and a port check that can be made to report the port free. Each scenario is a list of
 * steps at given milliseconds; after each, the test checks the program's state, the number of
 * starts so far and whether on_exit reported giving up. Two further tests check the grey-icon
 * query across two programs and that StampWatch reports each change of a file's stamp once.
 */
#include "windows/tray/supervision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tray {
namespace {

// What a step does: most call Supervision, while kFreePort and kStartsFail only change what the
// fakes report from then on.
enum class Do {
  kStartAll,
  kExit,
  kPortTakenExit,
  kBadSettingsExit,
  kTick,
  kRetryNow,
  kFreePort,
  kStartsFail,
  kRestart,  // its options file changed
};

// told defaults to false, so only steps expecting on_exit to report giving up spell it out.
struct Step {
  Millis at;
  Do action;
  ProgramState state;  // afterwards
  int starts;          // starts so far
  bool told = false;   // on_exit said "gave up just now"
};

// Steps run in order against one fresh Supervision per scenario, with the clock set to each step's
// time first.
struct Scenario {
  const char* what;
  std::vector<Step> steps;
};

constexpr auto kRunning = ProgramState::kRunning;
constexpr auto kWaiting = ProgramState::kWaiting;
constexpr auto kGivenUp = ProgramState::kGivenUp;
constexpr auto kOnTrial = ProgramState::kOnTrial;

// One program, its clock in milliseconds. Delays: 1 s, doubling; five quick
// failures give up; a minute between quiet tries; three seconds of trial; a
// minute's run counts as stable.
const Scenario kScenarios[] = {
    {"the back-off doubles from a second",
     {{0, Do::kStartAll, kRunning, 1},
      {500, Do::kExit, kWaiting, 1},
      {1'499, Do::kTick, kWaiting, 1},
      {1'500, Do::kTick, kRunning, 2},
      {1'600, Do::kExit, kWaiting, 2},
      {3'599, Do::kTick, kWaiting, 2},
      {3'600, Do::kTick, kRunning, 3},
      {3'700, Do::kExit, kWaiting, 3},
      {7'699, Do::kTick, kWaiting, 3},
      {7'700, Do::kTick, kRunning, 4}}},
    {"five quick failures give up, and say so once",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kExit, kWaiting, 1},
      {1'100, Do::kTick, kRunning, 2},
      {1'200, Do::kExit, kWaiting, 2},
      {3'200, Do::kTick, kRunning, 3},
      {3'300, Do::kExit, kWaiting, 3},
      {7'300, Do::kTick, kRunning, 4},
      {7'400, Do::kExit, kWaiting, 4},
      {15'400, Do::kTick, kRunning, 5},
      {15'500, Do::kExit, kGivenUp, 5, true},
      {45'500, Do::kTick, kGivenUp, 5}}},
    {"given up, it tries quietly once a minute",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kPortTakenExit, kGivenUp, 1, true},
      {60'099, Do::kTick, kGivenUp, 1},
      {60'100, Do::kTick, kOnTrial, 2},
      {60'200, Do::kPortTakenExit, kGivenUp, 2, false},
      {120'199, Do::kTick, kGivenUp, 2},
      {120'200, Do::kTick, kOnTrial, 3},
      {123'199, Do::kTick, kOnTrial, 3},
      {123'200, Do::kTick, kRunning, 3}}},
    {"a quiet try that cannot even start stays quiet",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kPortTakenExit, kGivenUp, 1, true},
      {200, Do::kStartsFail, kGivenUp, 1},
      {60'100, Do::kTick, kGivenUp, 2},
      {120'099, Do::kTick, kGivenUp, 2},
      {120'100, Do::kTick, kGivenUp, 3}}},
    {"a taken port gives up at once, and its freeing starts the program",
     {{0, Do::kStartAll, kRunning, 1},
      {300, Do::kPortTakenExit, kGivenUp, 1, true},
      {5'000, Do::kTick, kGivenUp, 1},
      {6'000, Do::kFreePort, kGivenUp, 1},
      {6'500, Do::kTick, kOnTrial, 2},
      {9'500, Do::kTick, kRunning, 2}}},
    {"the user's retry starts a given-up program at once",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kPortTakenExit, kGivenUp, 1, true},
      {2'000, Do::kRetryNow, kOnTrial, 2},
      {2'100, Do::kExit, kGivenUp, 2, false},
      {3'000, Do::kRetryNow, kOnTrial, 3},
      {6'000, Do::kTick, kRunning, 3}}},
    {"a bad options file: no retries until the file changes, and told once",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kBadSettingsExit, kGivenUp, 1, true},
      {1'100, Do::kTick, kGivenUp, 1},
      {60'100, Do::kTick, kGivenUp, 1},
      {3'600'000, Do::kTick, kGivenUp, 1},
      {3'600'100, Do::kRestart, kRunning, 2},
      {3'600'200, Do::kBadSettingsExit, kGivenUp, 2, true},
      {3'700'000, Do::kRestart, kRunning, 3},
      {3'800'000, Do::kTick, kRunning, 3}}},
    {"a changed file starts afresh: the quick failures before it do not count",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kExit, kWaiting, 1},
      {1'100, Do::kTick, kRunning, 2},
      {1'200, Do::kExit, kWaiting, 2},
      {3'200, Do::kTick, kRunning, 3},
      {3'300, Do::kExit, kWaiting, 3},
      {7'300, Do::kTick, kRunning, 4},
      {7'400, Do::kExit, kWaiting, 4},
      {8'000, Do::kRestart, kRunning, 5},
      {8'100, Do::kExit, kWaiting, 5},
      {9'099, Do::kTick, kWaiting, 5},
      {9'100, Do::kTick, kRunning, 6}}},
    {"a changed file ends a quiet wait at once",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kPortTakenExit, kGivenUp, 1, true},
      {2'000, Do::kRestart, kRunning, 2},
      {2'100, Do::kTick, kRunning, 2}}},
    {"the user's retry leaves a running program alone",
     {{0, Do::kStartAll, kRunning, 1}, {5'000, Do::kRetryNow, kRunning, 1}}},
    {"a stable run starts the count of quick failures again",
     {{0, Do::kStartAll, kRunning, 1},
      {100, Do::kExit, kWaiting, 1},
      {1'100, Do::kTick, kRunning, 2},
      {1'200, Do::kExit, kWaiting, 2},
      {3'200, Do::kTick, kRunning, 3},
      {3'300, Do::kExit, kWaiting, 3},
      {7'300, Do::kTick, kRunning, 4},
      {7'400, Do::kExit, kWaiting, 4},
      {15'400, Do::kTick, kRunning, 5},
      {75'400, Do::kExit, kWaiting, 5},
      {76'399, Do::kTick, kWaiting, 5},
      {76'400, Do::kTick, kRunning, 6}}},
    {"a start that fails counts as a quick failure",
     {{0, Do::kStartsFail, kWaiting, 0},
      {0, Do::kStartAll, kWaiting, 1},
      {999, Do::kTick, kWaiting, 1},
      {1'000, Do::kTick, kWaiting, 2},
      {3'000, Do::kTick, kWaiting, 3}}},
};

// Tracing the first scenario: the exit at 500 waits 1 s, so the tick at 1499 still waits and the
// one at 1500 starts again; the exit at 1600 waits 2 s, to 3600, and the next 4 s, to 7700.
TEST(Supervision, FollowsEachScenario) {
  for (const Scenario& scenario : kScenarios) {
    // Fresh fakes per scenario, so no clock, start count or port state carries over.
    Millis now = 0;
    int starts = 0;
    bool starts_fail = false;
    bool port_free = false;
    // One program; the lambdas read now, starts_fail and port_free by reference, so changing them
    // between steps changes what Supervision sees.
    Supervision supervision(
        1, [&] { return now; },
        [&](std::size_t) {
          // Counted even when the start fails, which is why starts rises in the last scenario
          // while the program stays waiting.
          ++starts;
          return !starts_fail;
        },
        [&](std::size_t) { return port_free; });
    for (const Step& step : scenario.steps) {
      now = step.at;
      // Only the exit actions set told from on_exit; the rest leave it false.
      bool told = false;
      switch (step.action) {
        case Do::kStartAll:
          supervision.start_all();
          break;
        case Do::kExit:
          told = supervision.on_exit(0, Failure::kExited);
          break;
        case Do::kPortTakenExit:
          // A taken port gives up at once, and is tried again only once the port check says it is
          // free or a minute passes.
          told = supervision.on_exit(0, Failure::kPortTaken);
          break;
        case Do::kBadSettingsExit:
          // A bad options file gives up with no timed retries; only restart starts it again.
          told = supervision.on_exit(0, Failure::kBadSettings);
          break;
        case Do::kRestart:
          supervision.restart(0);
          break;
        case Do::kTick:
          supervision.tick();
          break;
        case Do::kRetryNow:
          supervision.retry_now();
          break;
        case Do::kFreePort:
          port_free = true;
          break;
        case Do::kStartsFail:
          starts_fail = true;
          break;
      }
      // Names the scenario and the step's time on any mismatch.
      const std::string where = std::string(scenario.what) + ", at " + std::to_string(step.at);
      EXPECT_EQ(supervision.state(0), step.state) << where;
      EXPECT_EQ(starts, step.starts) << where;
      EXPECT_EQ(told, step.told) << where;
    }
  }
}

// Program 1's taken port turns the icon grey while program 0 runs on; it stays grey through the
// trial and clears once the trial's three seconds pass.
TEST(Supervision, TheIconIsGreyWhileAnyProgramIsGivenUpOrOnTrial) {
  Millis now = 0;
  Supervision supervision(
      2, [&] { return now; }, [](std::size_t) { return true; }, [](std::size_t) { return true; });
  supervision.start_all();
  EXPECT_FALSE(supervision.any_given_up());
  supervision.on_exit(1, Failure::kPortTaken);
  EXPECT_TRUE(supervision.any_given_up());
  EXPECT_FALSE(supervision.given_up(0));
  now = 1'000;
  supervision.tick();  // the port is free: on trial, still grey
  EXPECT_EQ(supervision.state(1), ProgramState::kOnTrial);
  EXPECT_TRUE(supervision.any_given_up());
  // Three seconds after the trial began at 1000, so program 1 now counts as running and nothing is
  // given up.
  now = 4'000;
  supervision.tick();
  EXPECT_FALSE(supervision.any_given_up());
}

// StampWatch says changed whenever a look's stamp differs from the one before, including a file
// appearing, disappearing or going back to an older stamp; the same stamp twice is no change.
TEST(StampWatch, SaysOnceWhenTheFileIsWrittenMadeOrRemoved) {
  struct Look {
    Stamp now;
    bool changed;
  };
  const struct {
    const char* what;
    Stamp first;
    std::vector<Look> looks;
  } cases[] = {
      {"unchanged", Stamp{100}, {{Stamp{100}, false}, {Stamp{100}, false}}},
      {"written", Stamp{100}, {{Stamp{200}, true}, {Stamp{200}, false}, {Stamp{300}, true}}},
      {"made", std::nullopt, {{std::nullopt, false}, {Stamp{100}, true}, {Stamp{100}, false}}},
      {"removed", Stamp{100}, {{std::nullopt, true}, {std::nullopt, false}}},
      {"an older copy put back", Stamp{200}, {{Stamp{100}, true}}},
  };
  for (const auto& c : cases) {
    // nullopt stands for a file that is not there, as the made and removed cases show.
    StampWatch watch(c.first);
    for (std::size_t i = 0; i < c.looks.size(); ++i)
      EXPECT_EQ(watch.changed(c.looks[i].now), c.looks[i].changed) << c.what << ", look " << i;
  }
}

}  // namespace
}  // namespace tray

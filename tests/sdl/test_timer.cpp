#include "ZOKTimer.h"
#include "sdltest.h"

using sdltest::Seen;

namespace {

class TimerTest : public sdltest::SDLTest {};

TEST_F(TimerTest, LongWaitsSleepTheTruncatedPartAndSpinTheRest) {
    ZOKTimer timer(16);
    EXPECT_EQ(timer.Value(), 16u);
    struct Case {
        unsigned ms;
        std::vector<Uint32> sleeps;
    };
    for (const Case& c : {Case{0, {}}, Case{20, {}}, Case{21, {20}}, Case{47, {40}}}) {
        Seen().delays.clear();
        Uint32 start = SDL_GetTicks();
        timer.WaitAcc(c.ms);
        EXPECT_GE(SDL_GetTicks() - start, c.ms) << c.ms;
        EXPECT_EQ(Seen().delays, c.sleeps) << c.ms;
    }
}

TEST_F(TimerTest, WaitsAcrossTheWrapOfTheTickCounter) {
    ZOKTimer timer;
    // Tick values just below the wrap: the target lies past it (a small number), the start does not.
    for (Uint32 before : {3u, 15u}) {
        Seen().tickOffset = 0;
        Seen().tickOffset = 0u - SDL_GetTicks() - before;
        Uint32 start = SDL_GetTicks();
        timer.WaitAcc(10);
        EXPECT_GE(SDL_GetTicks() - start, 10u) << before;
        EXPECT_LT(SDL_GetTicks() - start, 1000u) << before;
    }
}

TEST_F(TimerTest, ClockStepsPastTheWrapEndTheWait) {
    ZOKTimer timer;
    // A clock read so seldom that it goes from before the target to past the wrap in one step.
    Seen().tickOffset = 0u - SDL_GetTicks() - 100;
    Seen().tickStep = 150;
    Seen().tickCalls = 0;
    timer.WaitAcc(10);
    EXPECT_EQ(Seen().tickCalls, 2u);
}

}  // namespace

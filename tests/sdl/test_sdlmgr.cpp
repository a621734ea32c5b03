/*
 * Checks how objects that use SDL share its start and shutdown through ZOKSDLMgr. The first object
 * starts SDL, later ones add the subsystems not yet recorded, and deleting the last one quits.
 * Tests compare three views: SDL_WasInit, the manager's recorded flags and object count, and the
 * init calls the wrappers saw.
 */
#include <memory>

#include "ZOKInput.h"
#include "ZOKSDLMgr.h"
#include "ZOKTimer.h"
#include "ZOKVideoMode.h"
#include "sdltest.h"

using sdltest::Seen;

namespace {

class SDLMgrTest : public sdltest::SDLTest {};

TEST_F(SDLMgrTest, FirstObjectStartsVideoTooButRecordsOnlyItsOwnFlags) {
    auto* timer = new ZOKTimer(5);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_VIDEO), (Uint32)(SDL_INIT_TIMER | SDL_INIT_VIDEO));
    EXPECT_EQ(ZOKSDLMgr::SDLState(), (unsigned)SDL_INIT_TIMER);
    EXPECT_EQ(Seen().inits, std::vector<Uint32>{SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE});
    EXPECT_TRUE(Seen().subsystems.empty());

    // Video is up already, but was not recorded: the next object asks SDL for it alone.
    ZOKInput* input = ZOKInput::Singleton();
    EXPECT_EQ(Seen().subsystems, std::vector<Uint32>{SDL_INIT_VIDEO});
    EXPECT_EQ(ZOKSDLMgr::SDLState(), (unsigned)(SDL_INIT_TIMER | SDL_INIT_VIDEO));
    EXPECT_EQ(ZOKSDLMgr::Instances(), 2u);

    delete timer;
    // One object is left, so SDL stays up whichever was created first.
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    delete input;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    EXPECT_EQ(ZOKSDLMgr::SDLState(), 0u);
}

TEST_F(SDLMgrTest, SameFlagsStartOnceAndTheLastObjectQuits) {
    auto a = std::make_unique<ZOKVideoMode>();
    auto b = std::make_unique<ZOKVideoMode>();
    EXPECT_EQ(Seen().inits.size(), 1u);
    EXPECT_TRUE(Seen().subsystems.empty());
    EXPECT_EQ(ZOKSDLMgr::Instances(), 2u);
    a.reset();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(ZOKSDLMgr::SDLState(), (unsigned)SDL_INIT_VIDEO);
    b.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    EXPECT_EQ(ZOKSDLMgr::SDLState(), 0u);

    // After the shut-down a new object starts SDL afresh.
    ZOKTimer again;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_VIDEO), (Uint32)(SDL_INIT_TIMER | SDL_INIT_VIDEO));
    EXPECT_EQ(ZOKSDLMgr::SDLState(), (unsigned)SDL_INIT_TIMER);
}

TEST_F(SDLMgrTest, SingletonsAreRebuiltAfterDeletion) {
    ZOKInput* first = ZOKInput::Singleton();
    // A second call returns the same object and must not raise the count.
    EXPECT_EQ(ZOKInput::Singleton(), first);
    EXPECT_EQ(ZOKSDLMgr::Instances(), 1u);
    delete first;
    ZOKInput* second = ZOKInput::Singleton();
    EXPECT_EQ(ZOKSDLMgr::Instances(), 1u);
    // The event mask belongs to the object, so a rebuilt one starts with no types.
    EXPECT_EQ(second->EventTypes(), 0u);
    delete second;
}

TEST_F(SDLMgrTest, FailedStartEndsTheProcess) {
    // EXPECT_EXIT runs the block in a child process, so the changed environment does not reach
    // later tests.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            ZOKTimer timer;
        },
        ::testing::ExitedWithCode(1), "");
}

/** Reaches the count to make the destructor find it at 0. */
struct Uncounted : ZOKSDLMgr {
    // The base constructor has counted this object as 1, so the decrement leaves 0 for the
    // destructor to find.
    Uncounted() : ZOKSDLMgr(SDL_INIT_TIMER) { --m_instances; }
};

TEST_F(SDLMgrTest, CountUnderflowEndsTheProcess) {
    EXPECT_EXIT({ Uncounted u; }, ::testing::ExitedWithCode(1), "");
}

}  // namespace

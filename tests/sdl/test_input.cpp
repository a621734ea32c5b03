/*
 * Checks ZOKInput against SDL's real event queue, run on the headless driver. The fixture starts
 * SDL through the singleton, enables the event types and empties the queue, so a test meets the
 * events it pushed itself. Tests then push events with SDL and take them back through
 * WaitNextEvent, or compare the object's type mask with what SDL reports as enabled. Mouse state
 * does not pass through the queue: the wrapper behind Seen() answers it.
 */
#include "ZOKInput.h"
#include "sdltest.h"

using sdltest::Seen;

namespace {

class InputTest : public sdltest::SDLTest {
  protected:
    void SetUp() override {
        // The base comes first because it selects the headless drivers, which must be done before
        // Singleton() starts SDL.
        SDLTest::SetUp();
        input = ZOKInput::Singleton();
        input->SetEventTypes(~0u);
        input->Flush();
    }
    void TearDown() override {
        // Deleting the last object shuts SDL down, so the next test's Singleton() builds a new
        // one.
        delete input;
        SDLTest::TearDown();
    }
    // A failed ASSERT here leaves only Push, not the calling test, which goes on without its
    // event.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); }
    static SDL_Event Key(SDLKey sym) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        return e;
    }
    static SDL_Event User(int code) {
        SDL_Event e = {};
        e.type = SDL_USEREVENT;
        e.user.type = SDL_USEREVENT;
        e.user.code = code;
        return e;
    }
    /** Bit t set where SDL delivers event type t, for types 1..31. */
    static unsigned Enabled() {
        // SDL_QUERY reads a type's state without changing it, and type 0 is SDL's "no event",
        // hence the start at 1.
        unsigned m = 0;
        for (int t = 1; t < 32; t++)
            if (SDL_EventState((Uint8)t, SDL_QUERY) == SDL_ENABLE) m |= 1u << t;
        return m;
    }
    ZOKInput* input = nullptr;
};

TEST_F(InputTest, EventRecordIsSDLsOwn) {
    // The two members share storage, so a type written through sdl is read back through e.type.
    static_assert(sizeof(ZOKEvent) == sizeof(SDL_Event), "same size");
    ZOKEvent e;
    e.sdl.user.type = SDL_USEREVENT;
    EXPECT_EQ(e.type, SDL_USEREVENT);
}

TEST_F(InputTest, EventTypeMasks) {
    struct Case {
        unsigned mask;
        unsigned enabled;  // types 1..27 only
    };
    const unsigned keys = 1u << SDL_KEYDOWN | 1u << SDL_KEYUP;
    // EventTypes returns the mask as given, even bits that enable nothing: ~0u turns on bits 1 to
    // 27, which is 0x0FFFFFFE, and bits 0 and 30 turn on none.
    for (const Case& c : {Case{0, 0}, Case{keys, keys}, Case{~0u, 0x0FFFFFFEu}, Case{1u | 1u << 30, 0}}) {
        input->SetEventTypes(c.mask);
        EXPECT_EQ(input->EventTypes(), c.mask);
        EXPECT_EQ(Enabled(), c.enabled) << std::hex << c.mask;
    }
    input->SetEventTypes(0);
    input->AddEventType(SDL_MOUSEMOTION);
    EXPECT_EQ(input->EventTypes(), 1u << SDL_MOUSEMOTION);
    EXPECT_EQ(Enabled(), 1u << SDL_MOUSEMOTION);
    input->RemoveEventType(SDL_MOUSEMOTION);
    EXPECT_EQ(input->EventTypes(), 0u);
    EXPECT_EQ(Enabled(), 0u);
    // SDL_MOUSEMOTION is 4, so type 36 lands on bit 4 again.
    input->AddEventType(SDL_MOUSEMOTION + 32);  // the mask keeps type mod 32; SDL gets the low byte
    EXPECT_EQ(input->EventTypes(), 1u << SDL_MOUSEMOTION);
}

TEST_F(InputTest, FlushEmptiesTheQueue) {
    Push(User(1));
    Push(User(2));
    input->Flush();
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0);
}

TEST_F(InputTest, WaitNextEventDropsOtherTypes) {
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.type = SDL_MOUSEMOTION;
    Push(motion);
    Push(User(7));
    Push(Key(SDLK_a));
    Push(User(8));
    ZOKEvent e = {};
    ASSERT_TRUE(input->WaitNextEvent(SDL_KEYDOWN, &e));
    EXPECT_EQ(e.type, SDL_KEYDOWN);
    EXPECT_EQ(e.sdl.key.keysym.sym, SDLK_a);
    // What followed the key press is still queued; a null record still consumes the event.
    ASSERT_TRUE(input->WaitNextEvent(SDL_USEREVENT, nullptr));
    SDL_Event rest;
    // An empty queue shows that user event 7 was dropped by the first wait; had it stayed, the
    // second wait would have taken it and left 8 here.
    EXPECT_EQ(SDL_PollEvent(&rest), 0);
}

TEST_F(InputTest, UserEventsArriveWhole) {
    SDL_Event u = User(0x1234);
    int a = 0, b = 0;
    u.user.data1 = &a;
    u.user.data2 = &b;
    Push(u);
    ZOKEvent e;
    // The filler makes a field that WaitNextEvent fails to write show up as 0xAB bytes.
    memset(&e, 0xAB, sizeof e);
    ASSERT_TRUE(input->WaitNextEvent(SDL_USEREVENT, &e));
    EXPECT_EQ(e.sdl.user.code, 0x1234);
    EXPECT_EQ(e.sdl.user.data1, &a);
    EXPECT_EQ(e.sdl.user.data2, &b);
}

TEST_F(InputTest, MouseStateKeepsTheThreeButtons) {
    Seen().fakeMouse = true;
    Seen().mouseX = 12;
    Seen().mouseY = 34;
    struct Case {
        Uint8 sdl, ours;
    };
    // SDL_BUTTON(n) is bit n - 1, so buttons 4 and 5 give 0x18, which has nothing in common with
    // the kept bits 0x07.
    for (const Case& c : {Case{0, 0}, Case{SDL_BUTTON(1), 1}, Case{SDL_BUTTON(2), 2}, Case{SDL_BUTTON(3), 4},
                          Case{(Uint8)(SDL_BUTTON(4) | SDL_BUTTON(5)), 0}, Case{0xFF, 7}}) {
        Seen().mouseButtons = c.sdl;
        int x = 0, y = 0;
        EXPECT_EQ(input->GetMouseState(&x, &y), c.ours);
        EXPECT_EQ(x, 12);
        EXPECT_EQ(y, 34);
    }
    // Either position may be null; the buttons are still 0xFF from the last case.
    EXPECT_EQ(input->GetMouseState(nullptr, nullptr), 7);
}

}  // namespace

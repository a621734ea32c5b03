#include "ZOKInput.h"

#include <cstring>

static_assert(sizeof(ZOKEvent) == sizeof(SDL_Event), "ZOKEvent must hold an SDL_Event exactly");

ZOKInput* ZOKInput::m_instance = nullptr;

ZOKInput::ZOKInput() : ZOKSDLMgr(SDL_INIT_VIDEO), m_mask(0) {}

ZOKInput* ZOKInput::Singleton() {
    if (!m_instance) m_instance = new ZOKInput();
    return m_instance;
}

ZOKInput::~ZOKInput() {
    m_instance = nullptr;
}

namespace {
/** SDL keeps one state per type below SDL_NUMEVENTS (and takes 0xFF as all): other types would write past it. */
bool KnownType(unsigned type) {
    type &= 0xFF;
    return type < SDL_NUMEVENTS || type == 0xFF;
}
}  // namespace

void ZOKInput::AddEventType(unsigned int type) {
    if (KnownType(type)) SDL_EventState((Uint8)(type & 0xFF), SDL_ENABLE);
    m_mask |= 1u << (type % 32);
}

void ZOKInput::RemoveEventType(unsigned int type) {
    if (KnownType(type)) SDL_EventState((Uint8)(type & 0xFF), SDL_IGNORE);
    m_mask &= ~(1u << (type % 32));
}

void ZOKInput::SetEventTypes(unsigned int mask) {
    SDL_EventState(0xFF, SDL_IGNORE);
    // Some SDL 1.2 implementations take 0xFF as one more type rather than all of them.
    for (int t = 0; t < SDL_NUMEVENTS; t++)
        SDL_EventState((Uint8)t, SDL_IGNORE);
    m_mask = mask;
    for (unsigned t = 1; t <= 27; t++)
        if (mask & (1u << t)) SDL_EventState((Uint8)t, SDL_ENABLE);
}

void ZOKInput::Flush() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

unsigned char ZOKInput::GetMouseState(int* x, int* y) {
    // Buttons 1 to 3 are bits 0 to 2 of SDL's mask; the wheel "buttons" 4 and 5 are not buttons to hold.
    return (unsigned char)(SDL_GetMouseState(x, y) & 7u);
}

bool ZOKInput::WaitNextEvent(unsigned char type, ZOKEvent* event) {
    SDL_Event e;
    do {
        if (!SDL_WaitEvent(&e)) return false;
    } while (e.type != type);
    if (event) memcpy(&event->sdl, &e, sizeof e);
    return true;
}

#include "ZOKTimer.h"

#include <SDL.h>

ZOKTimer::ZOKTimer(unsigned int value) : ZOKSDLMgr(SDL_INIT_TIMER), m_value(value) {}

void ZOKTimer::WaitAcc(unsigned int ms) {
    const Uint32 target = SDL_GetTicks() + ms;
    if (ms > 20) SDL_Delay((ms / 10) * 10);
    // A signed difference: the counter wraps every 49.7 days, and target may lie on the other side of the wrap.
    while ((Sint32)(SDL_GetTicks() - target) < 0) {
    }
}

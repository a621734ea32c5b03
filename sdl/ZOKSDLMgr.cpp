/*
 * Runs SDL's lifetime on two statics: constructors start the subsystems missing from the mask and
 * count up; destructors count down, and the last one clears the mask so that a later object starts
 * afresh.
 */
#include "ZOKSDLMgr.h"

#include <SDL.h>

#include <cstdlib>

#include "ZOKLog.h"

unsigned int ZOKSDLMgr::m_instances = 0;
unsigned int ZOKSDLMgr::m_sdlstate = 0;

ZOKSDLMgr::ZOKSDLMgr(unsigned int flags) {
    if (m_sdlstate == 0) {
        if (SDL_Init(flags | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
            ZOK::ERR("Can't initialize SDL (%s)\n", SDL_GetError());
            exit(1);
        }
        SDL_EnableUNICODE(1);
        // Only what was asked for: a later object that needs video still calls SDL_InitSubSystem.
        m_sdlstate |= flags;
    } else if ((flags & ~m_sdlstate) != 0) {
        // A failure is only logged and its flags stay unrecorded, so the next object asking for
        // them tries again.
        if (SDL_InitSubSystem(flags & ~m_sdlstate) < 0)
            ZOK::ERR("Can't initialize SDL subsystem (%s)\n", SDL_GetError());
        else
            m_sdlstate |= flags;
    }
    ++m_instances;
}

ZOKSDLMgr::~ZOKSDLMgr() {
    if (m_instances == 0) {
        ZOK::LOGL(1, "Error :\n%s\n", "SDLMgr: instance == 0");
        exit(1);
    }
    if (--m_instances == 0) {
        SDL_Quit();
        m_sdlstate = 0;
    }
}

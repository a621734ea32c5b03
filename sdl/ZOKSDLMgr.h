// Process-wide start-up and shut-down of SDL, shared by every SDL-using class.
#pragma once

/**
 * Base of every class that talks to SDL. The first live object starts SDL (its own subsystems plus video),
 * later ones start only the subsystems still missing, and the last one to go shuts SDL down.
 */
class ZOKSDLMgr {
  public:
    /** \param flags SDL_INIT_* subsystems this object needs. */
    explicit ZOKSDLMgr(unsigned int flags);
    virtual ~ZOKSDLMgr();

    ZOKSDLMgr(const ZOKSDLMgr&) = delete;
    ZOKSDLMgr& operator=(const ZOKSDLMgr&) = delete;

    /** Number of live SDL-using objects. */
    static unsigned int Instances() { return m_instances; }
    /** Subsystem flags recorded as started; 0 while SDL is down. */
    static unsigned int SDLState() { return m_sdlstate; }

  protected:
    static unsigned int m_instances;
    static unsigned int m_sdlstate;
};

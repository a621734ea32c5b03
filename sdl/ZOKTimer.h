// Frame pacing on SDL's millisecond ticks.
#pragma once

#include "ZOKSDLMgr.h"

/** Waits on SDL's tick counter; starts SDL's timer subsystem. */
class ZOKTimer : public ZOKSDLMgr {
  public:
    /** \param value kept for the application (for instance its frame period); the timer never reads it. */
    explicit ZOKTimer(unsigned int value = 0);

    /**
     * Returns after at least ms milliseconds of tick time: waits above 20 ms sleep the part truncated to tens of
     * milliseconds and spin the rest, shorter ones only spin. Correct across the wrap of the tick counter.
     */
    void WaitAcc(unsigned int ms);

    /** The value given to the constructor. */
    unsigned int Value() const { return m_value; }

  private:
    unsigned int m_value;
};

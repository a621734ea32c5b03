// Event input: which event types SDL delivers, draining the queue, the mouse, waiting for one kind of event.
#pragma once

#include <SDL.h>

#include "ZOKSDLMgr.h"

/** A copy of one SDL event, laid out exactly as SDL_Event: read type first, then the member of that type. */
struct ZOKEvent {
    union {
        Uint8 type;
        SDL_Event sdl;
    };
};

/** The event-input singleton; building it starts SDL's video subsystem, which owns the event queue. */
class ZOKInput : public ZOKSDLMgr {
  public:
    /** The single object, created on the first call; delete it when done (a later call builds a new one). */
    static ZOKInput* Singleton();
    ~ZOKInput() override;

    /** Lets SDL deliver events of type (0..255) and sets bit type mod 32 of the mask. */
    void AddEventType(unsigned int type);
    /** Makes SDL drop events of type and clears bit type mod 32 of the mask. */
    void RemoveEventType(unsigned int type);
    /** Ignores every event type, then enables each type 1..27 whose bit (1 << type) is set in mask. */
    void SetEventTypes(unsigned int mask);
    /** The types enabled through this object, bit t for type t. */
    unsigned int EventTypes() const { return m_mask; }

    /** Discards all pending events. */
    void Flush();
    /**
     * The pointer position through x and y (either may be null).
     * \returns bit 0 left, bit 1 middle, bit 2 right button held
     */
    unsigned char GetMouseState(int* x, int* y);
    /**
     * Waits for the next event of type, dropping the others, and copies it into event (which may be null).
     * \returns false when SDL fails to wait
     */
    bool WaitNextEvent(unsigned char type, ZOKEvent* event);

  private:
    ZOKInput();

    unsigned int m_mask;
    static ZOKInput* m_instance;
};

// The demo's rules: a ship at the bottom catches falling stars and dodges rocks. One Step is one frame (50 a
// second), so a run with the same seed and the same keys always plays the same way.
#pragma once

#include <vector>

enum class Phase { TITLE, PLAY, PAUSED, OVER };

struct Thing {
    float x, y;  // top-left corner
    float vy;    // pixels per frame
    bool rock;   // a rock hurts, a star scores
};

/** What happened in one frame, for the sound effects. */
struct Events {
    bool caught = false;
    bool hit = false;
    float x = 0;  // where, for panning
};

class Game {
  public:
    explicit Game(unsigned seed);

    /** Starts a new round. */
    void Start();
    /** One frame: steer is -1, 0 or 1 (ignored with the autopilot). */
    Events Step(int steer, bool autopilot);
    void TogglePause();

    Phase phase = Phase::TITLE;
    float shipX;
    const float shipY;
    int score = 0;
    int lives = 3;
    int level = 1;
    unsigned frame = 0;
    std::vector<Thing> things;

  private:
    unsigned Random(unsigned n);
    void Spawn(float y);
    int Autopilot() const;

    unsigned m_seed;
};

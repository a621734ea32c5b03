/*
 * Runs the rules of a round one frame at a time and draws nothing. Start resets the round and
 * fills the sky; each Step then moves the ship, spawns, moves the things, settles collisions and
 * returns what happened. Step does nothing unless the phase is PLAY, so Start must come first and
 * a pause freezes everything. Spawn takes its numbers from Random, so the order of those calls
 * decides what falls.
 */
#include "game.h"

#include <algorithm>
#include <cmath>

#include "demo_data.h"

namespace {

const float SHIP_SPEED = 5.0f;

bool Overlap(float ax, float ay, int aw, int ah, float bx, float by, int bw, int bh) {
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

}  // namespace

Game::Game(unsigned seed)
    : shipX((demo::SCREEN_W - demo::SHIP_W) / 2.0f), shipY((float)(demo::SCREEN_H - demo::SHIP_H - 32)), m_seed(seed) {}

unsigned Game::Random(unsigned n) {
    // The product wraps, as unsigned arithmetic may. The lowest bits of such a generator repeat
    // quickly, so they are shifted out before the modulo; n must not be 0.
    m_seed = m_seed * 1103515245u + 12345u;
    return (m_seed >> 8) % n;
}

void Game::Start() {
    phase = Phase::PLAY;
    shipX = (demo::SCREEN_W - demo::SHIP_W) / 2.0f;
    score = 0;
    lives = 3;
    level = 1;
    frame = 0;
    things.clear();
    for (int i = 0; i < 6; i++)  // the sky is never empty, even in the first second
        Spawn(-24.0f - 70.0f * (float)i + 320.0f);
}

void Game::Spawn(float y) {
    Thing t;
    t.rock = Random(3) == 0;
    t.x = (float)Random(demo::SCREEN_W - 24);
    t.y = y;
    t.vy = 2.5f + 0.5f * (float)level + (float)Random(10) / 5.0f;
    things.push_back(t);
}

void Game::TogglePause() {
    if (phase == Phase::PLAY)
        phase = Phase::PAUSED;
    else if (phase == Phase::PAUSED)
        phase = Phase::PLAY;
}

// Heads for the lowest star it can still reach and sidesteps a rock about to land on it.
int Game::Autopilot() const {
    const float centre = shipX + demo::SHIP_W / 2.0f;
    float target = centre, best = -1;
    for (const Thing& t : things) {
        const float tx = t.x + (t.rock ? demo::ROCK_W : demo::STAR_W) / 2.0f;
        if (t.rock) {
            if (t.y > shipY - 90 && t.y < shipY && std::fabs(tx - centre) < demo::SHIP_W) return tx < centre ? 1 : -1;
            continue;
        }
        // A star counts only if the ship can cover the distance in the frames left: 100 pixels up
        // at 4 a frame leaves 25 frames, or 125 pixels of travel plus 8 of slack.
        const float frames_left = (shipY - t.y) / t.vy;
        if (t.y < shipY && t.y > best && std::fabs(tx - centre) <= frames_left * SHIP_SPEED + 8) {
            best = t.y;
            target = tx;
        }
    }
    if (target > centre + 3) return 1;
    if (target < centre - 3) return -1;
    return 0;
}

Events Game::Step(int steer, bool autopilot) {
    Events ev;
    if (phase != Phase::PLAY) return ev;
    frame++;
    if (autopilot) steer = Autopilot();
    shipX = std::min(std::max(shipX + steer * SHIP_SPEED, 0.0f), (float)(demo::SCREEN_W - demo::SHIP_W));

    // Level 1 spawns every 22 frames and level 5 every 10. The floor above level 5 also keeps the
    // unsigned subtraction from wrapping.
    const unsigned every = level > 5 ? 10 : 25 - 3 * (unsigned)level;
    if (frame % every == 0) Spawn(-24.0f);

    for (Thing& t : things)
        t.y += t.vy;
    for (auto it = things.begin(); it != things.end();) {
        const int w = it->rock ? demo::ROCK_W : demo::STAR_W, h = it->rock ? demo::ROCK_H : demo::STAR_H;
        // The ship's box shrinks by 4 pixels on each side, so a graze does not count.
        if (Overlap(shipX + 4, shipY + 4, demo::SHIP_W - 8, demo::SHIP_H - 8, it->x, it->y, w, h)) {
            ev.x = it->x;
            if (it->rock) {
                ev.hit = true;
                lives--;
            } else {
                ev.caught = true;
                score += 10 * level;
                level = 1 + score / 200;
            }
            it = things.erase(it);
        } else if (it->y > demo::SCREEN_H) {
            it = things.erase(it);
        } else {
            ++it;
        }
    }
    if (lives <= 0) phase = Phase::OVER;
    return ev;
}

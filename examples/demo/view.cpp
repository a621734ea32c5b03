/*
 * Composes a frame from a Scene using the drawing primitives that a concrete view supplies. Show
 * runs Paint and then Present, and Paint sends its text through Label, which settles the alignment
 * before calling Text. The order of calls in Paint is the stacking order, with background first,
 * then things, ship and text.
 */
#include "view.h"

#include <cstdio>

#include "demo_data.h"
#include "game.h"

bool View::Have(const void* p, const char* name) {
    if (!p) fprintf(stderr, "zokdemo: can not load %s\n", name);
    return p != nullptr;
}

void View::Show(const Scene& scene) {
    Paint(scene);
    Present();
}

// x is the left edge, middle or right edge depending on align. With x = 320 and a text 100 wide,
// drawing starts at 320, 270 or 220.
void View::Label(int x, int y, const std::string& text, Align align) {
    const int w = TextWidth(text.c_str());
    if (align == Align::CENTRE) x -= w / 2;
    if (align == Align::RIGHT) x -= w;
    Text(x, y, text.c_str());
}

// The scene's game and strings must be set, and strings must hold each id used here, since neither
// is checked.
void View::Paint(const Scene& scene) {
    const Game& g = *scene.game;
    const std::vector<std::string>& s = *scene.strings;
    Background();
    for (const Thing& t : g.things)
        Draw(t.rock ? Sprite::ROCK : Sprite::STAR, (int)t.x, (int)t.y);
    if (g.phase != Phase::TITLE) Draw(Sprite::SHIP, (int)g.shipX, (int)g.shipY);

    const int w = demo::SCREEN_W, h = demo::SCREEN_H;
    char num[64];
    Label(w / 2, 8, s[demo::STR_TITLE], Align::CENTRE);
    snprintf(num, sizeof num, " %d", g.score);
    Label(10, 8, s[demo::STR_SCORE] + num, Align::LEFT);
    // The best score follows a round in progress: with a best of 500 and a score of 620 it shows
    // 620.
    snprintf(num, sizeof num, " %d", scene.best > g.score ? scene.best : g.score);
    Label(w - 10, 8, s[demo::STR_BEST] + num, Align::RIGHT);
    snprintf(num, sizeof num, " %d", g.lives);
    Label(10, 32, s[demo::STR_LIVES] + num, Align::LEFT);

    switch (g.phase) {
        case Phase::TITLE:
            Label(w / 2, h / 2 - 40, s[demo::STR_TAGLINE], Align::CENTRE);
            Label(w / 2, h / 2, s[demo::STR_PRESS_KEY], Align::CENTRE);
            Label(w / 2, h - 28, s[demo::STR_CONTROLS], Align::CENTRE);
            break;
        case Phase::PAUSED:
            Label(w / 2, h / 2 - 10, s[demo::STR_PAUSED], Align::CENTRE);
            break;
        // The braces confine y; without them the jump to the next case would cross its
        // initialisation, which C++ rejects.
        case Phase::OVER: {
            Label(w / 2, 90, s[demo::STR_GAME_OVER], Align::CENTRE);
            if (scene.record) Label(w / 2, 116, s[demo::STR_NEW_RECORD], Align::CENTRE);
            Label(w / 2, 160, s[demo::STR_HIGH_SCORES], Align::CENTRE);
            int y = 190;
            for (const auto& row : scene.table) {
                // Names end 20 pixels left of the middle and scores start 20 right of it; rows
                // fall at y = 190, 214, 238 and so on.
                Label(w / 2 - 20, y, row.first, Align::RIGHT);
                snprintf(num, sizeof num, "%d", row.second);
                Label(w / 2 + 20, y, num, Align::LEFT);
                y += 24;
            }
            Label(w / 2, h - 28, s[demo::STR_PRESS_KEY], Align::CENTRE);
            break;
        }
        case Phase::PLAY:
            Label(w / 2, h - 28, s[demo::STR_TAGLINE], Align::CENTRE);
            break;
    }
}

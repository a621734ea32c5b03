// What the demo's asset generator makes and the game reads: member names, palette indices, string ids and the
// sizes both sides agree on.
#pragma once

namespace demo {

// Members of the archive.
const char* const ARCHIVE = "data.zok";
const char* const PALETTE = "demo.pal";
const char* const SKY = "sky.bmp";
const char* const SHIP = "ship.pcx";
const char* const STAR = "star.bmp";
const char* const ROCK = "rock.tga";
const char* const FONT = "font.zft";
const char* const LANGUAGES = "languages.txt";  // one language file name per line
const char* const PICKUP = "pickup.wav";
const char* const CRASH = "crash.wav";
const char* const MUSIC = "music.ogg";

const int SCREEN_W = 640;
const int SCREEN_H = 480;

// Palette indices. Index 0 is the sprites' transparent colour and is never drawn on screen.
const unsigned KEY = 0;
const unsigned SKY_FIRST = 1;  // SKY_COUNT shades from the top of the sky to the bottom
const unsigned SKY_COUNT = 96;
const unsigned WHITE = 100;
const unsigned PALE = 101;
const unsigned SHIP_BODY = 110;
const unsigned SHIP_DARK = 111;
const unsigned SHIP_FLAME = 112;
const unsigned SHIP_COCKPIT = 113;
const unsigned STAR_GOLD = 120;
const unsigned STAR_LIGHT = 121;
const unsigned ROCK_MID = 130;
const unsigned ROCK_DARK = 131;
const unsigned ROCK_LIGHT = 132;
const unsigned TEXT = 140;
const unsigned SHADOW = 141;
const unsigned HUD = 142;
const unsigned RED = 143;

// Red, green, blue of the colours above; the sky runs from SKY_TOP to SKY_BOTTOM.
const unsigned char SKY_TOP[3] = {10, 12, 48};
const unsigned char SKY_BOTTOM[3] = {96, 40, 96};
const unsigned char COLOURS[][4] = {
    // index, red, green, blue
    {WHITE, 255, 255, 255},    {PALE, 180, 180, 210},       {SHIP_BODY, 40, 200, 230},
    {SHIP_DARK, 20, 90, 160},  {SHIP_FLAME, 255, 150, 30},  {SHIP_COCKPIT, 240, 240, 120},
    {STAR_GOLD, 255, 220, 40}, {STAR_LIGHT, 255, 250, 180}, {ROCK_MID, 130, 90, 60},
    {ROCK_DARK, 80, 55, 40},   {ROCK_LIGHT, 170, 130, 90},  {TEXT, 255, 240, 160},
    {SHADOW, 20, 10, 30},      {HUD, 30, 20, 60},           {RED, 230, 40, 40},
};

// Sprite sizes.
const int SHIP_W = 32, SHIP_H = 24;
const int STAR_W = 16, STAR_H = 16;
const int ROCK_W = 24, ROCK_H = 24;

// Font metrics: 5 x 7 glyphs drawn at twice their size.
const int FONT_SCALE = 2;

// String ids of the language files.
enum StringId {
    STR_TITLE,
    STR_TAGLINE,
    STR_SCORE,
    STR_BEST,
    STR_LIVES,
    STR_PAUSED,
    STR_GAME_OVER,
    STR_PRESS_KEY,
    STR_CONTROLS,
    STR_HIGH_SCORES,
    STR_NEW_RECORD,
    STR_COUNT
};

// The music opens with MUSIC_FIRST_HZ held for MUSIC_FIRST_SECONDS; the pickup effect is two beeps, the second
// at PICKUP_HZ, a pitch the music never plays.
const double MUSIC_FIRST_HZ = 440.0;
const double MUSIC_FIRST_SECONDS = 0.5;
const double PICKUP_HZ = 2093.0;

}  // namespace demo

// The demo's settings: declared with their defaults, then read from a configuration file and the command line.
#pragma once

#include <string>

struct Settings {
    bool gl = false;  // the OpenGL screen instead of the software one
    bool fullscreen = false;
    bool autopilot = false;  // the ship steers itself
    int frames = 0;          // > 0: quit after this many frames (50 a second)
    int seed = 2027;
    int volume = 100;  // sound effects, 0 to 128
    int music = 80;    // music, 0 (off) to 128
    std::string lang = "English";
    std::string player = "zok";
    std::string shots = "zokdemo";  // screenshot prefix: zokdemo000.bmp, zokdemo001.bmp, ...
    std::string data;               // the archive; next to the program when empty
    std::string mods;               // a directory searched before the archive
    std::string audiofile;          // when set, mixed audio goes to this file instead of a sound device
    std::string scores;             // the high-score file
    std::string config;             // the configuration file read before the command line
    bool save = false;              // write the settings back to the configuration file on exit
    bool headless = false;          // no display: dummy video and disk audio

    // Without a display the game plays itself for a few seconds.
    bool Autopilot() const { return autopilot || headless; }
    int Frames() const { return frames ? frames : headless ? 200 : 0; }

    /**
     * Reads the configuration file and then the command line (which wins). Options take one dash or two
     * (-gl or --gl). \returns false, after a usage message, when the program should stop; exit_code says how.
     */
    bool Load(int argc, char** argv, int& exit_code);
    /** Writes the settings to the configuration file. */
    bool Save() const;
};

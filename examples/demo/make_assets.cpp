// Makes the demo's data with the library itself: a palette, sprites in three image formats, a bitmap font,
// language files, sound effects and the music. Usage: make_assets OUTPUT_DIR
#include <zok.h>

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_data.h"
#include "glyphs.h"

namespace {

// main sets this before any maker runs, and Out puts it in front of each file name.
std::string g_dir;

std::string Out(const char* name) {
    return g_dir + "/" + name;
}

// The result is false in every case, so a maker can end with "saved || Fail(name)" and both report
// the error and return it.
bool Fail(const char* what) {
    fprintf(stderr, "make_assets: can not write %s\n", what);
    return false;
}

// ---- palette and images

ZOKPal* MakePalette() {
    ZOKPal* pal = new ZOKPal(256);
    // Entries that neither the sky nor COLOURS sets stay zero.
    std::vector<unsigned char> rgba(256 * 4, 0);
    for (unsigned i = 0; i < demo::SKY_COUNT; i++) {
        unsigned char* c = &rgba[(demo::SKY_FIRST + i) * 4];
        // Each channel runs in a straight line from SKY_TOP at i = 0 to SKY_BOTTOM at the last
        // entry. The casts to int keep a falling channel negative; unsigned arithmetic would wrap.
        for (int k = 0; k < 3; k++)
            c[k] = (unsigned char)(demo::SKY_TOP[k] +
                                   (demo::SKY_BOTTOM[k] - demo::SKY_TOP[k]) * (int)i / (int)(demo::SKY_COUNT - 1));
    }
    // The first value of a row is the palette index and the next three bytes are the colour. A row
    // that named a sky index would overwrite it, as this runs second.
    for (const auto& c : demo::COLOURS)
        memcpy(&rgba[c[0] * 4], &c[1], 3);
    pal->SetFromRGBA(rgba.data(), 256, 0);
    return pal;
}

ZOKImage* NewSprite(int w, int h, const ZOKPal* pal) {
    ZOKImage* img = new ZOKImage(w, h, 8);
    // Each sprite gets a copy of the palette, so the one that main holds serves for all of them
    // and is deleted separately.
    img->ReplacePalette(new ZOKPal(pal));
    // Whatever the maker leaves undrawn keeps the key index, which the OpenGL view turns
    // transparent. The caller deletes the image.
    img->Rectangle(0, 0, w, h, demo::KEY);
    return img;
}

bool MakeSky(const ZOKPal* pal) {
    ZOKImage sky(demo::SCREEN_W, demo::SCREEN_H, 8);
    sky.ReplacePalette(new ZOKPal(pal));
    // The rows are spread evenly over the sky colours. Since y stays below SCREEN_H, the quotient
    // stays below SKY_COUNT and never runs into other palette entries.
    for (int y = 0; y < demo::SCREEN_H; y++)
        sky.HLine(0, y, demo::SCREEN_W, demo::SKY_FIRST + y * demo::SKY_COUNT / demo::SCREEN_H);
    // The fixed seed puts the stars in the same places on every run.
    unsigned seed = 12345;
    for (int i = 0; i < 140; i++) {
        seed = seed * 1103515245u + 12345u;
        int x = (int)((seed >> 8) % demo::SCREEN_W);
        seed = seed * 1103515245u + 12345u;
        // The modulo keeps the lowest 40 rows free of stars.
        int y = (int)((seed >> 8) % (demo::SCREEN_H - 40));
        // The offset uses the pitch, since a row in memory may be longer than the visible width.
        // Every fifth star is white, 28 of the 140, and the rest are pale.
        sky.FastPut(y * sky.pitch + x, i % 5 ? demo::PALE : demo::WHITE);
    }
    return sky.SaveName(Out(demo::SKY).c_str(), IMG_BMP) || Fail(demo::SKY);
}

bool MakeShip(const ZOKPal* pal) {
    ZOKImage* ship = NewSprite(demo::SHIP_W, demo::SHIP_H, pal);
    const int cx = demo::SHIP_W / 2;
    for (int y = 0; y < 20; y++) {  // the hull widens from the nose down
        // half grows from 1 at the nose to 14 in row 19, so the hull ends 28 pixels wide; row 10
        // gives 1 + 130 / 19 = 7. The last four rows are dark.
        int half = 1 + y * 13 / 19;
        ship->HLine(cx - half, y, 2 * half, y > 15 ? demo::SHIP_DARK : demo::SHIP_BODY);
    }
    ship->Disk(cx - 1, 9, 3, demo::SHIP_COCKPIT);
    // The flames start in row 20, just below the hull. The hull covers cx - half to cx + half - 1,
    // so cx - 9 and cx + 5 are mirror images.
    ship->Rectangle(cx - 9, 20, 4, 4, demo::SHIP_FLAME);
    ship->Rectangle(cx + 5, 20, 4, 4, demo::SHIP_FLAME);
    bool ok = ship->SaveName(Out(demo::SHIP).c_str(), IMG_PCX);
    delete ship;
    return ok || Fail(demo::SHIP);
}

bool MakeStar(const ZOKPal* pal) {
    ZOKImage* star = NewSprite(demo::STAR_W, demo::STAR_H, pal);
    star->Disk(7, 7, 4, demo::STAR_GOLD);
    star->Line(7, 0, 7, 15, demo::STAR_GOLD);
    star->Line(0, 7, 15, 7, demo::STAR_GOLD);
    star->Line(2, 2, 12, 12, demo::STAR_GOLD);
    star->Line(12, 2, 2, 12, demo::STAR_GOLD);
    // The light centre comes last, because the lines crossing the middle would paint over it.
    star->Disk(7, 7, 2, demo::STAR_LIGHT);
    bool ok = star->SaveName(Out(demo::STAR).c_str(), IMG_BMP);
    delete star;
    return ok || Fail(demo::STAR);
}

bool MakeRock(const ZOKPal* pal) {
    ZOKImage* rock = NewSprite(demo::ROCK_W, demo::ROCK_H, pal);
    // The discs go from dark to light, each covering part of the one before. The lighter ones sit
    // further up and left, which makes the light seem to come from there.
    rock->Disk(11, 12, 10, demo::ROCK_DARK);
    rock->Disk(10, 11, 8, demo::ROCK_MID);
    rock->Disk(7, 8, 3, demo::ROCK_LIGHT);
    rock->Disk(15, 15, 2, demo::ROCK_DARK);
    bool ok = rock->SaveName(Out(demo::ROCK).c_str(), IMG_TGA);
    delete rock;
    return ok || Fail(demo::ROCK);
}

// ---- the font: every glyph drawn at FONT_SCALE into one 8-bit sheet

bool MakeFont() {
    static_assert(demo::GLYPH_COUNT == '~' - '!' + 1, "one glyph per printable code");
    const int s = demo::FONT_SCALE;
    const int cell_w = 6 * s, cell_h = 10 * s, per_row = 16;
    // Rounds up so that a last, partly filled row gets its space: 94 glyphs at 16 a row need 6
    // rows.
    const int rows = (demo::GLYPH_COUNT + per_row - 1) / per_row;
    ZOKImage sheet(per_row * cell_w, rows * cell_h, 8);
    sheet.Rectangle(0, 0, sheet.width, sheet.height, 0);

    std::vector<ZOKChar> records(demo::GLYPH_COUNT);
    for (unsigned g = 0; g < demo::GLYPH_COUNT; g++) {
        // Glyph 17 lands in column 1 of row 1, for example. The glyphs fill the sheet from left to
        // right and then downwards.
        const int x0 = (int)(g % per_row) * cell_w, y0 = (int)(g / per_row) * cell_h;
        int w = 0, h = 0, col = 0;
        // A glyph is a string of rows parted by bars: '#' inks one scaled square and any other
        // character leaves a gap. w ends up as the longest row, so rows may differ in length.
        for (const char* p = demo::GLYPHS[g]; *p; p++) {
            if (*p == '|') {
                h++;
                col = 0;
                continue;
            }
            if (*p == '#') sheet.Rectangle(x0 + col * s, y0 + h * s, s, s, 255);
            col++;
            if (col > w) w = col;
        }
        // The last row has no bar after it, so it is counted here.
        h++;
        // The last value is how far the glyph goes past seven rows: a glyph of nine rows gives 2 *
        // s and one of seven gives 0.
        records[g] = ZOKChar{(unsigned short)x0, (unsigned short)y0, (unsigned char)(w * s), (unsigned char)(h * s),
                             (short)((h - 7) * s)};
    }
    ZOKFont font("zok demo 5x7", ' ', '~', &sheet, 8);
    for (unsigned g = 0; g < demo::GLYPH_COUNT; g++)
        font.SetChar((unsigned char)(demo::GLYPH_FIRST + g), &records[g]);
    // Seven rows of ascent and two of descent take nine of the cell's ten, which leaves one row
    // free between glyphs on the sheet.
    font.ascent = (short)(7 * s);
    font.descent = (short)(2 * s);
    font.charSpacing = (unsigned char)s;
    font.whiteSize = (unsigned char)(4 * s);
    return font.SaveName(Out(demo::FONT).c_str(), 0) || Fail(demo::FONT);
}

// ---- language files: "LanG", a byte, the name field, the string count, the two offsets, the data size, the
// length table and the zero-terminated strings

bool WriteLanguage(const char* file, const char* name, const char* const (&strings)[demo::STR_COUNT]) {
    // The lengths here, in data_size and in the length table all include the closing zero; the
    // three have to agree with the bytes written.
    const unsigned n = (unsigned)strlen(name) + 1;
    unsigned data_size = 0;
    for (const char* s : strings)
        data_size += (unsigned)strlen(s) + 1;
    // This is where the length table starts: 4 + 1 + 1 bytes, the name and four 32-bit numbers.
    // "English" has n = 8, so the table is at 30 and, with eleven 2-byte lengths, the strings
    // start at 52.
    const unsigned table = 6 + n + 16;
    ZOKFile out(Out(file).c_str(), ZOKFile::READ | ZOKFile::WRITE | ZOKFile::TRUNC);
    out.Write("LanG", 4);
    out.Write8(1);
    out.Write8((unsigned char)n);
    out.Write(name, n);
    out.Write32(demo::STR_COUNT);
    out.Write32(table);
    out.Write32(table + 2 * demo::STR_COUNT);
    out.Write32(data_size);
    for (const char* s : strings)
        out.Write16((unsigned short)(strlen(s) + 1));
    for (const char* s : strings)
        out.Write(s, (unsigned)strlen(s) + 1);
    // The flush comes before the state is read, so that an error in writing out buffered data is
    // not missed.
    out.Flush();
    return out.GetState() == ZOKResFile::STATE_OK || Fail(file);
}

bool MakeLanguages() {
    // The position of a string is its id in the game, so both lists must keep the same order.
    const char* const english[demo::STR_COUNT] = {"ZOK DEMO",
                                                  "Catch the stars, dodge the rocks",
                                                  "Score",
                                                  "Best",
                                                  "Lives",
                                                  "Paused",
                                                  "Game over",
                                                  "Press space to play",
                                                  "Arrows move   P pause   F12 screenshot   Esc quit",
                                                  "High scores",
                                                  "New high score!"};
    const char* const deutsch[demo::STR_COUNT] = {"ZOK DEMO",
                                                  "Fang die Sterne, meide die Felsen",
                                                  "Punkte",
                                                  "Rekord",
                                                  "Leben",
                                                  "Pause",
                                                  "Spiel vorbei",
                                                  "Leertaste startet",
                                                  "Pfeile lenken   P Pause   F12 Foto   Esc Ende",
                                                  "Bestenliste",
                                                  "Neuer Rekord!"};
    if (!WriteLanguage("english.lng", "English", english) || !WriteLanguage("deutsch.lng", "Deutsch", deutsch))
        return false;
    // The game reads this list to find the language files in the archive, so a new language has to
    // be added here as well as written above.
    ZOKText list(2);
    list.SetString(0, "english.lng");
    list.SetString(1, "deutsch.lng");
    return list.SaveName(Out(demo::LANGUAGES).c_str(), 2) || Fail(demo::LANGUAGES);
}

// ---- sounds

bool WriteWav(const char* file, int rate, int bits, const std::vector<int>& samples) {
    const unsigned bytes = (unsigned)samples.size() * (unsigned)(bits / 8);
    ZOKFile out(Out(file).c_str(), ZOKFile::READ | ZOKFile::WRITE | ZOKFile::TRUNC);
    out.Write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36, plus the samples.
    out.Write32(36 + bytes);
    out.Write("WAVEfmt ", 8);
    out.Write32(16);
    out.Write16(1);  // PCM
    out.Write16(1);  // mono
    out.Write32((unsigned)rate);
    // With one channel, the bytes per second are the rate times the sample size: 11025 Hz at 16
    // bits gives 22050.
    out.Write32((unsigned)(rate * bits / 8));
    out.Write16((unsigned short)(bits / 8));
    out.Write16((unsigned short)bits);
    out.Write("data", 4);
    out.Write32(bytes);
    for (int v : samples) {
        // WAV stores 8-bit samples unsigned around 128 and 16-bit ones signed. The caller must
        // keep its values in range, as the casts would wrap them.
        if (bits == 8)
            out.Write8((unsigned char)(v + 128));
        else
            out.Write16((unsigned short)(short)v);
    }
    out.Flush();
    return out.GetState() == ZOKResFile::STATE_OK || Fail(file);
}

// Two short beeps, unsigned 8-bit at 22050 Hz.
bool MakePickup() {
    const int rate = 22050;
    std::vector<int> s;
    const double pi = 3.14159265358979;
    auto beep = [&](double hz, double seconds) {
        const int n = (int)(seconds * rate);
        for (int i = 0; i < n; i++) {
            // The volume rises and falls over 5 ms, about 110 samples, because a tone cut off
            // sharply would click.
            double env = std::min(1.0, std::min(i, n - i) / (0.005 * rate));
            // The peak of 100 stays within the 8-bit range: WriteWav stores it as 28 to 228.
            s.push_back((int)std::lround(100 * env * std::sin(2 * pi * hz * i / rate)));
        }
    };
    beep(1568.0, 0.06);
    beep(demo::PICKUP_HZ, 0.12);
    return WriteWav(demo::PICKUP, rate, 8, s);
}

// A decaying noise burst, signed 16-bit at 11025 Hz.
bool MakeCrash() {
    // Two fifths of a second, 4410 samples.
    const int rate = 11025, n = rate * 2 / 5;
    std::vector<int> s;
    unsigned seed = 99;
    double low = 0;
    for (int i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits, 0 to 65535, become a value from -1 up to just below 1.
        double noise = (double)(seed >> 16) / 32768.0 - 1.0;
        // A simple low-pass filter: low moves 30% of the way to each new value, which dulls the
        // hiss. It never leaves the range of the noise, so the samples stay within 20000.
        low += 0.3 * (noise - low);
        // The factor falls from 1 to about 0.0025, so the burst has almost died away when it ends.
        s.push_back((int)(20000 * low * std::exp(-6.0 * i / n)));
    }
    return WriteWav(demo::CRASH, rate, 16, s);
}

// ---- music: sine melody over a bass line, 44100 Hz stereo, encoded with libvorbisenc

std::vector<float> Synthesize(int rate, std::vector<float>& right) {
    struct Note {
        double hz;
        double beats;
    };
    // The melody and the bass both add up to 32 beats, which makes 8 seconds.
    const double beat = 0.25;  // seconds
    const Note melody[] = {{440.00, 2}, {523.25, 1}, {659.25, 1}, {587.33, 2}, {523.25, 1}, {493.88, 1},
                           {440.00, 2}, {392.00, 2}, {440.00, 4}, {659.25, 2}, {783.99, 1}, {698.46, 1},
                           {659.25, 2}, {587.33, 2}, {523.25, 2}, {493.88, 2}, {440.00, 4}};
    const Note bass[] = {{110.00, 8}, {87.31, 8}, {98.00, 8}, {110.00, 8}};
    static_assert(sizeof(melody) / sizeof(melody[0]) > 0, "a tune");
    const double pi = 3.14159265358979;
    double total_beats = 0;
    for (const Note& n : melody)
        total_beats += n.beats;
    // The melody alone sets the length; a longer bass line would be cut off by the bounds check in
    // voice.
    const size_t frames = (size_t)(total_beats * beat * rate);
    std::vector<float> left(frames, 0.0f);
    right.assign(frames, 0.0f);
    // Adds its notes to both channels, so the voices mix. With pan -0.2 the melody is 1.2 times
    // its gain on the left and 0.8 on the right; both voices together peak below 0.6, so nothing
    // clips.
    auto voice = [&](const Note* notes, size_t count, double gain, double pan) {
        size_t at = 0;
        for (size_t k = 0; k < count; k++) {
            const size_t n = (size_t)(notes[k].beats * beat * rate);
            for (size_t i = 0; i < n && at + i < frames; i++) {
                // The 10 ms ramps bring each note to silence where the next begins, which hides
                // the jump between the two waves.
                double env = std::min(1.0, std::min((double)i, (double)(n - i)) / (0.01 * rate));
                double v = gain * env * std::sin(2 * pi * notes[k].hz * (double)i / rate);
                left[at + i] += (float)(v * (1 - pan));
                right[at + i] += (float)(v * (1 + pan));
            }
            at += n;
        }
    };
    voice(melody, sizeof(melody) / sizeof(melody[0]), 0.30, -0.2);
    voice(bass, sizeof(bass) / sizeof(bass[0]), 0.25, 0.3);
    return left;
}

bool MakeMusic() {
    const int rate = 44100;
    std::vector<float> right;
    std::vector<float> left = Synthesize(rate, right);

    FILE* out = fopen(Out(demo::MUSIC).c_str(), "wb");
    if (!out) return Fail(demo::MUSIC);
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, rate, 0.4f) != 0) {
        fclose(out);
        return Fail(demo::MUSIC);
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "zok demo tune");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The number tells the logical streams of an Ogg file apart; there is only one here.
    ogg_stream_init(&os, 20270103);

    bool ok = true;
    ogg_page og;
    ogg_packet op;
    // Once a write has failed, ok stays false and the later pages are skipped. The lambda writes
    // whatever page og holds at the time.
    auto write_page = [&]() {
        ok = ok && fwrite(og.header, 1, og.header_len, out) == (size_t)og.header_len &&
             fwrite(og.body, 1, og.body_len, out) == (size_t)og.body_len;
    };
    ogg_packet header, header_comm, header_code;
    vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
    // Vorbis needs these three headers in this order ahead of the sound. The flush below ends
    // their page, so the audio starts on a fresh one.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &header_comm);
    ogg_stream_packetin(&os, &header_code);
    while (ogg_stream_flush(&os, &og))
        write_page();

    const size_t chunk = 4096;
    for (size_t at = 0; at <= left.size(); at += chunk) {
        const size_t n = std::min(chunk, left.size() - at);
        if (n) {
            // The library owns this buffer: it is filled first, and vorbis_analysis_wrote then
            // says how many frames are in it.
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            memcpy(buf[0], &left[at], n * sizeof(float));
            memcpy(buf[1], &right[at], n * sizeof(float));
        }
        vorbis_analysis_wrote(&vd, (int)n);  // 0 marks the end
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // pageout gives a page only when enough data has gathered, so a partial page may
                // remain for the flush after the loop.
                while (ogg_stream_pageout(&os, &og))
                    write_page();
            }
        }
        if (!n) break;
    }
    while (ogg_stream_flush(&os, &og))
        write_page();
    // The states are cleared in the reverse order of their setup, with vi last because the encoder
    // state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose comes first in the expression so that the file is closed even after an error, and
    // because writing the last buffered bytes can fail too.
    ok = fclose(out) == 0 && ok;
    return ok || Fail(demo::MUSIC);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_assets OUTPUT_DIR\n");
        return 2;
    }
    g_dir = argv[1];
    ZOKPal* pal = MakePalette();
    bool ok = pal->SaveName(Out(demo::PALETTE).c_str(), PAL_NATIVE) || Fail(demo::PALETTE);
    // The chain stops at the first failure, so later files are not made, but the palette is still
    // deleted and the exit code is 1.
    ok = ok && MakeSky(pal) && MakeShip(pal) && MakeStar(pal) && MakeRock(pal) && MakeFont() && MakeLanguages() &&
         MakePickup() && MakeCrash() && MakeMusic();
    delete pal;
    return ok ? 0 : 1;
}

// Shared pieces of the mixer and music tests: SDL's disk audio driver, the buffers the mixer's callback fills on
// SDL's audio thread (the test program wraps SDL_OpenAudio, see test_mixer_device.cpp), and sounds built from bytes.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKMixer.h"
#include "ZOKSound.h"
#include "testutil.h"

namespace zoktest {

using Bytes = std::vector<unsigned char>;

/** What the SDL_OpenAudio wrapper records and does. */
namespace device {
/** Starts recording from the next opened device on: forgets what was captured. */
void Reset();
/** Waits (up to 20 s) until at least n bytes were mixed. \returns the first n bytes, or fewer on time-out */
Bytes Take(size_t n);
/** Number of SDL_OpenAudio calls since Reset, and the last desired spec. */
int Opens();
SDL_AudioSpec LastDesired();
/** The next SDL_OpenAudio reports this format as obtained (once), as a device offering another format would. */
void OfferFormatOnce(Uint16 format);
/** After skip more successful SDL_OpenAudio calls, the next count calls fail. */
void FailOpens(int count, int skip = 0);
}  // namespace device

/**
 * SDL's disk audio driver writing to a temporary file, with the dummy video driver; the mixer singleton is created
 * afresh and deleted at the end, so SDL starts and stops with each test.
 */
class MixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", DiskFile().c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        device::Reset();
        mixer = ZOKMixer::Singleton();
    }
    void TearDown() override {
        delete ZOKMixer::Instance();
        for (ZOKSound* s : sounds)
            delete s;
    }
    std::string DiskFile() const { return dir / "disk.raw"; }

    /** A sound owned by the test holding bytes in the given format. */
    ZOKSound* Sound(const Bytes& bytes, unsigned int format, int frequency, int channels) {
        ZOKSound* s = new ZOKSound();
        s->format = format;
        s->frequency = frequency;
        s->channels = channels;
        s->size = (unsigned int)bytes.size();
        s->data = bytes.empty() ? nullptr : new unsigned char[bytes.size()];
        if (!bytes.empty()) memcpy(s->data, bytes.data(), bytes.size());
        sounds.push_back(s);
        return s;
    }
    /** Unpauses, takes the first n mixed bytes, pauses again. */
    Bytes Mixed(size_t n) {
        mixer->Unpause();
        Bytes out = device::Take(n);
        mixer->Pause();
        EXPECT_EQ(out.size(), n) << "the audio callback did not deliver in time";
        return out;
    }

    TempDir dir;
    ZOKMixer* mixer = nullptr;
    std::vector<ZOKSound*> sounds;
};

inline Bytes S16(const std::vector<int>& v, bool bigEndian = false) {
    Bytes b;
    for (int x : v) {
        const unsigned u = (unsigned)x & 0xFFFF;
        if (bigEndian) {
            b.push_back((unsigned char)(u >> 8));
            b.push_back((unsigned char)u);
        } else {
            b.push_back((unsigned char)u);
            b.push_back((unsigned char)(u >> 8));
        }
    }
    return b;
}

inline std::vector<int> FromS16(const Bytes& b, bool bigEndian = false) {
    std::vector<int> v;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        v.push_back((int16_t)(bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i] | b[i + 1] << 8)));
    return v;
}

}  // namespace zoktest

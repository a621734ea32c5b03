// The software mixer. The audio callback mixes channel by channel into a 32-bit accumulator, a run of samples at a
// time, then clips and stores each output sample once; the result is the same as mixing sample by sample, since
// within one buffer the channels change nothing but themselves.
#include "ZOKMixer.h"
#include "ZOKMixer_int.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ZOKLog.h"
#include "ZOKMusic.h"
#include "ZOKSound.h"

namespace {

struct MixChannel {
    ZOKSound* sound;
    ZOKMusic* music;
    unsigned char* pos;  // next sample byte to mix
    unsigned int left;   // bytes left from pos in the current block
    unsigned char volume;
    unsigned char lvol;
    unsigned char rvol;
    unsigned char loop;   // passes still to play, the current one included; 255 forever
    unsigned char state;  // FREE, PLAYING, PAUSED
    signed char pan;
    // Beside the plain mix, all idle unless asked for: playback rate, fade and smooth edges.
    uint32_t step;           // source frames per output frame, in 1/65536; RATE_ONE mixes the plain way
    uint32_t frac;           // position between the frame at pos and the next one, in 1/65536
    uint32_t fadeLeft;       // output frames until the volume reaches fadeTo
    uint32_t fadeFrames;     // the whole fade's length
    float fadeFrom;          // the volume it started from
    float fadeVol;           // the volume while fading
    unsigned char fadeTo;    // the volume it moves to
    bool join;               // the next frame follows a jump (loop, seek): its step is smoothed away
    bool carried;            // the frame being left is the previous music block's last one, kept in carry
    unsigned char carry[4];  // its bytes
    uint32_t rampIn;         // output frames of the start ramp still to go
    uint32_t tailLeft;       // output frames of the stop ramp still to go
    uint32_t tailFrom;       // frame of the current pass over the buffer where a ramp started by the mix begins
    float tail[2];           // the stop ramp's value per side at its start
    int last[2];             // the last value the channel's own samples added per side
};

const unsigned char FREE = 0;
const unsigned char PLAYING = 1;
const unsigned char PAUSED = 2;

const unsigned int MIN_CHANNELS = 4;
const unsigned int MAX_CHANNELS = 64;

// Counters the callback reads before taking the lock, and the application reads without it, are atomic; they change
// only under g_mutex.
MixChannel* g_channel = nullptr;
std::atomic<unsigned int> g_nbchannels{0};
std::atomic<unsigned int> g_nbactive{0};
std::atomic<unsigned int> g_next{0};
std::atomic<unsigned int> g_first{0};
std::atomic<unsigned int> g_last{0};
SDL_mutex* g_mutex = nullptr;
unsigned int g_silence = 0;
int g_devchannels = 0;        // obtained channel count
unsigned int g_devbytes = 1;  // obtained bytes per sample

// Output samples mixed per pass over the channels; even, so each pass starts on a left sample.
const unsigned int CHUNK = 2048;
// Only the audio callback (under g_mutex) uses it.
int32_t g_acc[CHUNK];

const uint32_t RATE_ONE = 65536;
// Smooth edges: on or off, the ramp length in output frames (5 ms), and channels whose stop ramp still runs. The
// ramp counters change only under g_mutex; g_tails is also read by the callback before it locks.
std::atomic<bool> g_smooth{false};
uint32_t g_ramp = 1;
std::atomic<unsigned int> g_tails{0};

inline unsigned int Ld(const std::atomic<unsigned int>& a) {
    return a.load(std::memory_order_relaxed);
}
inline void St(std::atomic<unsigned int>& a, unsigned int v) {
    a.store(v, std::memory_order_relaxed);
}

// The channel table is published by the release store of g_nbchannels in Init: an acquire load that sees it
// non-zero also sees the table and the mutex, from any thread.
bool Opened() {
    return g_nbchannels.load(std::memory_order_acquire) != 0;
}

bool Valid(unsigned int ch) {
    return ch < g_nbchannels.load(std::memory_order_acquire);
}

// The playing range after channel ch stopped or paused.
void LeaveRange(unsigned int ch) {
    const unsigned int n = Ld(g_nbchannels);
    if (ch == Ld(g_first)) {
        unsigned int f = ch + 1;
        while (f < n && g_channel[f].state != PLAYING)
            ++f;
        St(g_first, f);
    }
    if (ch == Ld(g_last) && ch != 0) {
        unsigned int l = ch - 1;
        while (l > 0 && g_channel[l].state != PLAYING)
            --l;
        St(g_last, l);
    }
}

void EnterRange(unsigned int ch) {
    if (ch < Ld(g_first)) St(g_first, ch);
    if (ch > Ld(g_last)) St(g_last, ch);
}

void UpdateRange(unsigned int ch) {
    if (g_channel[ch].state == PLAYING)
        EnterRange(ch);
    else
        LeaveRange(ch);
}

void SetSides(MixChannel& c);

// With smooth edges, what a playing channel last added fades out from there over the ramp, whatever comes next on
// the channel. g_mutex held.
void StartTail(MixChannel& c) {
    if (!g_smooth.load(std::memory_order_relaxed) || c.state != PLAYING) return;
    const float now = c.tailLeft ? (float)c.tailLeft / (float)g_ramp : 0.0f;
    for (int s = 0; s < 2; ++s) {
        c.tail[s] = c.tail[s] * now + (float)c.last[s];
        c.last[s] = 0;
    }
    if (c.tailLeft == 0) St(g_tails, Ld(g_tails) + 1);
    c.tailLeft = g_ramp;
    c.tailFrom = 0;
}

// Stops a channel in use; g_mutex held.
void StopLocked(unsigned int ch) {
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return;
    StartTail(c);
    St(g_nbactive, Ld(g_nbactive) - 1);
    c.state = FREE;
    c.sound = nullptr;
    c.music = nullptr;
    c.pos = nullptr;
    c.left = 0;
    if (Ld(g_next) > ch) St(g_next, ch);
    LeaveRange(ch);
}

int ClampPan(int pan) {
    if (g_devchannels != 2) return ZOKMixer::NO_PAN;
    if (pan < -100) return -100;
    if (pan > 100 && pan != ZOKMixer::NO_PAN) return 100;
    return pan;
}

// Takes the channel for a new sound or music; g_mutex held. The caller fills what it plays.
void Occupy(unsigned int ch, unsigned char volume, unsigned char loop, int pan) {
    MixChannel& c = g_channel[ch];
    const bool wasFree = c.state == FREE;
    StartTail(c);
    c.step = RATE_ONE;
    c.frac = 0;
    c.fadeLeft = 0;
    c.join = false;
    c.carried = false;
    c.rampIn = g_smooth.load(std::memory_order_relaxed) ? g_ramp : 0;
    c.state = PLAYING;
    c.loop = loop;
    if (loop == 0) {  // started paused, for one pass
        c.loop = 1;
        c.state = PAUSED;
    }
    c.volume = std::min<unsigned char>(volume, 128);
    c.pan = (signed char)ClampPan(pan);
    if (wasFree) St(g_nbactive, Ld(g_nbactive) + 1);
    if (Ld(g_next) == ch) {
        const unsigned int n = Ld(g_nbchannels);
        unsigned int next = ch + 1;
        while (next < n && g_channel[next].state != FREE)
            ++next;
        St(g_next, next);
    }
}

class Lock {
  public:
    Lock() : m_ok(SDL_mutexP(g_mutex) == 0) {}
    ~Lock() {
        if (m_ok) SDL_mutexV(g_mutex);
    }
    bool Ok() const { return m_ok; }

  private:
    bool m_ok;
};

// The end of a channel's block (step b of the mix): loops, refills a music, or stops; g_mutex held.
// \returns false when the channel stopped
bool EndOfBlock(MixChannel& c, unsigned int ch) {
    if (c.music) {
        c.pos = c.music->NextData();
        c.left = c.pos ? c.music->length : 0;
        if (c.pos) return true;
    }
    if (c.loop != ZOKMixer::LOOP_FOREVER) --c.loop;  // 0 set by ChLoop wraps to 255: forever
    if (c.loop != 0) {
        c.join = g_smooth.load(std::memory_order_relaxed);
        if (c.music) {
            c.pos = c.music->NextData();
            c.left = c.pos ? c.music->length : 0;
            if (c.pos) return true;
        } else {
            c.pos = c.sound->data;
            c.left = c.pos ? c.sound->size : 0;
            return true;
        }
    }
    StopLocked(ch);
    return false;
}

// One device sample format: how a sample is read relative to the midpoint and stored back, one at a time and, with
// SSE2, eight at a time as signed 16-bit lanes (the clamp then comes from the saturating packs: clamping the sum
// to the range around the midpoint and adding the midpoint is the same as adding it first and clamping).
#ifdef __SSE2__
inline __m128i Swap16(__m128i x) {
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}
inline __m128i Flip16(__m128i x) {
    return _mm_xor_si128(x, _mm_set1_epi16(-32768));
}
inline __m128i Pack8(__m128i a0, __m128i a1) {
    const __m128i w = _mm_packs_epi32(a0, a1);
    return _mm_packs_epi16(w, w);
}
#endif

struct U8 {
    static constexpr unsigned int BYTES = 1;
    static constexpr int MID = 128, MIN = 0, MAX = 255;
    static int Get(const unsigned char* p) { return (int)p[0] - 128; }
    static void Put(unsigned char* p, int v) { p[0] = (unsigned char)v; }
#ifdef __SSE2__
    static __m128i Load8(const unsigned char* p) {
        const __m128i b = _mm_loadl_epi64((const __m128i*)p);
        return _mm_sub_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), _mm_set1_epi16(128));
    }
    static void Store8(unsigned char* p, __m128i a0, __m128i a1) {
        _mm_storel_epi64((__m128i*)p, _mm_xor_si128(Pack8(a0, a1), _mm_set1_epi8(-128)));
    }
#endif
};
struct S8 {
    static constexpr unsigned int BYTES = 1;
    static constexpr int MID = 0, MIN = -128, MAX = 127;
    static int Get(const unsigned char* p) { return (signed char)p[0]; }
    static void Put(unsigned char* p, int v) { p[0] = (unsigned char)v; }
#ifdef __SSE2__
    static __m128i Load8(const unsigned char* p) {
        const __m128i b = _mm_loadl_epi64((const __m128i*)p);
        return _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
    }
    static void Store8(unsigned char* p, __m128i a0, __m128i a1) {
        _mm_storel_epi64((__m128i*)p, Pack8(a0, a1));
    }
#endif
};
struct S16LSB {
    static constexpr unsigned int BYTES = 2;
    static constexpr int MID = 0, MIN = -32768, MAX = 32767;
    static int Get(const unsigned char* p) { return (int16_t)(p[0] | (p[1] << 8)); }
    static void Put(unsigned char* p, int v) {
        p[0] = (unsigned char)v;
        p[1] = (unsigned char)(v >> 8);
    }
#ifdef __SSE2__
    static __m128i Load8(const unsigned char* p) {
        return _mm_loadu_si128((const __m128i*)p);
    }
    static void Store8(unsigned char* p, __m128i a0, __m128i a1) {
        _mm_storeu_si128((__m128i*)p, _mm_packs_epi32(a0, a1));
    }
#endif
};
struct U16LSB {
    static constexpr unsigned int BYTES = 2;
    static constexpr int MID = 32768, MIN = 0, MAX = 65535;
    static int Get(const unsigned char* p) { return (int)(p[0] | (p[1] << 8)) - 32768; }
    static void Put(unsigned char* p, int v) {
        p[0] = (unsigned char)v;
        p[1] = (unsigned char)(v >> 8);
    }
#ifdef __SSE2__
    static __m128i Load8(const unsigned char* p) {
        return Flip16(_mm_loadu_si128((const __m128i*)p));
    }
    static void Store8(unsigned char* p, __m128i a0, __m128i a1) {
        _mm_storeu_si128((__m128i*)p, Flip16(_mm_packs_epi32(a0, a1)));
    }
#endif
};
struct S16MSB {
    static constexpr unsigned int BYTES = 2;
    static constexpr int MID = 0, MIN = -32768, MAX = 32767;
    static int Get(const unsigned char* p) { return (int16_t)((p[0] << 8) | p[1]); }
    static void Put(unsigned char* p, int v) {
        p[0] = (unsigned char)(v >> 8);
        p[1] = (unsigned char)v;
    }
#ifdef __SSE2__
    static __m128i Load8(const unsigned char* p) {
        return Swap16(_mm_loadu_si128((const __m128i*)p));
    }
    static void Store8(unsigned char* p, __m128i a0, __m128i a1) {
        _mm_storeu_si128((__m128i*)p, Swap16(_mm_packs_epi32(a0, a1)));
    }
#endif
};
struct U16MSB {
    static constexpr unsigned int BYTES = 2;
    static constexpr int MID = 32768, MIN = 0, MAX = 65535;
    static int Get(const unsigned char* p) { return (int)((p[0] << 8) | p[1]) - 32768; }
    static void Put(unsigned char* p, int v) {
        p[0] = (unsigned char)(v >> 8);
        p[1] = (unsigned char)v;
    }
#ifdef __SSE2__
    static __m128i Load8(const unsigned char* p) {
        return Flip16(Swap16(_mm_loadu_si128((const __m128i*)p)));
    }
    static void Store8(unsigned char* p, __m128i a0, __m128i a1) {
        _mm_storeu_si128((__m128i*)p, Swap16(Flip16(_mm_packs_epi32(a0, a1))));
    }
#endif
};

#ifdef __SSE2__
// x / 128 for signed 32-bit lanes, truncated toward zero like C's division.
inline __m128i Div128(__m128i x) {
    const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(x, 31), 25);  // 127 for negative lanes
    return _mm_srai_epi32(_mm_add_epi32(x, bias), 7);
}
#endif

// acc[j] += sample j scaled by its side's volume / 128 (truncated toward zero), for n samples. Sides alternate with
// the output sample: lv on even ones, rv on odd ones; odd tells whether acc[0] is an odd output sample.
template <class F>
void AddScaled(int32_t* acc, const unsigned char* p, unsigned int n, bool odd, int lv, int rv) {
    const int v0 = odd ? rv : lv, v1 = odd ? lv : rv;
    unsigned int j = 0;
#ifdef __SSE2__
    const __m128i vol =
        _mm_setr_epi16((short)v0, (short)v1, (short)v0, (short)v1, (short)v0, (short)v1, (short)v0, (short)v1);
    for (; j + 8 <= n; j += 8) {
        const __m128i s = F::Load8(p + j * F::BYTES);
        const __m128i lo = _mm_mullo_epi16(s, vol), hi = _mm_mulhi_epi16(s, vol);
        const __m128i p0 = Div128(_mm_unpacklo_epi16(lo, hi)), p1 = Div128(_mm_unpackhi_epi16(lo, hi));
        __m128i* a = (__m128i*)(acc + j);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), p0));
        _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), p1));
    }
#endif
    for (; j < n; ++j)
        acc[j] += (F::Get(p + j * F::BYTES) * ((j & 1) ? v1 : v0)) / 128;
}

// Mixes one playing channel into g_acc[0 .. n).
// \returns n when the channel still plays at the end, else the output samples up to and including its last one
template <class F>
unsigned int MixChannelRun(MixChannel& c, unsigned int ch, unsigned int n) {
    unsigned int i = 0;
    while (i < n) {
        if (c.left < F::BYTES) {  // an empty block (or a stray byte): this sample gets nothing from it
            if (!EndOfBlock(c, ch)) return i + 1;
            ++i;
            continue;
        }
        const unsigned int k = std::min(n - i, c.left / F::BYTES);
        if (c.lvol != 0 || c.rvol != 0) AddScaled<F>(g_acc + i, c.pos, k, (i & 1) != 0, c.lvol, c.rvol);
        c.pos += k * F::BYTES;
        c.left -= k * F::BYTES;
        i += k;
        if (c.left < F::BYTES && !EndOfBlock(c, ch)) return i;
    }
    return n;
}

// Left and right volumes (128 full) of channel c at volume v, as ComputeVolumes makes them, unrounded.
void SideGains(const MixChannel& c, float v, float& gl, float& gr) {
    if (g_devchannels != 2 || c.pan == ZOKMixer::NO_PAN) {
        gl = gr = v;
    } else if (c.pan == 0) {
        gl = gr = v / 2;
    } else {
        gl = (float)(100 - c.pan) * v / 200.0f;
        gr = (float)(100 + c.pan) * v / 200.0f;
    }
}

// The stop ramp's value at the last frame mixed.
inline float TailNow(const MixChannel& c, int s) {
    return c.tailLeft ? c.tail[s] * (float)c.tailLeft / (float)g_ramp : 0.0f;
}

// Adds the stop ramp's next frame to add[].
inline void TailFrame(MixChannel& c, int add[2]) {
    --c.tailLeft;
    const float k = (float)c.tailLeft / (float)g_ramp;
    add[0] += (int)(c.tail[0] * k);
    add[1] += (int)(c.tail[1] * k);
    if (c.tailLeft == 0) St(g_tails, Ld(g_tails) - 1);
}

// True when the channel needs the frame-by-frame mix: another rate, a fade, or smooth edges.
inline bool NeedsFx(const MixChannel& c) {
    return c.step != RATE_ONE || c.fadeLeft != 0 || g_smooth.load(std::memory_order_relaxed);
}

// The frame after the one at pos, which a fractional position leans towards: the sound's start when it loops, else
// the same frame (a music's next block is not read yet).
inline const unsigned char* NextFrame(const MixChannel& c, unsigned int fb) {
    if (c.left >= 2 * fb) return c.pos + fb;
    if (c.sound && c.loop != 1 && c.sound->data && c.sound->size >= fb) return c.sound->data;
    return c.pos;
}

// Moves the channel one output frame on. \returns false when the channel stopped
inline bool Advance(MixChannel& c, unsigned int ch, unsigned int fb) {
    c.frac += c.step;
    while (c.frac >= RATE_ONE) {
        c.frac -= RATE_ONE;
        if (c.carried) {  // past the kept frame: on to the new block's first one, where pos already is
            c.carried = false;
            continue;
        }
        if (c.left >= fb) {
            c.pos += fb;
            c.left -= fb;
        }
        if (c.left < fb && !EndOfBlock(c, ch)) return false;
    }
    return true;
}

// Output frames, up to limit, that a steady run can mix: every position (and the next frame, which it leans
// towards) inside the block, and the fade's last frame left to the frame-by-frame code, which ends the fade.
inline unsigned int SteadyFrames(const MixChannel& c, unsigned int fb, unsigned int limit) {
    if (c.carried) return 0;
    uint64_t k = limit;
    if (c.fadeLeft) k = std::min<uint64_t>(k, c.fadeLeft - 1);
    const uint64_t avail = c.left / fb;
    if (c.step == RATE_ONE && c.frac == 0) return (unsigned int)std::min(k, avail);
    if (avail < 2) return 0;
    const uint64_t span = (avail - 1) * RATE_ONE;  // positions stay below it
    if (c.frac >= span) return 0;
    return (unsigned int)std::min(k, (span - 1 - c.frac) / c.step + 1);
}

// Which inner loops mix channels at another rate or fading: 0 plain, 1 SSE2, 2 AVX2, 3 AVX-512 (for the rates). Every
// path computes the same integer interpolation and the same float gains (multiply then add, never fused), so they give
// the same samples.
enum FxPath { FX_PLAIN, FX_SSE2, FX_AVX2, FX_AVX512 };

int BestFxPath() {
#if defined(__SSE2__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
        return FX_AVX512;
    return __builtin_cpu_supports("avx2") ? FX_AVX2 : FX_SSE2;
#elif defined(__SSE2__)
    return FX_SSE2;
#else
    return FX_PLAIN;
#endif
}

const int BEST_FX_PATH = BestFxPath();
// Read by the callback, set by the tests' hook.
std::atomic<int> g_fxPath{BEST_FX_PATH};

#if defined(__SSE2__) && defined(__x86_64__)
#define ZOK_MIX_AVX2 1
// Only AVX2: without FMA no multiply and add can be fused, so the gains round as on the other paths.
#define ZOK_AVX2 __attribute__((target("avx2")))
#define ZOK_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// Sixteen 16-bit lanes as stored by a 16-bit format, made signed values as F::Load8 makes them.
template <class F>
ZOK_AVX2 inline __m256i Fix16(__m256i v) {
    const __m256i flip = _mm256_set1_epi16(-32768);
    if (std::is_same<F, U16LSB>::value) return _mm256_xor_si256(v, flip);
    if (std::is_same<F, S16MSB>::value) return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
    if (std::is_same<F, U16MSB>::value)
        return _mm256_xor_si256(_mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8)), flip);
    return v;
}

// Bytes of an 8-bit format placed by a byte shuffle into 16-bit lanes: ctrl names each lane's byte (its high byte
// is then -1), and the lane becomes the signed value.
template <class F>
ZOK_AVX2 inline __m256i Spread8(__m256i v, __m256i ctrl) {
    if (std::is_same<F, U8>::value) return _mm256_sub_epi16(_mm256_shuffle_epi8(v, ctrl), _mm256_set1_epi16(128));
    // Signed bytes: into the lane's high byte, then shifted down with their sign.
    const __m256i up = _mm256_or_si256(_mm256_slli_epi16(ctrl, 8), _mm256_set1_epi16(0x00FF));
    return _mm256_srai_epi16(_mm256_shuffle_epi8(v, up), 8);
}

// Byte shuffle of sixteen 16-bit lanes, lane by lane: each lane takes byte c of its 128-bit half (one of 0..15).
ZOK_AVX2 inline __m256i Lanes16(const signed char (&c)[8]) {
    short l[8];
    for (int j = 0; j < 8; ++j)
        l[j] = (short)(0xFF00 | c[j]);
    return _mm256_setr_epi16(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[0], l[1], l[2], l[3], l[4], l[5], l[6],
                             l[7]);
}

// acc[0..8) += x * gain, truncated.
ZOK_AVX2 inline void AddGained(int32_t* acc, __m256i x, __m256 gain) {
    const __m256i y = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), gain));
    __m256i* a = (__m256i*)acc;
    _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), y));
}

// Gains of a rate kernel's eight output samples (g + dg * frame), for the frames from i on.
template <bool FADE>
ZOK_AVX2 inline __m256 Gains(__m256 gv, __m256 dv, __m256 f0, unsigned int i) {
    if (!FADE) return gv;
    return _mm256_add_ps(gv, _mm256_mul_ps(dv, _mm256_add_ps(_mm256_set1_ps((float)i), f0)));
}

// The rate kernel, eight output samples at a time, each the pair (the frame at its position and the next one)
// weighted by madd with (16384 - w, w), as Lean does; g and dg are already divided by 128. When the frames an
// iteration reads fit in 32 bytes (any rate for 8-bit samples, up to about 1.7 for 16-bit ones), they are picked
// from that window by shuffles or permutes; else they are gathered. bytes: readable from p; frames from i on. \returns
// the output frames done
template <class F, unsigned int DC, bool FADE>
ZOK_AVX2 unsigned int RateAvx2(int32_t* acc, const unsigned char* p, unsigned int bytes, uint64_t pos, uint64_t step,
                               unsigned int i, unsigned int k, const float g[2], const float dg[2]) {
    constexpr unsigned int FB = DC * F::BYTES;
    constexpr unsigned int M = 8 / DC;  // output frames per iteration
    const int st = (int)step;
    // Position offsets of the eight samples: stereo repeats a frame's for both sides.
    const __m256i offs = DC == 2 ? _mm256_setr_epi32(0, 0, st, st, 2 * st, 2 * st, 3 * st, 3 * st)
                                 : _mm256_setr_epi32(0, st, 2 * st, 3 * st, 4 * st, 5 * st, 6 * st, 7 * st);
    const __m256i full = _mm256_set1_epi32(16384), low = _mm256_set1_epi32(0xFFFF);
    const __m256 gv = DC == 2 ? _mm256_setr_ps(g[0], g[1], g[0], g[1], g[0], g[1], g[0], g[1]) : _mm256_set1_ps(g[0]);
    const __m256 dv =
        DC == 2 ? _mm256_setr_ps(dg[0], dg[1], dg[0], dg[1], dg[0], dg[1], dg[0], dg[1]) : _mm256_set1_ps(dg[0]);
    const __m256 f0 = DC == 2 ? _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3) : _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);

    const uint64_t span = (0xFFFF + (uint64_t)(M - 1) * step) >> 16;  // the last frame's index at most
    const bool window = (span + 2) * FB <= 32;
    // What an iteration reads from its first frame on: the window, or one gathered element at each position
    // (4 bytes, or 8 for a 16-bit stereo pair; an 8-bit mono pair reads 2 bytes beyond).
    const unsigned int need = window ? (FB == 4 ? 36 : 32) : FB == 4 ? 8 : 4;  // 16-bit stereo: two windows
    if (bytes < need) return i;
    // Iterations whose first frame (window) or every frame (gathers) is at most at this index.
    const uint64_t end = (uint64_t)((bytes - need) / FB + 1) << 16;
    if (end <= pos) return i;
    uint64_t fit = (end - pos - 1) / step + 1;
    if (!window) fit = fit >= M - 1 ? fit - (M - 1) : 0;
    if (window) {
        // The byte shuffle of each sample's pair: mul * index + add picks its bytes of the window, as 16-bit lanes
        // (an 8-bit sample's lane gets a zeroed byte: the high one for U8, the low one for S8, shifted down later).
        const bool s8 = std::is_same<F, S8>::value;
        uint32_t mul, add0, add1;  // add for the left (or mono) and the right samples
        if (F::BYTES == 2) {
            mul = FB * 0x01010101u;
            add0 = DC == 2 ? 0x05040100u : 0x03020100u;
            add1 = add0 + 0x02020202u;
        } else {
            mul = s8 ? FB * 0x01000100u : FB * 0x00010001u;
            add0 = s8 ? (FB == 2 ? 0x02800080u : 0x01800080u) : (FB == 2 ? 0x80028000u : 0x80018000u);
            add1 = add0 + (s8 ? 0x01000100u : 0x00010001u);
        }
        const bool narrow = (span + 2) * FB <= 16;  // the frames fit in the window's first 16 bytes
        const __m256i dup = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4, 5,
                                             8, 9, 8, 9, 12, 13, 12, 13);
        const __m256i neg = _mm256_set1_epi32(0x0001FFFF);
        const __m256i vmul = _mm256_set1_epi32((int)mul);
        const __m256i vadd = DC == 2 ? _mm256_setr_epi32((int)add0, (int)add1, (int)add0, (int)add1, (int)add0,
                                                         (int)add1, (int)add0, (int)add1)
                                     : _mm256_set1_epi32((int)add0);
        for (; i + M <= k && i < fit; i += M) {
            const uint64_t at = pos + (uint64_t)i * step;
            const unsigned char* q = p + (size_t)(at >> 16) * FB;
            const __m256i rel = _mm256_add_epi32(_mm256_set1_epi32((int)(at & 0xFFFF)), offs);
            // (16384 - w, w) from the weight w = frac >> 2 in both words, the low one negated.
            const __m256i wts =
                _mm256_add_epi16(_mm256_sign_epi16(_mm256_shuffle_epi8(_mm256_srli_epi16(rel, 2), dup), neg), full);
            __m256i v;
            if (FB == 4) {
                // 16-bit stereo frames are the window's dwords: a frame by a dword permute, and the next one by the
                // same permute of the window a frame on; their words interleaved (frames 0 and 1 in the low half,
                // 2 and 3 in the high one).
                const __m256i ia =
                    _mm256_permutevar8x32_epi32(_mm256_srli_epi32(rel, 16), _mm256_setr_epi32(0, 2, 0, 0, 4, 6, 0, 0));
                v = _mm256_unpacklo_epi16(_mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)q), ia),
                                          _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(q + 4)), ia));
            } else {
                const __m256i ctrl = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(rel, 16), vmul), vadd);
                const __m256i lo = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)q));
                v = _mm256_shuffle_epi8(lo, ctrl);
                if (!narrow) {
                    // Bytes 16..31 of the window come from hi: bit 4 of the control byte, moved to bit 7.
                    const __m256i hi = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(q + 16)));
                    v = _mm256_blendv_epi8(v, _mm256_shuffle_epi8(hi, ctrl), _mm256_slli_epi32(ctrl, 3));
                }
            }
            if (F::BYTES == 2)
                v = Fix16<F>(v);
            else
                v = s8 ? _mm256_srai_epi16(v, 8) : _mm256_sub_epi16(v, _mm256_set1_epi16(128));
            AddGained(acc + i * DC, _mm256_srai_epi32(_mm256_madd_epi16(v, wts), 14), Gains<FADE>(gv, dv, f0, i));
        }
        return i;
    }
    // 8-bit formats: a mono pair is the element's bytes 0 and 1; a stereo element (L, R, next L, next R) gives
    // the pairs (L, next L) and (R, next R).
    static const signed char MONO8[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    static const signed char STEREO8[8] = {0, 2, 1, 3, 4, 6, 5, 7};
    const __m256i ctrl8 = Lanes16(DC == 2 ? STEREO8 : MONO8);
    // 16-bit stereo: (L, R, next L, next R) to (L, next L, R, next R).
    const __m256i ctrl16 = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2, 3, 6,
                                            7, 8, 9, 12, 13, 10, 11, 14, 15);
    for (; i + M <= k && i < fit; i += M) {
        const uint64_t at = pos + (uint64_t)i * step;
        const unsigned char* q = p + (size_t)(at >> 16) * FB;
        const __m256i rel = _mm256_add_epi32(_mm256_set1_epi32((int)(at & 0xFFFF)), offs);
        const __m256i idx = _mm256_srli_epi32(rel, 16);
        const __m256i w = _mm256_srli_epi32(_mm256_and_si256(rel, low), 2);
        const __m256i wts = _mm256_or_si256(_mm256_sub_epi32(full, w), _mm256_slli_epi32(w, 16));
        __m256i v;
        if (DC == 1) {
            const __m256i raw = _mm256_i32gather_epi32((const int*)q, idx, FB);
            v = F::BYTES == 1 ? Spread8<F>(raw, ctrl8) : Fix16<F>(raw);
        } else if (F::BYTES == 1) {
            // Frames 0 and 1 in the low half, 2 and 3 in the high one.
            const __m256i one = _mm256_permutevar8x32_epi32(idx, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
            const __m256i raw = _mm256_i32gather_epi32((const int*)q, one, FB);
            v = Spread8<F>(_mm256_permute4x64_epi64(raw, _MM_SHUFFLE(1, 1, 0, 0)), ctrl8);
        } else {
            const __m128i one =
                _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(idx, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
            v = _mm256_shuffle_epi8(Fix16<F>(_mm256_i32gather_epi64((const long long*)q, one, FB)), ctrl16);
        }
        AddGained(acc + i * DC, _mm256_srai_epi32(_mm256_madd_epi16(v, wts), 14), Gains<FADE>(gv, dv, f0, i));
    }
    return i;
}

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the intrinsics' undefined pass-through registers for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The rate kernel with AVX-512 (byte permutes over a 64-byte window), sixteen output samples at a time, for rates
// whose frames fit in the window (up to about 1.8 for 16-bit stereo, any for 8-bit mono); the same sums as
// RateAvx2's. \returns the output frames done, from i on
template <class F, unsigned int DC, bool FADE>
ZOK_AVX512 unsigned int RateAvx512(int32_t* acc, const unsigned char* p, unsigned int bytes, uint64_t pos,
                                   uint64_t step, unsigned int i, unsigned int k, const float g[2], const float dg[2]) {
    constexpr unsigned int FB = DC * F::BYTES;
    constexpr unsigned int M = 16 / DC;  // output frames per iteration
    const uint64_t span = (0xFFFF + (uint64_t)(M - 1) * step) >> 16;
    if ((span + 2) * FB > 64 || bytes < 64) return i;
    const uint64_t end = (uint64_t)((bytes - 64) / FB + 1) << 16;  // windows that stay inside the block
    if (end <= pos) return i;
    const uint64_t fit = (end - pos - 1) / step + 1;

    const __m512i lane = DC == 2 ? _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)
                                 : _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i offs = _mm512_mullo_epi32(lane, _mm512_set1_epi32((int)step));
    const __m512 f0 = _mm512_cvtepi32_ps(lane);
    const __m512i full = _mm512_set1_epi32(16384), low = _mm512_set1_epi32(0xFFFF);
    const __m512 gv = DC == 2 ? _mm512_setr_ps(g[0], g[1], g[0], g[1], g[0], g[1], g[0], g[1], g[0], g[1], g[0], g[1],
                                               g[0], g[1], g[0], g[1])
                              : _mm512_set1_ps(g[0]);
    const __m512 dv = DC == 2 ? _mm512_setr_ps(dg[0], dg[1], dg[0], dg[1], dg[0], dg[1], dg[0], dg[1], dg[0], dg[1],
                                               dg[0], dg[1], dg[0], dg[1], dg[0], dg[1])
                              : _mm512_set1_ps(dg[0]);
    // Byte picks as in RateAvx2; an 8-bit sample's other byte is zeroed by the permute's mask instead.
    const bool s8 = std::is_same<F, S8>::value;
    uint32_t mul, add0, add1;
    if (F::BYTES == 2) {
        mul = FB * 0x01010101u;
        add0 = DC == 2 ? 0x05040100u : 0x03020100u;
        add1 = add0 + 0x02020202u;
    } else {
        mul = s8 ? FB * 0x01000100u : FB * 0x00010001u;
        add0 = s8 ? (FB == 2 ? 0x02000000u : 0x01000000u) : (FB == 2 ? 0x00020000u : 0x00010000u);
        add1 = add0 + (s8 ? 0x01000100u : 0x00010001u);
    }
    const __mmask64 keep = F::BYTES == 2 ? ~(__mmask64)0 : s8 ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull;
    const __m512i vmul = _mm512_set1_epi32((int)mul);
    const __m512i vadd = DC == 2 ? _mm512_setr_epi32((int)add0, (int)add1, (int)add0, (int)add1, (int)add0, (int)add1,
                                                     (int)add0, (int)add1, (int)add0, (int)add1, (int)add0, (int)add1,
                                                     (int)add0, (int)add1, (int)add0, (int)add1)
                                 : _mm512_set1_epi32((int)add0);
    const __m512i flip = _mm512_set1_epi16(-32768);
    for (; i + M <= k && i < fit; i += M) {
        const uint64_t at = pos + (uint64_t)i * step;
        const unsigned char* q = p + (size_t)(at >> 16) * FB;
        const __m512i rel = _mm512_add_epi32(_mm512_set1_epi32((int)(at & 0xFFFF)), offs);
        const __m512i w = _mm512_srli_epi32(_mm512_and_si512(rel, low), 2);
        const __m512i wts = _mm512_or_si512(_mm512_sub_epi32(full, w), _mm512_slli_epi32(w, 16));
        const __m512i ctrl = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(rel, 16), vmul), vadd);
        __m512i v = _mm512_maskz_permutexvar_epi8(keep, ctrl, _mm512_loadu_si512((const void*)q));
        if (std::is_same<F, U8>::value) v = _mm512_sub_epi16(v, _mm512_set1_epi16(128));
        if (s8) v = _mm512_srai_epi16(v, 8);
        if (std::is_same<F, S16MSB>::value || std::is_same<F, U16MSB>::value)
            v = _mm512_or_si512(_mm512_slli_epi16(v, 8), _mm512_srli_epi16(v, 8));
        if (std::is_same<F, U16LSB>::value || std::is_same<F, U16MSB>::value) v = _mm512_xor_si512(v, flip);
        const __m512i x = _mm512_srai_epi32(_mm512_madd_epi16(v, wts), 14);
        __m512 gain = gv;
        if (FADE) {
            // AVX-512 brings FMA: the rounding forms keep the multiply and the add apart, as on the other paths.
            const __m512 f = _mm512_add_ps(_mm512_set1_ps((float)i), f0);
            gain =
                _mm512_add_round_ps(gv, _mm512_mul_round_ps(dv, f, _MM_FROUND_CUR_DIRECTION), _MM_FROUND_CUR_DIRECTION);
        }
        const __m512i y = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(x), gain));
        int32_t* a = acc + i * DC;
        _mm512_storeu_si512((void*)a, _mm512_add_epi32(_mm512_loadu_si512((const void*)a), y));
    }
    return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A fade at the source rate, sixteen samples at a time: sample j times (g + dg * its frame), g and dg already
// divided by 128, truncated. \returns the samples done
template <class F>
ZOK_AVX2 unsigned int FadeAvx2(int32_t* acc, const unsigned char* p, unsigned int n, unsigned int dc, const float g[2],
                               const float dg[2]) {
    const __m256 gv = dc == 2 ? _mm256_setr_ps(g[0], g[1], g[0], g[1], g[0], g[1], g[0], g[1]) : _mm256_set1_ps(g[0]);
    const __m256 dv =
        dc == 2 ? _mm256_setr_ps(dg[0], dg[1], dg[0], dg[1], dg[0], dg[1], dg[0], dg[1]) : _mm256_set1_ps(dg[0]);
    const __m256 f0 = dc == 2 ? _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3) : _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 f1 = _mm256_add_ps(f0, _mm256_set1_ps(dc == 2 ? 4.0f : 8.0f));
    unsigned int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i lo = F::Load8(p + j * F::BYTES), hi = F::Load8(p + (j + 8) * F::BYTES);
        const __m256 fi = _mm256_set1_ps((float)(j / dc));
        AddGained(acc + j, _mm256_cvtepi16_epi32(lo), _mm256_add_ps(gv, _mm256_mul_ps(dv, _mm256_add_ps(fi, f0))));
        AddGained(acc + j + 8, _mm256_cvtepi16_epi32(hi), _mm256_add_ps(gv, _mm256_mul_ps(dv, _mm256_add_ps(fi, f1))));
    }
    return j;
}
#endif

// One output frame at position at (16.16 frames from p), side s: the frame leaning linearly towards the next one
// with a 14-bit weight, in integers.
template <class F>
inline int Lean(const unsigned char* p, uint64_t at, unsigned int fb, unsigned int s) {
    const unsigned char* q = p + (size_t)(at >> 16) * fb + s * F::BYTES;
    const int a = F::Get(q), w = (int)((at & 0xFFFF) >> 2);
    return a + (((F::Get(q + fb) - a) * w) >> 14);
}

#ifdef __SSE2__
// A frame and the one after it, side by side in the low bytes (pair bytes: 2, 4 or 8), little-endian as stored.
template <unsigned int PAIR>
inline uint64_t LoadPair(const unsigned char* p) {
    if (PAIR == 2) return (uint64_t)p[0] | (uint64_t)p[1] << 8;
    if (PAIR == 4) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Eight samples in a register (their bytes as the format stores them) as signed 16-bit lanes, as F::Load8 reads them.
template <class F>
inline __m128i Lanes(__m128i raw) {
    alignas(16) unsigned char b[16];
    _mm_store_si128((__m128i*)b, raw);
    return F::Load8(b);
}
#endif

// k frames of a steady run at another rate: positions from frac by step, each leaning towards the next frame, gains
// (g + i * dg) / 128, g and dg given already divided by 128 (the same values: 128 is a power of two). Without a fade
// the sums are exact in float, as in the plain mix.
template <class F, unsigned int DC>
void RunKernel(int32_t* acc, MixChannel& c, unsigned int k, const float g[2], const float dg[2], bool fade) {
    const unsigned int fb = DC * F::BYTES;
    const uint64_t pos = c.frac, step = c.step;
    const int path = g_fxPath.load(std::memory_order_relaxed);
    unsigned int i = 0;
#ifdef ZOK_MIX_AVX2
    if (path >= FX_AVX512)
        i = fade ? RateAvx512<F, DC, true>(acc, c.pos, c.left, pos, step, i, k, g, dg)
                 : RateAvx512<F, DC, false>(acc, c.pos, c.left, pos, step, i, k, g, dg);
    if (path >= FX_AVX2)
        i = fade ? RateAvx2<F, DC, true>(acc, c.pos, c.left, pos, step, i, k, g, dg)
                 : RateAvx2<F, DC, false>(acc, c.pos, c.left, pos, step, i, k, g, dg);
#endif
#ifdef __SSE2__
    // Four output samples at a time: each source frame's bytes beside the next one's, weighted by madd (the same
    // sums as Lean's).
    const unsigned int N = 4 / DC;  // output frames per register: 2 stereo, 4 mono
    const unsigned int PAIR = 2 * fb;
    const __m128 gv = DC == 2 ? _mm_setr_ps(g[0], g[1], g[0], g[1]) : _mm_set1_ps(g[0]);
    const __m128 dv = DC == 2 ? _mm_setr_ps(dg[0], dg[1], dg[0], dg[1]) : _mm_set1_ps(dg[0]);
    const __m128 f0 = DC == 2 ? _mm_setr_ps(0, 0, 1, 1) : _mm_setr_ps(0, 1, 2, 3);
    const __m128i full = _mm_set1_epi32(16384);
    const int st = (int)step;
    const __m128i offs = DC == 2 ? _mm_setr_epi32(0, 0, st, st) : _mm_setr_epi32(0, st, 2 * st, 3 * st);
    for (; path >= FX_SSE2 && i + N <= k; i += N) {
        // The pairs gathered through general registers: narrow stores then a wide load would stall.
        const uint64_t at = pos + (uint64_t)i * step;
        const auto pairAt = [&](unsigned int f) {
            return LoadPair<PAIR>(c.pos + (size_t)((at + f * step) >> 16) * fb);
        };
        __m128i raw;
        if (N == 2) {
            const uint64_t u0 = pairAt(0), u1 = pairAt(1);
            raw = PAIR == 8 ? _mm_set_epi64x((long long)u1, (long long)u0)
                            : _mm_cvtsi64_si128((long long)(u0 | u1 << 32));
        } else {
            const uint64_t u0 = pairAt(0), u1 = pairAt(1), u2 = pairAt(2), u3 = pairAt(3);
            raw = PAIR == 4 ? _mm_set_epi64x((long long)(u2 | u3 << 32), (long long)(u0 | u1 << 32))
                            : _mm_cvtsi64_si128((long long)(u0 | u1 << 16 | u2 << 32 | u3 << 48));
        }
        __m128i v = Lanes<F>(raw);
        if (DC == 2) {  // a frame's left and right, then the next frame's: left pairs, then right pairs
            v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
            v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
        }
        // Weights (16384 - w, w) per sample pair from the positions' fractions; stereo repeats a frame's for both
        // sides. The low 32 bits of the positions are enough.
        const __m128i ws = _mm_srli_epi32(
            _mm_and_si128(_mm_add_epi32(_mm_set1_epi32((int)(uint32_t)at), offs), _mm_set1_epi32(0xFFFF)), 2);
        const __m128i x =
            _mm_srai_epi32(_mm_madd_epi16(v, _mm_or_si128(_mm_sub_epi32(full, ws), _mm_slli_epi32(ws, 16))), 14);
        const __m128 gain = _mm_add_ps(gv, _mm_mul_ps(dv, _mm_add_ps(_mm_set1_ps((float)i), f0)));
        __m128i* a = (__m128i*)(acc + i * DC);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(x), gain))));
    }
#endif
    (void)path;
    for (; i < k; ++i)
        for (unsigned int s = 0; s < DC; ++s)
            acc[i * DC + s] += (int)((float)Lean<F>(c.pos, pos + i * step, fb, s) * (g[s] + dg[s] * (float)i));
    const uint64_t at = pos + (uint64_t)(k - 1) * step;  // the last frame mixed: Advance moves on from there
    for (unsigned int s = 0; s < DC; ++s)
        c.last[s] = (int)((float)Lean<F>(c.pos, at, fb, s) * (g[s] + dg[s] * (float)(k - 1)));
    if (DC == 1) c.last[1] = c.last[0];
    c.pos += (size_t)(at >> 16) * fb;
    c.left -= (unsigned int)(at >> 16) * fb;
    c.frac = (uint32_t)(at & 0xFFFF);
}

// acc[j] += sample j times its frame's gain g[side] + dg[side] * frame, truncated, for the k frames of dc samples at
// p: a fade at the source rate, g and dg already divided by 128. The same sums as RunKernel's.
template <class F>
void AddFaded(int32_t* acc, const unsigned char* p, unsigned int k, unsigned int dc, const float g[2],
              const float dg[2]) {
    const unsigned int n = k * dc;
    const int path = g_fxPath.load(std::memory_order_relaxed);
    unsigned int j = 0;
#ifdef ZOK_MIX_AVX2
    if (path >= FX_AVX2) j = FadeAvx2<F>(acc, p, n, dc, g, dg);
#endif
#ifdef __SSE2__
    const __m128 gv = dc == 2 ? _mm_setr_ps(g[0], g[1], g[0], g[1]) : _mm_set1_ps(g[0]);
    const __m128 dv = dc == 2 ? _mm_setr_ps(dg[0], dg[1], dg[0], dg[1]) : _mm_set1_ps(dg[0]);
    // Frame numbers of the first four samples, and how far the next four are.
    const __m128 f0 = dc == 2 ? _mm_setr_ps(0, 0, 1, 1) : _mm_setr_ps(0, 1, 2, 3);
    const float half = dc == 2 ? 2.0f : 4.0f;
    for (; path >= FX_SSE2 && j + 8 <= n; j += 8) {
        const __m128i x = F::Load8(p + j * F::BYTES);
        const __m128 base = _mm_set1_ps((float)(j / dc));
        const __m128 flo = _mm_add_ps(base, f0), fhi = _mm_add_ps(flo, _mm_set1_ps(half));
        const __m128 xlo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        const __m128 xhi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
        const __m128 glo = _mm_add_ps(gv, _mm_mul_ps(dv, flo)), ghi = _mm_add_ps(gv, _mm_mul_ps(dv, fhi));
        __m128i* a = (__m128i*)(acc + j);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_cvttps_epi32(_mm_mul_ps(xlo, glo))));
        _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), _mm_cvttps_epi32(_mm_mul_ps(xhi, ghi))));
    }
#endif
    (void)path;
    for (; j < n; ++j) {
        const unsigned int s = j % dc;
        acc[j] += (int)((float)F::Get(p + j * F::BYTES) * (g[s] + dg[s] * (float)(j / dc)));
    }
}

// Mixes k frames where nothing but the position and the volume changes, leaving the channel on the last one.
template <class F>
void RunSteady(MixChannel& c, int32_t* acc, unsigned int k, unsigned int dc) {
    const unsigned int fb = dc * F::BYTES;
    const bool interp = !(c.step == RATE_ONE && c.frac == 0);
    if (!interp && !c.fadeLeft) {
        // The plain mix's own kernel; only the last frame's values are kept for a ramp that may follow.
        if (c.lvol != 0 || c.rvol != 0) AddScaled<F>(acc, c.pos, k * dc, false, c.lvol, c.rvol);
        c.pos += (size_t)(k - 1) * fb;
        c.left -= (k - 1) * fb;
        c.last[0] = F::Get(c.pos) * c.lvol / 128;
        c.last[1] = dc == 2 ? F::Get(c.pos + F::BYTES) * c.rvol / 128 : c.last[0];
        return;
    }
    // Gains divided by 128 here, once: a power of two, so every product rounds as the undivided one would.
    const float k128 = 1.0f / 128;
    float g[2] = {(float)c.lvol * k128, (float)c.rvol * k128}, dg[2] = {0.0f, 0.0f};
    const bool fade = c.fadeLeft != 0;
    if (fade) {
        // The volume of frame i is fadeTo + span * (fadeLeft - 1 - i): linear in i.
        const float span = (c.fadeFrom - (float)c.fadeTo) / (float)c.fadeFrames;
        float pl, pr;
        SideGains(c, 1.0f, pl, pr);
        const float v0 = (float)c.fadeTo + span * (float)(c.fadeLeft - 1);
        g[0] = pl * v0 * k128;
        g[1] = pr * v0 * k128;
        dg[0] = -pl * span * k128;
        dg[1] = -pr * span * k128;
        c.fadeLeft -= k;
        c.fadeVol = (float)c.fadeTo + span * (float)c.fadeLeft;
    }
    if (!interp) {
        AddFaded<F>(acc, c.pos, k, dc, g, dg);
        c.pos += (size_t)(k - 1) * fb;
        c.left -= (k - 1) * fb;
        const float i = (float)(k - 1);
        c.last[0] = (int)((float)F::Get(c.pos) * (g[0] + dg[0] * i));
        c.last[1] = dc == 2 ? (int)((float)F::Get(c.pos + F::BYTES) * (g[1] + dg[1] * i)) : c.last[0];
        return;
    }
    if (dc == 2)
        RunKernel<F, 2>(acc, c, k, g, dg, fade);
    else
        RunKernel<F, 1>(acc, c, k, g, dg, fade);
}

// Mixes one channel at another rate (linear interpolation between source frames), fading (the volume moves every
// frame), or with smooth edges (ramps at starts, stops and jumps). Runs where only the position and the volume move
// go through RunSteady; ramps, joins and a fade's end go frame by frame. With none of the settings at work the
// sums are the plain mix's: exact in float, truncated as the integer ones are.
// \returns n when the channel still plays at the end, else the output samples up to its last one
template <class F>
unsigned int MixChannelFx(MixChannel& c, unsigned int ch, unsigned int n) {
    const unsigned int dc = (unsigned int)g_devchannels;
    const unsigned int fb = dc * F::BYTES;
    const unsigned int frames = n / dc;
    const bool smooth = g_smooth.load(std::memory_order_relaxed);
    for (unsigned int j = 0; j < frames;) {
        if (c.left < fb) {  // an empty block or a partial frame: the end of the block, and this frame gets nothing
            if (!EndOfBlock(c, ch)) {
                c.tailFrom = j;
                return j * dc;
            }
            ++j;
            continue;
        }
        if (c.rampIn == 0 && c.tailLeft == 0 && !c.join) {
            const unsigned int k = SteadyFrames(c, fb, frames - j);
            if (k > 0) {
                RunSteady<F>(c, g_acc + j * dc, k, dc);
                j += k;
                if (!Advance(c, ch, fb)) {
                    c.tailFrom = j;
                    return j * dc;
                }
                continue;
            }
        }
        float gl = c.lvol, gr = c.rvol;
        if (c.fadeLeft) {
            // Computed afresh each frame, so that no rounding piles up over a long fade.
            --c.fadeLeft;
            c.fadeVol = (float)c.fadeTo + (c.fadeFrom - (float)c.fadeTo) * (float)c.fadeLeft / (float)c.fadeFrames;
            if (c.fadeLeft == 0) {
                c.fadeVol = c.fadeTo;
                c.volume = c.fadeTo;
                SetSides(c);
                gl = c.lvol;
                gr = c.rvol;
            } else {
                SideGains(c, c.fadeVol, gl, gr);
            }
        }
        if (c.rampIn) {
            const float g = (float)(g_ramp - c.rampIn) / (float)g_ramp;
            gl *= g;
            gr *= g;
            --c.rampIn;
        }
        const unsigned char* base = c.carried ? c.carry : c.pos;
        const unsigned char* q = c.carried ? c.pos : c.frac ? NextFrame(c, fb) : c.pos;
        if (q == c.pos && c.frac && c.music && !c.carried) {
            // A music block's last frame leaning towards the next block: keep the frame, read the next block now.
            memcpy(c.carry, c.pos, fb);
            base = q = c.carry;
            c.left = 0;
            if (!EndOfBlock(c, ch)) {
                c.tailFrom = j;
                return j * dc;
            }
            if (c.left >= fb) {
                c.carried = true;
                q = c.pos;
            }
        }
        // The same integer interpolation as the steady runs.
        const int w = (int)(c.frac >> 2);
        int add[2] = {0, 0};
        for (unsigned int s = 0; s < dc; ++s) {
            const int a = F::Get(base + s * F::BYTES);
            const int x = c.frac ? a + (((F::Get(q + s * F::BYTES) - a) * w) >> 14) : a;
            add[s] = (int)((float)x * (s ? gr : gl) * (1.0f / 128));
        }
        if (dc == 1) add[1] = add[0];
        if (c.join) {  // the first frame after a loop or a seek: the step from the last one ramps away
            c.join = false;
            if (smooth) {
                if (c.tailLeft == 0) St(g_tails, Ld(g_tails) + 1);
                for (unsigned int s = 0; s < 2; ++s)
                    c.tail[s] = TailNow(c, (int)s) + (float)(c.last[s] - add[s]);
                c.tailLeft = g_ramp;
            }
        }
        c.last[0] = add[0];
        c.last[1] = add[1];
        if (c.tailLeft) TailFrame(c, add);
        for (unsigned int s = 0; s < dc; ++s)
            g_acc[j * dc + s] += add[s];
        ++j;
        if (!Advance(c, ch, fb)) {
            c.tailFrom = j;
            return j * dc;
        }
    }
    if (c.fadeLeft) c.volume = (unsigned char)(c.fadeVol + 0.5f);
    return n;
}

// Mixes the stop ramps of channels that no longer play. \returns the output samples up to the last ramp's end
template <class F>
unsigned int MixTails(unsigned int n) {
    const unsigned int dc = (unsigned int)g_devchannels;
    const unsigned int frames = n / dc;
    const unsigned int nb = Ld(g_nbchannels);
    unsigned int reach = 0;
    for (unsigned int ch = 0; ch < nb && Ld(g_tails) != 0; ++ch) {
        MixChannel& c = g_channel[ch];
        if (c.tailLeft == 0 || c.state == PLAYING) {
            c.tailFrom = 0;
            continue;
        }
        unsigned int j = c.tailFrom;
        for (; j < frames && c.tailLeft; ++j) {
            int add[2] = {0, 0};
            TailFrame(c, add);
            for (unsigned int s = 0; s < dc; ++s)
                g_acc[j * dc + s] += add[s];
        }
        c.tailFrom = 0;
        reach = std::max(reach, j * dc);
    }
    return reach;
}

template <class F>
void Store(unsigned char* out, unsigned int n) {
    unsigned int j = 0;
#ifdef __SSE2__
    for (; j + 8 <= n; j += 8) {
        const __m128i* a = (const __m128i*)(g_acc + j);
        F::Store8(out + j * F::BYTES, _mm_loadu_si128(a), _mm_loadu_si128(a + 1));
    }
#endif
    for (; j < n; ++j) {
        const int v = std::min(std::max(g_acc[j] + F::MID, F::MIN), F::MAX);
        F::Put(out + j * F::BYTES, v);
    }
}

template <class F>
void Mix(unsigned char* stream, int len) {
    if (len <= 0) return;
    if ((Ld(g_nbactive) == 0 || Ld(g_first) > Ld(g_last)) && Ld(g_tails) == 0) return;
    if (!Opened()) return;
    Lock lock;
    if (!lock.Ok()) return;
    const unsigned int total = (unsigned int)len / F::BYTES;
    unsigned int done = 0;
    while (done < total && (Ld(g_nbactive) != 0 || Ld(g_tails) != 0)) {
        const unsigned int n = std::min(total - done, CHUNK);
        memset(g_acc, 0, n * sizeof(g_acc[0]));
        unsigned int reach = 0;
        const unsigned int last = std::min(Ld(g_last), Ld(g_nbchannels) - 1);
        for (unsigned int ch = Ld(g_first); ch <= last; ++ch) {
            MixChannel& c = g_channel[ch];
            if (c.state == PLAYING)
                reach = std::max(reach, NeedsFx(c) ? MixChannelFx<F>(c, ch, n) : MixChannelRun<F>(c, ch, n));
        }
        if (Ld(g_tails) != 0) reach = std::max(reach, MixTails<F>(n));
        // Once no channel is in use (and no stop ramp runs) the loop ends after the last one's final sample.
        const unsigned int mixed = Ld(g_nbactive) != 0 || Ld(g_tails) != 0 ? n : reach;
        Store<F>(stream + (size_t)done * F::BYTES, mixed);
        done += mixed;
        if (mixed < n) break;
    }
    const size_t used = (size_t)done * F::BYTES;
    if (used < (size_t)len) memset(stream + used, (int)g_silence, (size_t)len - used);
}

using Callback = void (*)(void*, Uint8*, int);

Callback CallbackFor(int format) {
    switch (format) {
        case AUDIO_S8:
            return ZOKMixer::MixerFuncS8;
        case AUDIO_U16LSB:
            return ZOKMixer::MixerFuncU16LSB;
        case AUDIO_S16LSB:
            return ZOKMixer::MixerFuncS16LSB;
        case AUDIO_U16MSB:
            return ZOKMixer::MixerFuncU16MSB;
        case AUDIO_S16MSB:
            return ZOKMixer::MixerFuncS16MSB;
        default:
            return ZOKMixer::MixerFuncU8;
    }
}

const char* DeviceFormatName(int format) {
    switch (format) {
        case AUDIO_U8:
            return "unsigned 8 bits";
        case AUDIO_S8:
            return "signed 8 bits";
        case AUDIO_U16LSB:
            return "unsigned 16 bits, little endian";
        case AUDIO_S16LSB:
            return "signed 16 bits, little endian";
        case AUDIO_U16MSB:
            return "unsigned 16 bits, big endian";
        case AUDIO_S16MSB:
            return "signed 16 bits, big endian";
        default:
            return "unknown format";
    }
}

void LogFormatLine(const SDL_AudioSpec& d) {
    ZOK::ERR("Mixer format: %d, freq: %d, channels: %d, buffer: %d\n", d.format, d.freq, d.channels, d.samples);
}

}  // namespace

ZOKMixer* ZOKMixer::m_instance = nullptr;

ZOKMixer::ZOKMixer() : ZOKSDLMgr(SDL_INIT_AUDIO), status(0) {
    memset(&obtained, 0, sizeof(obtained));
}

ZOKMixer::~ZOKMixer() {
    if (status != 0) Exit();
    m_instance = nullptr;
}

ZOKMixer* ZOKMixer::Singleton() {
    if (!m_instance) m_instance = new ZOKMixer();
    return m_instance;
}

bool ZOKMixer::Init(int format, int frequency, int samples, bool stereo, unsigned int nbchannels) {
    if ((m_sdlstate & SDL_INIT_AUDIO) == 0) {
        status = 0;
        return false;
    }
    if (status != 0) Exit();

    frequency = std::min(std::max(frequency, 4000), 48000);
    SDL_AudioSpec desired;
    memset(&desired, 0, sizeof(desired));
    desired.freq = frequency;
    desired.format = (Uint16)format;
    desired.channels = stereo ? 2 : 1;
    desired.callback = CallbackFor(format);
    desired.userdata = nullptr;
    if (samples == 0)
        desired.samples = (Uint16)(((format & 8) ? 4096 : 2048) / desired.channels);
    else
        desired.samples = (Uint16)samples;

    memset(&obtained, 0, sizeof(obtained));
    if (SDL_OpenAudio(&desired, &obtained) < 0) {
        ZOK::ERR("Mixer init error: %s\n", SDL_GetError());
        LogFormatLine(desired);
        memset(&obtained, 0, sizeof(obtained));
        return false;
    }
    if (obtained.format != desired.format) {
        ZOK::DBG("Mixer: wanted format = %d, obtained = %d\n", desired.format, obtained.format);
        SDL_PauseAudio(1);
        SDL_CloseAudio();
        desired.format = obtained.format;
        desired.callback = CallbackFor(desired.format);
        memset(&obtained, 0, sizeof(obtained));
        if (SDL_OpenAudio(&desired, &obtained) < 0) {
            ZOK::ERR("Mixer init error(2): %s\n", SDL_GetError());
            LogFormatLine(desired);
            memset(&obtained, 0, sizeof(obtained));
            return false;
        }
    }

    // The callback cannot run before this: the device opened paused.
    nbchannels = std::min(std::max(nbchannels, MIN_CHANNELS), MAX_CHANNELS);
    g_channel = new (std::nothrow) MixChannel[nbchannels];
    g_mutex = g_channel ? SDL_CreateMutex() : nullptr;
    if (!g_mutex) {
        delete[] g_channel;
        g_channel = nullptr;
        SDL_CloseAudio();
        ZOK::ERR("Mixer init error: %s\n", "out of memory");
        memset(&obtained, 0, sizeof(obtained));
        return false;
    }
    memset(g_channel, 0, sizeof(MixChannel) * nbchannels);
    g_devchannels = obtained.channels;
    g_devbytes = (obtained.format & 0xFF) == 16 ? 2 : 1;
    St(g_nbactive, 0);
    St(g_tails, 0);
    g_ramp = std::max(1, obtained.freq / 200);
    St(g_next, 0);
    St(g_first, nbchannels);
    St(g_last, 0);
    g_silence = obtained.silence;
    g_nbchannels.store(nbchannels, std::memory_order_release);
    status = SDL_GetAudioStatus();
    return true;
}

void ZOKMixer::Exit() {
    if (status == 0) return;
    SDL_PauseAudio(1);
    const unsigned int n = Ld(g_nbchannels);
    for (unsigned int ch = 0; ch < n; ++ch)
        ChStop(ch);
    SDL_CloseAudio();
    St(g_nbchannels, 0);
    St(g_nbactive, 0);
    St(g_tails, 0);
    St(g_first, 0);
    St(g_last, 0);
    St(g_next, 0);
    SDL_DestroyMutex(g_mutex);
    g_mutex = nullptr;
    delete[] g_channel;
    g_channel = nullptr;
    memset(&obtained, 0, sizeof(obtained));
    status = 0;
}

unsigned int ZOKMixer::NbChannels() const {
    return Ld(g_nbchannels);
}

unsigned int ZOKMixer::ActiveChannels() const {
    return Ld(g_nbactive);
}

void ZOKMixer::Pause() {
    if (status == 0) return;
    SDL_PauseAudio(1);
    status = SDL_GetAudioStatus();
}

void ZOKMixer::Unpause() {
    if (status == 0) return;
    SDL_PauseAudio(0);
    status = SDL_GetAudioStatus();
}

int ZOKMixer::PlaySound(ZOKSound* sound, unsigned int channel, unsigned char volume, unsigned char loop, int pan) {
    if (!Opened() || !sound) return -1;
    Lock lock;
    if (!lock.Ok()) return -1;
    if (channel == ANY_CHANNEL) channel = Ld(g_next);
    if (channel >= Ld(g_nbchannels)) {
        ZOK::WARN("Mixer: no channel left\n");
        return -1;
    }
    Occupy(channel, volume, loop, pan);
    MixChannel& c = g_channel[channel];
    c.music = nullptr;
    c.sound = sound;
    c.pos = sound->data;
    c.left = sound->data ? sound->size : 0;
    ComputeVolumes(channel);
    UpdateRange(channel);
    return (int)channel;
}

int ZOKMixer::PlayMusic(ZOKMusic* music, unsigned int channel, unsigned char volume, unsigned char loop, int pan) {
    if (!Opened() || !music) return -1;
    Lock lock;
    if (!lock.Ok()) return -1;
    const unsigned int n = Ld(g_nbchannels);
    if (channel != ANY_CHANNEL && channel >= n) {
        ZOK::WARN("Mixer: no channel left\n");
        return -1;
    }
    // One stream feeds one channel: the block another channel reads is about to be replaced.
    for (unsigned int ch = 0; ch < n; ++ch)
        if (ch != channel && g_channel[ch].state != FREE && g_channel[ch].music == music) StopLocked(ch);
    if (channel == ANY_CHANNEL) channel = Ld(g_next);
    if (channel >= n) {
        ZOK::WARN("Mixer: no channel left\n");
        return -1;
    }
    Occupy(channel, volume, loop, pan);
    MixChannel& c = g_channel[channel];
    c.sound = nullptr;
    c.music = music;
    music->SetPosition(0);
    c.pos = music->NextData();
    c.left = c.pos ? music->length : 0;
    ComputeVolumes(channel);
    UpdateRange(channel);
    return (int)channel;
}

int ZOKMixer::ChGetPos(unsigned int ch) const {
    if (!Valid(ch)) return -1;
    Lock lock;
    if (!lock.Ok()) return -1;
    const MixChannel& c = g_channel[ch];
    if (c.state == FREE) return -1;
    if (c.music) return (int)c.music->GetPosition();
    const unsigned int consumed = c.sound->size >= c.left ? c.sound->size - c.left : 0;
    return (int)(consumed / (unsigned int)g_devchannels / g_devbytes);
}

bool ZOKMixer::ChSeek(unsigned int ch, unsigned int pos) {
    if (!Valid(ch)) return false;
    Lock lock;
    if (!lock.Ok()) return false;
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return false;
    c.join = g_smooth.load(std::memory_order_relaxed);
    c.carried = false;
    if (c.music) {
        c.music->SetPosition(pos);
        c.pos = c.music->NextData();
        c.left = c.pos ? c.music->length : 0;
        return true;
    }
    const uint64_t offset = std::min<uint64_t>((uint64_t)pos * (unsigned int)g_devchannels * g_devbytes, c.sound->size);
    if (!c.sound->data) return true;
    c.pos = c.sound->data + offset;
    c.left = c.sound->size - (unsigned int)offset;
    return true;
}

int ZOKMixer::ChState(unsigned int ch, int* volume, int* loop, int* pan) const {
    if (!Valid(ch)) return 0;
    MixChannel c;
    {
        Lock lock;
        if (!lock.Ok()) return 0;
        c = g_channel[ch];
    }
    if (c.state == FREE) return 0;
    if (volume) *volume = c.volume;
    if (loop) *loop = c.loop;
    if (pan) *pan = c.pan;
    return c.state;
}

void ZOKMixer::ChPause(unsigned int ch, bool pause) {
    if (!Valid(ch)) return;
    Lock lock;
    if (!lock.Ok()) return;
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return;
    if (pause) StartTail(c);
    if (!pause && c.state == PAUSED && g_smooth.load(std::memory_order_relaxed)) c.rampIn = g_ramp;
    c.state = pause ? PAUSED : PLAYING;
    UpdateRange(ch);
}

void ZOKMixer::ChStop(unsigned int ch) {
    if (!Valid(ch)) return;
    Lock lock;
    if (!lock.Ok()) return;
    StopLocked(ch);
}

int ZOKMixer::ChVolume(unsigned int ch, unsigned char volume) {
    if (!Valid(ch)) return 0;
    Lock lock;
    if (!lock.Ok()) return 0;
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return 0;
    const int old = c.volume;
    c.volume = std::min<unsigned char>(volume, 128);
    c.fadeLeft = 0;
    ComputeVolumes(ch);
    return old;
}

int ZOKMixer::ChPan(unsigned int ch, int pan) {
    if (!Valid(ch)) return 0;
    Lock lock;
    if (!lock.Ok()) return 0;
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return 0;
    if (g_devchannels != 2) return NO_PAN;
    const int old = c.pan;
    c.pan = (signed char)ClampPan(pan);
    ComputeVolumes(ch);
    return old;
}

int ZOKMixer::ChLoop(unsigned int ch, unsigned char loop) {
    if (!Valid(ch)) return 0;
    Lock lock;
    if (!lock.Ok()) return 0;
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return 0;
    const int old = c.loop;
    c.loop = loop;
    return old;
}

void ZOKMixer::ComputeVolumes(unsigned int ch) {
    if (!Valid(ch)) return;
    SetSides(g_channel[ch]);
}

namespace {

void SetSides(MixChannel& c) {
    const int v = c.volume, p = c.pan;
    if (g_devchannels != 2 || p == ZOKMixer::NO_PAN) {
        c.lvol = c.rvol = (unsigned char)v;
    } else if (p == 0) {
        c.lvol = c.rvol = (unsigned char)(v / 2);
    } else {
        // Exact in integers: the quotients are never negative.
        c.lvol = (unsigned char)((100 - p) * v / 200);
        c.rvol = (unsigned char)((100 + p) * v / 200);
    }
}

}  // namespace

bool ZOKMixer::SameFormat(const ZOKSound* sound) const {
    if (!sound) return false;
    return sound->frequency / 100 == obtained.freq / 100 && sound->format == obtained.format &&
           sound->channels == obtained.channels;
}

bool ZOKMixer::SameFormat(const ZOKMusic* music) const {
    if (!music) return false;
    return music->targetFrequency / 100 == obtained.freq / 100 && music->targetFormat == obtained.format &&
           music->targetChannels == obtained.channels;
}

void ZOKMixer::PrintInfo() const {
    if (status == 0) {
        ZOK::LOG("Mixer not initialized\n");
        return;
    }
    Lock lock;
    if (!lock.Ok()) return;
    ZOK::LOG("Mixer: %s, %d Hz, %s\nChannels (active/total): %d/%d\n", DeviceFormatName(obtained.format), obtained.freq,
             obtained.channels == 2 ? "stereo" : "mono", Ld(g_nbactive), Ld(g_nbchannels));
    ZOK::LOG("Mixer: state=%s, next=%d, first=%d, last=%d\n", status == SDL_AUDIO_PAUSED ? "paused" : "playing",
             Ld(g_next), Ld(g_first), Ld(g_last));
    const unsigned int n = Ld(g_nbchannels);
    for (unsigned int ch = 0; ch < n; ++ch) {
        const MixChannel& c = g_channel[ch];
        if (c.state == FREE) continue;
        ZOK::LOG("Channel %d: %d bytes left, volume (%d,%dL,%dR), loop=%d, pan=%d\n", ch, c.left, c.volume, c.lvol,
                 c.rvol, c.loop, c.pan);
    }
}

bool ZOKMixer::ChSetRate(unsigned int ch, float ratio) {
    if (!Valid(ch) || !(ratio == ratio)) return false;
    Lock lock;
    if (!lock.Ok()) return false;
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return false;
    const float r = std::min(std::max(ratio, 0.25f), 4.0f);
    c.step = (uint32_t)(r * (float)RATE_ONE + 0.5f);
    if (c.step == RATE_ONE) {  // back on the plain mix, from the frame at pos: a frame kept from the block before
        c.frac = 0;            // is left behind
        c.carried = false;
    }
    return true;
}

bool ZOKMixer::ChFadeTo(unsigned int ch, unsigned char volume, unsigned int ms) {
    if (!Valid(ch)) return false;
    Lock lock;
    if (!lock.Ok()) return false;
    MixChannel& c = g_channel[ch];
    if (c.state == FREE) return false;
    const unsigned char to = std::min<unsigned char>(volume, 128);
    const uint64_t frames = std::min<uint64_t>((uint64_t)ms * (uint64_t)std::max(obtained.freq, 0) / 1000, UINT32_MAX);
    const float from = c.fadeLeft ? c.fadeVol : (float)c.volume;
    if (frames == 0) {
        c.fadeLeft = 0;
        c.volume = to;
        SetSides(c);
        return true;
    }
    c.fadeVol = c.fadeFrom = from;
    c.fadeTo = to;
    c.fadeLeft = c.fadeFrames = (uint32_t)frames;
    return true;
}

void ZOKMixer::SetSmoothEdges(bool on) {
    if (!Opened()) {
        g_smooth.store(on, std::memory_order_relaxed);
        return;
    }
    Lock lock;
    g_smooth.store(on, std::memory_order_relaxed);
    if (on) return;
    const unsigned int n = Ld(g_nbchannels);
    for (unsigned int ch = 0; ch < n; ++ch) {
        MixChannel& c = g_channel[ch];
        c.tailLeft = c.rampIn = 0;
        c.join = false;
        c.last[0] = c.last[1] = 0;
    }
    St(g_tails, 0);
}

bool ZOKMixer::SmoothEdges() const {
    return g_smooth.load(std::memory_order_relaxed);
}

void ZOKMixer::StopUsersOf(const void* soundOrMusic) {
    if (!Opened() || !soundOrMusic) return;
    Lock lock;
    if (!lock.Ok()) return;
    const unsigned int n = Ld(g_nbchannels);
    for (unsigned int ch = 0; ch < n; ++ch) {
        const MixChannel& c = g_channel[ch];
        if (c.state != FREE && ((const void*)c.sound == soundOrMusic || (const void*)c.music == soundOrMusic))
            StopLocked(ch);
    }
}

void ZOKMixer::MixerFuncU8(void*, unsigned char* stream, int len) {
    Mix<U8>(stream, len);
}
void ZOKMixer::MixerFuncS8(void*, unsigned char* stream, int len) {
    Mix<S8>(stream, len);
}
void ZOKMixer::MixerFuncS16LSB(void*, unsigned char* stream, int len) {
    Mix<S16LSB>(stream, len);
}
void ZOKMixer::MixerFuncU16LSB(void*, unsigned char* stream, int len) {
    Mix<U16LSB>(stream, len);
}
void ZOKMixer::MixerFuncS16MSB(void*, unsigned char* stream, int len) {
    Mix<S16MSB>(stream, len);
}
void ZOKMixer::MixerFuncU16MSB(void*, unsigned char* stream, int len) {
    Mix<U16MSB>(stream, len);
}

int ZOKMixerPaths::SetFxPath(int path) {
    g_fxPath.store(path < 0 || path > BEST_FX_PATH ? BEST_FX_PATH : path, std::memory_order_relaxed);
    return g_fxPath.load(std::memory_order_relaxed);
}

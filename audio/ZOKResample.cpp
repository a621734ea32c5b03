// Band-limited rate conversion. Output frame k is the input at time t = k * M / L (L = out / gcd, M = in / gcd),
// computed as a sum of 2 * half input samples around t weighted by a Kaiser-windowed sinc (beta 10, about 100 dB
// down in the stop band) whose cut-off sits at 95.5% of the lower rate's Nyquist frequency: the pass band reaches
// 91% of it and the stop band starts at it, so nothing above the lower Nyquist frequency folds back. With L up to
// 512 the table holds one row of coefficients per exact phase; otherwise 512 phases are interpolated linearly.
// The input is kept per channel in floats of 16-bit units (8-bit samples scaled by 256), so the arithmetic is
// the same for every sample format; results are rounded to the nearest value and clamped.
#include "ZOKResample_int.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "ZOKMixer.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

namespace ZOKSoundIO {

namespace {

std::atomic<int> g_resampleMode{0};

const double ATTENUATION = 100.0;  // stop-band attenuation in dB
const double KAISER_BETA = 0.1102 * (ATTENUATION - 8.7);
const double CUTOFF = 0.955;     // of the lower rate's Nyquist frequency
const double TRANSITION = 0.09;  // of the lower rate's Nyquist frequency
const unsigned int MAX_HALF = 2048;
const unsigned int MAX_EXACT_PHASES = 512;
const unsigned int INTERP_PHASES = 512;
const uint64_t MAX_TABLE = 1u << 21;  // floats
const unsigned int CHUNK = 4096;      // input frames converted to floats at a time

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

uint64_t Gcd(uint64_t a, uint64_t b) {
    while (b) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

float* NewFloats(uint64_t n) {
    float* p = new (std::nothrow) float[n];
    if (p) std::fill(p, p + n, 0.0f);
    return p;
}

// One input sample of the format, in 16-bit units.
template <unsigned int F>
inline int Load(const unsigned char* p) {
    switch (F) {
        case FMT_S16LSB:
            return (int16_t)(uint16_t)(p[0] | p[1] << 8);
        case FMT_S16MSB:
            return (int16_t)(uint16_t)(p[0] << 8 | p[1]);
        case FMT_U16LSB:
            return (int)(p[0] | p[1] << 8) - 32768;
        case FMT_U16MSB:
            return (int)(p[0] << 8 | p[1]) - 32768;
        case FMT_S8:
            return (int8_t)p[0] * 256;
        default:
            return ((int)p[0] - 128) * 256;
    }
}

template <unsigned int F>
void ToFloatT(const unsigned char* in, unsigned int frames, unsigned int channels, float* const* hist,
              unsigned int at) {
    const unsigned int bytes = SampleBytes(F);
    if (channels == 2) {
        float* l = hist[0] + at;
        float* r = hist[1] + at;
        for (unsigned int i = 0; i < frames; ++i, in += 2 * bytes) {
            l[i] = (float)Load<F>(in);
            r[i] = (float)Load<F>(in + bytes);
        }
    } else {
        float* m = hist[0] + at;
        for (unsigned int i = 0; i < frames; ++i, in += bytes)
            m[i] = (float)Load<F>(in);
    }
}

void ToFloat(const unsigned char* in, unsigned int frames, unsigned int format, unsigned int channels,
             float* const* hist, unsigned int at) {
    switch (format) {
        case FMT_S16LSB:
            return ToFloatT<FMT_S16LSB>(in, frames, channels, hist, at);
        case FMT_S16MSB:
            return ToFloatT<FMT_S16MSB>(in, frames, channels, hist, at);
        case FMT_U16LSB:
            return ToFloatT<FMT_U16LSB>(in, frames, channels, hist, at);
        case FMT_U16MSB:
            return ToFloatT<FMT_U16MSB>(in, frames, channels, hist, at);
        case FMT_S8:
            return ToFloatT<FMT_S8>(in, frames, channels, hist, at);
        default:
            return ToFloatT<FMT_U8>(in, frames, channels, hist, at);
    }
}

inline int RoundClamp(float y, int lo, int hi) {
    y = std::min(std::max(y, (float)lo), (float)hi);
#ifdef __SSE2__
    return _mm_cvtss_si32(_mm_set_ss(y));
#else
    return (int)std::lrint(y);
#endif
}

template <unsigned int F>
inline void Store(unsigned char* p, float y) {
    if (SampleBytes(F) == 1) {
        p[0] = (unsigned char)(RoundClamp(y * (1.0f / 256.0f), -128, 127) + (F & FMT_SIGNED ? 0 : 128));
        return;
    }
    const unsigned int v = (unsigned int)(RoundClamp(y, -32768, 32767) + (F & FMT_SIGNED ? 0 : 32768));
    p[F & FMT_BIGENDIAN ? 1 : 0] = (unsigned char)v;
    p[F & FMT_BIGENDIAN ? 0 : 1] = (unsigned char)(v >> 8);
}

#ifdef __SSE2__
inline float HorizontalSum(__m128 v) {
    __m128 s = _mm_add_ps(v, _mm_movehl_ps(v, v));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

float DotSSE(const float* c, const float* x, unsigned int taps) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (unsigned int j = 0; j < taps; j += 8) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(c + j), _mm_loadu_ps(x + j)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(c + j + 4), _mm_loadu_ps(x + j + 4)));
    }
    return HorizontalSum(_mm_add_ps(a0, a1));
}

__attribute__((target("avx2,fma"))) float DotAVX2(const float* c, const float* x, unsigned int taps) {
    __m256 a = _mm256_setzero_ps();
    for (unsigned int j = 0; j < taps; j += 8)
        a = _mm256_fmadd_ps(_mm256_load_ps(c + j), _mm256_loadu_ps(x + j), a);
    return HorizontalSum(_mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1)));
}

#else
float DotPlain(const float* c, const float* x, unsigned int taps) {
    float s = 0;
    for (unsigned int j = 0; j < taps; ++j)
        s += c[j] * x[j];
    return s;
}
#endif

// Chosen once per process, so every conversion of a run gives the same bits.
float (*const DOT)(const float*, const float*, unsigned int) =
#ifdef __SSE2__
    __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? DotAVX2 : DotSSE;
#else
    DotPlain;
#endif

// The coefficients for L outputs per M inputs; they depend on the ratio alone, never on the rates themselves.
std::shared_ptr<ResampleFilter> BuildFilter(uint64_t L, uint64_t M) {
    std::shared_ptr<ResampleFilter> f(new (std::nothrow) ResampleFilter);
    if (!f) return nullptr;
    f->L = L;
    f->M = M;
    const double ratio = std::min(1.0, (double)L / (double)M);  // lower rate over input rate
    const double fc = 0.5 * ratio * CUTOFF;                     // cycles per input sample
    const double df = 0.5 * ratio * TRANSITION;
    const double taps = (ATTENUATION - 7.95) / (14.36 * df);
    const unsigned int half = (unsigned int)std::min<double>(std::ceil(taps / 2), MAX_HALF);
    f->half = half;
    f->taps = (2 * half + 7) / 8 * 8;
    f->exact = L <= MAX_EXACT_PHASES && L * f->taps <= MAX_TABLE;
    unsigned int interp = INTERP_PHASES;
    if (!f->exact)
        interp = (unsigned int)std::max<uint64_t>(64, std::min<uint64_t>(INTERP_PHASES, MAX_TABLE / f->taps - 1));
    f->phases = f->exact ? (unsigned int)L : interp + 1;

    f->interp = interp;
    f->fc = fc;
    f->i0beta = BesselI0(KAISER_BETA);

    // Rows start on 32-byte boundaries: taps is a multiple of 8 and the table is over-allocated to align it.
    f->storage = new (std::nothrow) float[(uint64_t)f->phases * f->taps + 8];
    f->state = new (std::nothrow) std::atomic<unsigned char>[f->phases]();
    if (!f->storage || !f->state) return nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(f->storage);
    f->rows = f->storage + ((32 - (p & 31)) & 31) / sizeof(float);
    return f;
}

}  // namespace

static std::atomic<unsigned long> g_rowsBuilt{0};

void ResampleFilter::BuildRow(unsigned int r) const {
    unsigned char expected = 0;
    if (!state[r].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        // Another conversion is building it: one row is quick.
        while (state[r].load(std::memory_order_acquire) != 2)
            std::this_thread::yield();
        return;
    }
    const double phase = exact ? (double)r / (double)L : (double)r / interp;
    float* row = rows + (size_t)r * taps;
    std::fill(row, row + taps, 0.0f);
    double sum = 0;
    for (unsigned int j = 0; j < 2 * half; ++j) {
        const double d = phase + half - 1.0 - j;  // distance from the output's time, in input samples
        const double u = d / half;
        if (u <= -1.0 || u >= 1.0) continue;
        const double x = 2.0 * fc * d;
        const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double w = BesselI0(KAISER_BETA * std::sqrt(1.0 - u * u)) / i0beta;
        const double h = 2.0 * fc * sinc * w;
        row[j] = (float)h;
        sum += h;
    }
    // Every phase passes DC unchanged, so no phase-dependent ripple turns into a tone.
    for (unsigned int j = 0; j < 2 * half && sum != 0; ++j)
        row[j] = (float)(row[j] / sum);
    state[r].store(2, std::memory_order_release);
    g_rowsBuilt.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Games convert many short sounds at the same few ratios, and building a filter costs far more than converting
// one: the most recent ratios stay built, up to a count and a memory bound.
const size_t CACHE_FILTERS = 8;
const uint64_t CACHE_FLOATS = 1u << 22;  // 16 MB; the largest filter is half of it

struct FilterCache {
    std::mutex lock;
    std::vector<std::shared_ptr<const ResampleFilter>> filters;  // most recently used first
};

// Never destroyed: a conversion may still run on another thread while the process exits.
FilterCache& Cache() {
    static FilterCache* cache = new FilterCache;
    return *cache;
}

std::atomic<unsigned long> g_filterBuilds{0};

uint64_t Floats(const ResampleFilter& f) {
    return (uint64_t)f.phases * f.taps + 8;
}

}  // namespace

std::shared_ptr<const ResampleFilter> SharedFilter(uint64_t L, uint64_t M) {
    FilterCache& cache = Cache();
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        auto& v = cache.filters;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i]->L == L && v[i]->M == M) {
                std::rotate(v.begin(), v.begin() + (ptrdiff_t)i, v.begin() + (ptrdiff_t)i + 1);
                return v[0];
            }
    }
    // Built outside the lock, so a thread that finds its filter built never waits for another one's build.
    std::shared_ptr<const ResampleFilter> built = BuildFilter(L, M);
    if (!built) return nullptr;
    g_filterBuilds.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(cache.lock);
    auto& v = cache.filters;
    for (const auto& f : v)
        if (f->L == L && f->M == M) return f;  // another thread built it meanwhile: the same coefficients
    uint64_t used = Floats(*built);
    if (used > CACHE_FLOATS) return built;
    for (const auto& f : v)
        used += Floats(*f);
    while (!v.empty() && (v.size() >= CACHE_FILTERS || used > CACHE_FLOATS)) {
        used -= Floats(*v.back());
        v.pop_back();
    }
    v.insert(v.begin(), built);
    return built;
}

unsigned long FilterRowsBuilt() {
    return g_rowsBuilt.load(std::memory_order_relaxed);
}

unsigned long FilterBuilds() {
    return g_filterBuilds.load(std::memory_order_relaxed);
}

void ClearFilterCache() {
    FilterCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.filters.clear();
}

int ResampleMode() {
    return g_resampleMode.load(std::memory_order_relaxed);
}

void SetResampleMode(int mode) {
    g_resampleMode.store(mode, std::memory_order_relaxed);
}

bool UseResampler(int inRate, int outRate) {
    return ResampleMode() == RESAMPLE_SINC && inRate > 0 && outRate > 0 &&
           Resampler::Supports((unsigned int)inRate, (unsigned int)outRate);
}

Resampler::~Resampler() {
    delete[] m_block;
    delete[] m_hist[0];
    delete[] m_hist[1];
}

bool Resampler::Supports(unsigned int inRate, unsigned int outRate) {
    const unsigned int maxRate = 1u << 30;
    return inRate >= 1 && outRate >= 1 && inRate <= maxRate && outRate <= maxRate && inRate / outRate <= 1024;
}

bool Resampler::Matches(unsigned int inRate, unsigned int outRate, unsigned int format, unsigned int channels) const {
    return m_filter && m_in == inRate && m_out == outRate && m_format == format && m_channels == channels;
}

bool Resampler::Setup(unsigned int inRate, unsigned int outRate, unsigned int format, unsigned int channels) {
    if (Matches(inRate, outRate, format, channels)) {
        Reset();
        return true;
    }
    m_filter.reset();
    delete[] m_hist[0];
    delete[] m_hist[1];
    m_hist[0] = m_hist[1] = nullptr;
    if (!Supports(inRate, outRate) || !ValidFormat(format) || (channels != 1 && channels != 2)) return false;

    const uint64_t g = Gcd(inRate, outRate);
    std::shared_ptr<const ResampleFilter> filter = SharedFilter(outRate / g, inRate / g);
    if (!filter) return false;
    m_L = filter->L;
    m_M = filter->M;
    m_stepInt = m_M / m_L;
    m_stepFrac = m_M % m_L;
    m_half = filter->half;
    m_taps = filter->taps;
    m_exact = filter->exact;
    m_phases = filter->phases;
    m_cap = 2 * m_half + CHUNK;
    m_hist[0] = NewFloats(m_cap + m_taps);
    if (channels == 2) m_hist[1] = NewFloats(m_cap + m_taps);
    if (!m_hist[0] || (channels == 2 && !m_hist[1])) {
        delete[] m_hist[0];
        delete[] m_hist[1];
        m_hist[0] = m_hist[1] = nullptr;
        return false;
    }
    m_filter = std::move(filter);
    m_in = inRate;
    m_out = outRate;
    m_format = format;
    m_channels = channels;
    m_frameBytes = SampleBytes(format) * channels;
    Reset();
    return true;
}

void Resampler::Reset() {
    for (unsigned int c = 0; c < m_channels; ++c)
        std::fill(m_hist[c], m_hist[c] + m_cap + m_taps, 0.0f);
    m_fill = m_half - 1;  // the zeros before the first sample
    m_base = -(int64_t)(m_half - 1);
    m_ipos = 0;
    m_frac = 0;
    m_nin = 0;
}

uint64_t Resampler::MaxOutFrames(uint64_t inFrames) const {
    // Outputs whose time lies before the end of the input.
    const int64_t span = (int64_t)(m_nin + inFrames) - m_ipos;
    if (span <= 0) return 0;
    const uint64_t num = (uint64_t)span * m_L - m_frac;
    return (num + m_M - 1) / m_M;
}

uint64_t Resampler::TailFrames() const {
    return MaxOutFrames(0);
}

template <unsigned int F>
void Resampler::ProduceT(unsigned char* out, unsigned int& written, int64_t limit) {
    const unsigned int sample = SampleBytes(F);
    const unsigned int interp = m_phases - 1;
    const unsigned int taps = m_taps;
    const ResampleFilter& filter = *m_filter;
    while (m_ipos <= limit) {
        const size_t start = (size_t)(m_ipos - (int64_t)m_half + 1 - m_base);
        unsigned char* p = out + written;
        if (m_exact) {
            const float* row = filter.Row((unsigned int)m_frac);
            for (unsigned int c = 0; c < m_channels; ++c)
                Store<F>(p + c * sample, DOT(row, m_hist[c] + start, taps));
        } else {
            const uint64_t at = m_frac * interp;
            const unsigned int r = (unsigned int)(at / m_L);
            const float* row = filter.Row(r);
            filter.Row(r + 1);  // the next row, read through row + taps
            const float w = (float)((double)(at % m_L) / (double)m_L);
            for (unsigned int c = 0; c < m_channels; ++c) {
                const float a = DOT(row, m_hist[c] + start, taps);
                const float b = DOT(row + taps, m_hist[c] + start, taps);
                Store<F>(p + c * sample, a + w * (b - a));
            }
        }
        written += m_frameBytes;
        m_ipos += (int64_t)m_stepInt;
        m_frac += m_stepFrac;
        if (m_frac >= m_L) {
            m_frac -= m_L;
            ++m_ipos;
        }
    }
}

void Resampler::Produce(unsigned char* out, unsigned int& written, int64_t limit) {
    switch (m_format) {
        case FMT_S16LSB:
            return ProduceT<FMT_S16LSB>(out, written, limit);
        case FMT_S16MSB:
            return ProduceT<FMT_S16MSB>(out, written, limit);
        case FMT_U16LSB:
            return ProduceT<FMT_U16LSB>(out, written, limit);
        case FMT_U16MSB:
            return ProduceT<FMT_U16MSB>(out, written, limit);
        case FMT_S8:
            return ProduceT<FMT_S8>(out, written, limit);
        default:
            return ProduceT<FMT_U8>(out, written, limit);
    }
}

void Resampler::Drop() {
    const int64_t first = m_ipos - (int64_t)m_half + 1 - m_base;  // history frames no output needs any more
    if (first <= 0) return;
    const unsigned int n = (unsigned int)std::min<int64_t>(first, m_fill);
    for (unsigned int c = 0; c < m_channels; ++c)
        memmove(m_hist[c], m_hist[c] + n, (m_fill - n) * sizeof(float));
    m_fill -= n;
    m_base += n;
}

unsigned int Resampler::Process(const unsigned char* in, unsigned int bytes, unsigned char* out) {
    if (!m_filter) return 0;
    unsigned int frames = bytes / m_frameBytes;
    unsigned int written = 0;
    while (frames) {
        const unsigned int take = std::min(frames, m_cap - m_fill);
        ToFloat(in, take, m_format, m_channels, m_hist, m_fill);
        m_fill += take;
        m_nin += take;
        in += (size_t)take * m_frameBytes;
        frames -= take;
        Produce(out, written, m_base + (int64_t)m_fill - 1 - (int64_t)m_half);
        Drop();
    }
    return written;
}

unsigned int Resampler::Flush(unsigned char* out) {
    if (!m_filter) return 0;
    unsigned int written = 0;
    const int64_t last = (int64_t)m_nin - 1;
    while (m_ipos <= last) {
        // Zeros after the end of the signal, as many as the remaining outputs need.
        const unsigned int take = m_cap - m_fill;
        for (unsigned int c = 0; c < m_channels; ++c)
            std::fill(m_hist[c] + m_fill, m_hist[c] + m_fill + take, 0.0f);
        m_fill += take;
        Produce(out, written, std::min(last, m_base + (int64_t)m_fill - 1 - (int64_t)m_half));
        Drop();
    }
    Reset();
    return written;
}

const unsigned char* Resampler::Convert(const unsigned char* in, unsigned int bytes, bool flush,
                                        unsigned int& outBytes) {
    outBytes = 0;
    const uint64_t need = (flush ? TailFrames() : MaxOutFrames(bytes / std::max(m_frameBytes, 1u))) * m_frameBytes;
    if (need > UINT_MAX) return nullptr;
    if (need > m_blockCap || !m_block) {
        unsigned char* grown = new (std::nothrow) unsigned char[need + 1];
        if (!grown) return nullptr;
        delete[] m_block;
        m_block = grown;
        m_blockCap = need;
    }
    outBytes = flush ? Flush(m_block) : Process(in, bytes, m_block);
    return m_block;
}

bool ResampleSound(ZOKSound& sound, int frequency) {
    if (!sound.data || sound.frequency <= 0 || frequency <= 0) return false;
    Resampler rs;
    if (!rs.Setup((unsigned int)sound.frequency, (unsigned int)frequency, sound.format, (unsigned int)sound.channels))
        return false;
    const unsigned int fb = rs.FrameBytes();
    const uint64_t frames = rs.MaxOutFrames(sound.size / fb);
    if (frames > UINT_MAX / fb) return false;
    unsigned char* out = new (std::nothrow) unsigned char[frames * fb + 1];
    if (!out) return false;
    unsigned int written = rs.Process(sound.data, sound.size, out);
    written += rs.Flush(out + written);
    ZOKMixer::StopUsersOf(&sound);
    delete[] sound.data;
    sound.data = out;
    sound.size = written;
    sound.frequency = frequency;
    return true;
}

}  // namespace ZOKSoundIO

void ZOKSound::SetResampler(int mode) {
    ZOKSoundIO::SetResampleMode(mode == RESAMPLE_SINC ? RESAMPLE_SINC : RESAMPLE_SPECIFIED);
}

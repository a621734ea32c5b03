// The band-limited resampler: any rate to any rate with a Kaiser-windowed sinc, for every sample format the mixer
// takes, mono or stereo, fed in blocks of any size with its state carried from one block to the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class ZOKSound;

namespace ZOKSoundIO {

/** The process-wide conversion mode set by ZOKSound::SetResampler (0 halve/double, 1 sinc). */
int ResampleMode();
void SetResampleMode(int mode);
/** True when the sinc mode is on and takes this conversion. */
bool UseResampler(int inRate, int outRate);

/**
 * The coefficients for one reduced ratio (L outputs for M inputs), shared by every conversion at that ratio on any
 * thread. Each row is computed once, when a conversion first needs it, so a short sound pays only for the phases
 * it meets; a row never changes once built.
 */
struct ResampleFilter {
    uint64_t L = 0, M = 0;
    unsigned int half = 0;    // taps on each side of the output's time, in input samples
    unsigned int taps = 0;    // 2 * half rounded up to a multiple of 8 (zero coefficients at the end)
    unsigned int phases = 0;  // rows of the table: L when exact, else interp + 1 interpolated ones
    unsigned int interp = 0;  // phases between two input samples when not exact
    bool exact = false;
    double fc = 0;             // cut-off, in cycles per input sample
    double i0beta = 0;         // the window's scale
    float* storage = nullptr;  // the table, over-allocated by 8 floats
    float* rows = nullptr;     // its first 32-byte boundary: phases rows of taps coefficients

    std::atomic<unsigned char>* state = nullptr;  // per row: 0 not built, 1 being built, 2 built

    ResampleFilter() = default;
    ~ResampleFilter() {
        delete[] storage;
        delete[] state;
    }
    ResampleFilter(const ResampleFilter&) = delete;
    ResampleFilter& operator=(const ResampleFilter&) = delete;

    /** Row r, built first when no conversion has needed it yet. */
    const float* Row(unsigned int r) const {
        if (state[r].load(std::memory_order_acquire) != 2) BuildRow(r);
        return rows + (size_t)r * taps;
    }

  private:
    void BuildRow(unsigned int r) const;
};

/**
 * The filter for the reduced ratio L : M, from the process-wide cache (the few most recent ratios are kept) or built
 * and added to it. \returns null when it cannot be allocated
 */
std::shared_ptr<const ResampleFilter> SharedFilter(uint64_t L, uint64_t M);
/** Filters built since the process started; a cache hit builds none. For tests. */
unsigned long FilterBuilds();
/** Filter rows computed since the process started. For tests. */
unsigned long FilterRowsBuilt();
/** Empties the cache, so the next conversion of each ratio builds its filter afresh. For tests. */
void ClearFilterCache();

/**
 * One conversion from inRate to outRate. Output frame k is the input signal at time k * inRate / outRate, so the
 * output starts with the input's first sample and, once Flush has run, holds ceil(frames * outRate / inRate)
 * frames. Positions are kept as exact integer ratios: the samples produced do not depend on how the input was cut
 * into blocks.
 */
class Resampler {
  public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    /** True when the sinc resampler can take this conversion (rates 1 .. 2^30, at most 1024 times down). */
    static bool Supports(unsigned int inRate, unsigned int outRate);

    /** Builds the filter for a conversion and resets the state. \returns false for an unsupported conversion */
    bool Setup(unsigned int inRate, unsigned int outRate, unsigned int format, unsigned int channels);
    /** True when Setup was given these values. */
    bool Matches(unsigned int inRate, unsigned int outRate, unsigned int format, unsigned int channels) const;
    /** Forgets the input seen so far: the next block is the start of a new signal. */
    void Reset();

    /** Most output frames that Process can write for inFrames more input frames. */
    uint64_t MaxOutFrames(uint64_t inFrames) const;
    /** Output frames Flush will write. */
    uint64_t TailFrames() const;
    /** Bytes per frame of the format and channel count given to Setup. */
    unsigned int FrameBytes() const { return m_frameBytes; }

    /**
     * Converts whole frames of in (bytes long; a partial frame at its end is ignored) into out, which must hold
     * MaxOutFrames of them. \returns the bytes written
     */
    unsigned int Process(const unsigned char* in, unsigned int bytes, unsigned char* out);
    /**
     * Writes the output that the end of the signal completes (TailFrames of them), then starts a new signal.
     * \returns the bytes written
     */
    unsigned int Flush(unsigned char* out);
    /**
     * Process (or, with flush, Flush) into a buffer the resampler keeps until the next call.
     * \returns the output, or null when it cannot be allocated; its length in outBytes
     */
    const unsigned char* Convert(const unsigned char* in, unsigned int bytes, bool flush, unsigned int& outBytes);

  private:
    /** Writes every output whose time is at most limit and whose samples are all in the history. */
    void Produce(unsigned char* out, unsigned int& written, int64_t limit);
    template <unsigned int F>
    void ProduceT(unsigned char* out, unsigned int& written, int64_t limit);
    /** Forgets the history no output needs any more. */
    void Drop();

    unsigned int m_in = 0, m_out = 0, m_format = 0, m_channels = 0, m_frameBytes = 0;
    uint64_t m_L = 0, m_M = 0;  // out / gcd, in / gcd: output k sits at input time k * M / L
    uint64_t m_stepInt = 0, m_stepFrac = 0;
    unsigned int m_half = 0;    // taps on each side of the output's time, in input samples
    unsigned int m_taps = 0;    // 2 * half rounded up to a multiple of 8 (zero coefficients at the end)
    unsigned int m_phases = 0;  // rows of the table: L when exact, else P + 1 interpolated ones
    bool m_exact = false;
    float* m_hist[2] = {nullptr, nullptr};  // recent input per channel, in 16-bit units
    unsigned int m_cap = 0;                 // frames each history holds
    unsigned int m_fill = 0;                // frames in the history
    int64_t m_base = 0;                     // input index of history frame 0
    int64_t m_ipos = 0;                     // input index of the next output's time (integer part)
    uint64_t m_frac = 0;                    // and its fraction, in 1 / L
    uint64_t m_nin = 0;                     // input frames taken
    unsigned char* m_block = nullptr;       // what Convert wrote
    uint64_t m_blockCap = 0;

    std::shared_ptr<const ResampleFilter> m_filter;  // null until Setup succeeds
};

/**
 * Converts a whole sound to a new rate with the sinc resampler, in its own format and channel count; the mixer's
 * channels that play it are stopped first. \returns false when the conversion is not supported or the buffer
 * cannot be allocated (the sound is then unchanged)
 */
bool ResampleSound(ZOKSound& sound, int frequency);

}  // namespace ZOKSoundIO

// Malformed and hostile sound files: each fails with its decoder's own message, allocates nothing it cannot fill
// and never loops; small layouts the decoders must still accept.
#include "audiotest.h"

#include <string>

#include "ZOKSoundIO_int.h"

using namespace zoktest;

namespace {

// A small valid file of 4-byte frames. It serves both as a sound that must load and as the base
// for a damaged copy.
Bytes Pcm16Stereo(unsigned dataBytes) {
    Bytes c;
    Chunk(c, "fmt ", Fmt(1, 2, 22050, 4, 16));
    Chunk(c, "data", Bytes(dataBytes, 0x11));
    return Wav(c);
}

// "fmt " of a Microsoft ADPCM file with the standard coefficient table.
Bytes MsFmt(unsigned channels, unsigned align, unsigned spb, unsigned ncoefs = 7) {
    Bytes f = Fmt(2, channels, 22050, align, 4);
    // The extension is 32 bytes: 2 for the samples per block, 2 for the pair count and 7 pairs of
    // 4 bytes.
    LE16(f, 32);
    LE16(f, spb);
    // The count is written as given while seven pairs always follow, so a test can announce a
    // wrong number without changing the layout.
    LE16(f, ncoefs);
    const int coefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (const auto& p : coefs) {
        // Masking keeps the 16-bit two's complement pattern of negative coefficients: -256 is
        // stored as 0xFF00.
        LE16(f, (unsigned)p[0] & 0xFFFF);
        LE16(f, (unsigned)p[1] & 0xFFFF);
    }
    return f;
}

// The extension of an IMA file holds only the samples per block. The valid mono shape used below
// is 36 bytes and 57 samples: a 4-byte header carries the first sample and 28 bytes carry the
// other 56.
Bytes ImaFmt(unsigned channels, unsigned align, unsigned spb, unsigned rate = 22050, unsigned bits = 4) {
    Bytes f = Fmt(0x11, channels, rate, align, bits);
    LE16(f, 2);
    LE16(f, spb);
    return f;
}

// Wraps any format body and data into a WAV file; BadCases also uses it for plain PCM.
Bytes Adpcm(const Bytes& fmt, const Bytes& data) {
    Bytes c;
    Chunk(c, "fmt ", fmt);
    Chunk(c, "data", data);
    return Wav(c);
}

// Builds COMM followed by SSND. The frame count is independent of dataBytes, so a file can promise
// more samples than it has, and ssnd = false lets a test append its own chunks after COMM.
Bytes Aiff(unsigned channels, unsigned frames, unsigned bits, const Bytes& rate, unsigned dataBytes, bool ssnd = true) {
    Bytes comm;
    BE16(comm, channels);
    BE32(comm, frames);
    BE16(comm, bits);
    comm.insert(comm.end(), rate.begin(), rate.end());
    Bytes b;
    Put(b, "FORM");
    // The FORM size stays 0, and files built this way are expected to load below, so the loader
    // must not depend on it.
    BE32(b, 0);
    Put(b, "AIFF");
    Put(b, "COMM");
    BE32(b, (unsigned)comm.size());
    b.insert(b.end(), comm.begin(), comm.end());
    if (ssnd) {
        Put(b, "SSND");
        // The chunk size includes the two 4-byte fields, offset and block size, that stand before
        // the samples.
        BE32(b, 8 + dataBytes);
        BE32(b, 0);
        BE32(b, 0);
        b.insert(b.end(), dataBytes, 0x22);
    }
    return b;
}

// An 80-bit extended float: the exponent 0x400B less the bias 0x3FFF is 12, and 0xFA00 shifted
// right by 15 - 12 = 3 bits is 8000.
const Bytes RATE_8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};

// The announced size is separate from dataBytes, so a header can claim more than follows. The 24
// is the offset of the samples, just past these six 4-byte fields.
Bytes Au(unsigned size, unsigned encoding, unsigned rate, unsigned channels, unsigned dataBytes) {
    Bytes b;
    Put(b, ".snd");
    BE32(b, 24);
    BE32(b, size);
    BE32(b, encoding);
    BE32(b, rate);
    BE32(b, channels);
    b.insert(b.end(), dataBytes, 0x33);
    return b;
}

// One file that must fail to load. With type 0 the content selects the decoder; the two cases that
// name a type send the file straight to that decoder. A null message means that the log is not
// checked.
struct BadCase {
    const char* what;
    Bytes file;
    int type;
    const char* message;  // logged line up to the file name; "" for a silent failure
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    auto wavWith = [](const Bytes& fmt, const Bytes& data) { return Adpcm(fmt, data); };
    Bytes notWave = Pcm16Stereo(8);
    // Byte 8 is the first letter of "WAVE", after "RIFF" and the 4-byte size.
    notWave[8] = 'X';
    cases.push_back({"not WAVE", notWave, SOUND_WAV, "Sound: bad file type (not WAV) (mem.snd)"});
    {
        Bytes c;
        Chunk(c, "data", Bytes(8, 0));
        cases.push_back({"no fmt", Wav(c), 0, "Sound: internal error\n"});
    }
    cases.push_back(
        {"encoding 3", wavWith(Fmt(3, 2, 22050, 4, 16), Bytes(8)), 0, "Sound: Unknown WAV data format - mem.snd"});
    // The counts just outside mono and stereo, on both sides.
    for (unsigned ch : {0u, 3u})
        cases.push_back({"PCM channels", wavWith(Fmt(1, ch, 22050, 4, 16), Bytes(8)), 0,
                         "Sound: Unknown WAV data format - mem.snd"});
    cases.push_back(
        {"PCM rate 0", wavWith(Fmt(1, 1, 0, 2, 16), Bytes(8)), 0, "Sound: Unknown WAV data format - mem.snd"});
    cases.push_back(
        {"12 bits", wavWith(Fmt(1, 1, 22050, 2, 12), Bytes(8)), 0, "Sound: unknown 12-bits PCM format - mem.snd"});
    cases.push_back({"ADPCM with 16 bits", wavWith(ImaFmt(1, 36, 57, 22050, 16), Bytes(36)), 0,
                     "Sound: unknown 16-bits PCM format - mem.snd"});
    {
        Bytes c;
        Chunk(c, "fmt ", Fmt(1, 2, 22050, 4, 16));
        cases.push_back({"no data", Wav(c), 0, "Sound: no data in file mem.snd"});
    }
    {
        Bytes c;
        Chunk(c, "fmt ", Fmt(1, 2, 22050, 4, 16));
        // The last argument replaces the size written in the chunk header: 16 bytes follow, but
        // almost 2 GB are announced.
        Chunk(c, "data", Bytes(16, 0), 0x7FFFFFF0);
        cases.push_back({"data larger than the file", Wav(c), 0, "Sound: error reading data - mem.snd"});
    }
    {
        // A chunk of 2^31 bytes or more must not send the walk backwards.
        Bytes c;
        Chunk(c, "fmt ", Fmt(1, 2, 22050, 4, 16));
        // Read as a signed 32-bit number, 0xFFFFFFF0 is -16, which would move the walk back into
        // chunks it has already passed.
        Chunk(c, "JUNK", Bytes(4, 0), 0xFFFFFFF0);
        Chunk(c, "data", Bytes(4, 0));
        cases.push_back({"huge chunk before data", Wav(c), 0, "Sound: no data in file mem.snd"});
    }
    cases.push_back({"MS 6 coefficient pairs", wavWith(MsFmt(1, 256, 500, 6), Bytes(256)), 0,
                     "Sound: InitMS_ADPCM failed - mem.snd"});
    const char* ms = "Sound: MS_ADPCM_decode - mem.snd";
    cases.push_back({"MS block align 0", wavWith(MsFmt(1, 0, 500), Bytes(256)), 0, ms});
    // The header of a Microsoft ADPCM block already holds two samples per channel, so a block of
    // one sample cannot exist.
    cases.push_back({"MS 1 sample per block", wavWith(MsFmt(1, 256, 1), Bytes(256)), 0, ms});
    // Just past the limit: after the 7-byte mono header, 249 bytes hold 498 codes, which with the
    // two header samples makes 500. That count is accepted further down; 502 needs one more byte.
    cases.push_back({"MS block too small", wavWith(MsFmt(1, 256, 502), Bytes(256)), 0, ms});
    cases.push_back({"MS 3 channels", wavWith(MsFmt(3, 256, 64), Bytes(256)), 0, ms});
    cases.push_back({"MS 0 channels", wavWith(MsFmt(0, 256, 64), Bytes(256)), 0, ms});
    {
        Bytes block(256, 0);
        // The first byte of a block selects a coefficient pair, and with seven pairs the last
        // valid index is 6.
        block[0] = 7;
        cases.push_back({"MS predictor 7", wavWith(MsFmt(1, 256, 500), block), 0, ms});
    }
    const char* ima = "Sound: IMA_ADPCM_decode - mem.snd";
    cases.push_back({"IMA 3 channels", wavWith(ImaFmt(3, 36 * 3, 57), Bytes(108)), 0, ima});
    cases.push_back({"IMA block align 0", wavWith(ImaFmt(1, 0, 57), Bytes(36)), 0, ima});
    cases.push_back({"IMA 0 samples per block", wavWith(ImaFmt(1, 36, 0), Bytes(36)), 0, ima});
    // Codes come in groups of eight per channel after the header's sample, so 57 fits (56 is 7
    // groups) and 60 does not.
    cases.push_back({"IMA samples per block - 1 not a multiple of 8", wavWith(ImaFmt(1, 36, 60), Bytes(36)), 0, ima});
    // Stereo needs 8 header bytes and 2 * 28 bytes of codes, 64 in all, and the block has 36.
    cases.push_back({"IMA block too small", wavWith(ImaFmt(2, 36, 57), Bytes(72)), 0, ima});
    cases.push_back({"IMA rate 0", wavWith(ImaFmt(1, 36, 57, 0), Bytes(36)), 0, ima});

    cases.push_back({"AIFF not AIFF", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C'}, 0,
                     "Sound: not a valid AIFF file mem.snd"});
    cases.push_back({"AIFF 12 bits", Aiff(1, 4, 12, RATE_8000, 8), 0, "Sound: sample size not supported - mem.snd"});
    cases.push_back({"AIFF 3 channels", Aiff(3, 4, 8, RATE_8000, 12), 0, "Sound: sample size not supported - mem.snd"});
    cases.push_back({"AIFF 0 channels", Aiff(0, 4, 8, RATE_8000, 12), 0, "Sound: sample size not supported - mem.snd"});
    // These bytes are exactly 1.0, which IEEE754_u32 turns into 0 because it lies outside its
    // range; the decoder then reports a bad rate.
    cases.push_back({"AIFF rate below 1", Aiff(1, 4, 8, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 4), 0,
                     "Sound: bad sample rate mem.snd"});
    cases.push_back({"AIFF without SSND", Aiff(1, 4, 8, RATE_8000, 4, false), 0, ""});
    {
        // A chunk of 2^31 bytes or more must not send the walk backwards: SSND after it is never reached.
        Bytes b = Aiff(1, 4, 8, RATE_8000, 0, false);
        Put(b, "JUNK");
        // Remembers where the JUNK size is written, so the same file can be reused with another
        // size below.
        const size_t junkSize = b.size();
        BE32(b, 0xFFFFFFF0);
        BE32(b, 0);
        // This SSND is complete, with four frames as COMM announces, so a walk that wrongly
        // arrived here would load the file and the test would notice.
        Put(b, "SSND");
        BE32(b, 12);
        BE32(b, 0);
        BE32(b, 0);
        b.insert(b.end(), 4, 0x22);
        cases.push_back({"AIFF huge chunk before SSND", b, 0, ""});
        b[junkSize] = 0x7F;  // 0x7FFFFFF0: forward past the end
        cases.push_back({"AIFF chunk past the end before SSND", b, 0, ""});
    }
    // 0xFFFFFFFF frames of 4 bytes need about 16 GB, and in 32 bits the product wraps to
    // 0xFFFFFFFC. The load must fail whichever way the size is computed.
    cases.push_back({"AIFF frames beyond the file", Aiff(2, 0xFFFFFFFF, 16, RATE_8000, 16), 0, nullptr});
    cases.push_back({"AIFF truncated samples", Aiff(1, 20, 8, RATE_8000, 19), 0, nullptr});

    cases.push_back(
        {"AU not AU", Bytes{'.', 's', 'n', 'x', 0, 0, 0, 24}, SOUND_AU, "Sound: not a valid AU file mem.snd"});
    cases.push_back({"AU encoding 1", Au(8, 1, 8000, 1, 8), 0, "Sound: AU encoding not supported (1) - mem.snd"});
    // The message names the encoding even when the channels or the rate are at fault, so the 2 and
    // 3 in these lines are supported encodings.
    cases.push_back({"AU 0 channels", Au(8, 2, 8000, 0, 8), 0, "Sound: AU encoding not supported (2) - mem.snd"});
    cases.push_back({"AU 3 channels", Au(9, 3, 8000, 3, 18), 0, "Sound: AU encoding not supported (3) - mem.snd"});
    cases.push_back({"AU rate 0", Au(8, 2, 0, 1, 8), 0, "Sound: AU encoding not supported (2) - mem.snd"});
    // Not the same as 0xFFFFFFFF, which AcceptedShapes expects to mean "read to the end"; this is
    // an ordinary size that the file cannot satisfy.
    cases.push_back({"AU size beyond the file", Au(0xFFFFFFF0, 2, 8000, 1, 8), 0, ""});
    cases.push_back({"AU truncated", Au(9, 2, 8000, 1, 8), 0, ""});

    cases.push_back({"Ogg garbage", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 0,
                     "Sound: bad ogg file mem.snd.\n"});
    return cases;
}

TEST(SoundErrors, EachDecoderFailsWithItsMessage) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.what);
        ZOKSound sound;
        // Starts as true so that the test fails if the load never assigns it.
        bool ok = true;
        const std::string log = CaptureLog([&] { ok = LoadBytes(c.file, sound, c.type); });
        EXPECT_FALSE(ok);
        // Failure must leave no half-filled sound behind: neither a buffer nor a format.
        EXPECT_EQ(sound.data, nullptr);
        EXPECT_EQ(sound.format, 0u);
        if (!c.message) continue;
        // An empty message demands silence from the decoders, so no "Sound: " text may appear;
        // other log output is tolerated.
        if (*c.message)
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Sound: "), std::string::npos) << log;
    }
}

TEST(SoundErrors, FailedDetectionKeepsThePreviousSound) {
    ZOKSound sound;
    ASSERT_TRUE(LoadBytes(Pcm16Stereo(8), sound));
    // RIFX is not a recognised signature, so loading stops before any decoder runs and the eight
    // bytes loaded earlier must survive. The same holds for the file that was never opened.
    EXPECT_FALSE(LoadBytes(Bytes{'R', 'I', 'F', 'X', 1, 2, 3, 4}, sound));
    EXPECT_EQ(sound.size, 8u);
    ZOKFile closed;
    EXPECT_FALSE(sound.Load(closed, SOUND_AUTO));
    EXPECT_EQ(sound.size, 8u);
    // A decoder that fails leaves the sound empty.
    EXPECT_FALSE(LoadBytes(Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4}, sound));
    // RIFF is recognised, so the WAV decoder did start on this file, and by then the previous
    // sound is gone.
    EXPECT_EQ(sound.data, nullptr);
    EXPECT_EQ(sound.size, 0u);
}

TEST(SoundLayouts, AcceptedShapes) {
    // The same sound is used for all the layouts, so each load must also fully replace the result
    // of the one before.
    ZOKSound sound;
    {
        SCOPED_TRACE("data before fmt, odd LIST chunk, odd data cut to whole frames");
        Bytes c;
        // With 4-byte frames, 1001 bytes hold 250 whole frames, hence 1000. The frame size is
        // known only once the later fmt chunk is read, so the cut cannot be made when data is
        // found.
        Chunk(c, "data", Bytes(1001, 0x44));
        Chunk(c, "LIST", Bytes(3, 'x'));
        Chunk(c, "fmt ", Fmt(1, 2, 22050, 4, 16));
        ASSERT_TRUE(LoadBytes(Wav(c), sound));
        EXPECT_EQ(sound.size, 1000u);
        EXPECT_EQ(sound.format, 0x8010u);
    }
    {
        SCOPED_TRACE("MS ADPCM: 10 whole blocks of 500 samples, the rest dropped");
        // 2660 bytes are 10 blocks of 256 and 100 left over; 10 * 500 samples of 2 bytes give
        // 10000.
        ASSERT_TRUE(LoadBytes(Adpcm(MsFmt(1, 256, 500), Bytes(2660, 0)), sound));
        EXPECT_EQ(sound.size, 10000u);
    }
    {
        SCOPED_TRACE("AIFF rate 8 and 8-bit samples stay signed");
        ASSERT_TRUE(LoadBytes(Aiff(1, 4, 8, {0x40, 0x02, 0x80, 0, 0, 0, 0, 0, 0, 0}, 4), sound));
        EXPECT_EQ(sound.frequency, 8);
        EXPECT_EQ(sound.format, 0x8008u);
        EXPECT_EQ(sound.size, 4u);
    }
    {
        SCOPED_TRACE("AIFF: SSND before COMM after an odd-sized chunk; 16-bit data turns little-endian");
        Bytes b;
        Put(b, "FORM");
        BE32(b, 0);
        Put(b, "AIFF");
        Put(b, "NAME");
        BE32(b, 3);
        // The final 0 is padding to an even offset and is not counted in the chunk size of 3; a
        // walk that ignores it misses SSND by one byte.
        b.insert(b.end(), {'a', 'b', 'c', 0});
        Put(b, "SSND");
        BE32(b, 8 + 2 + 4);
        BE32(b, 2);  // the samples start 2 bytes after the block size
        BE32(b, 0);
        // The two 0xEE bytes are the gap announced by the offset and must not show up in the
        // samples.
        b.insert(b.end(), {0xEE, 0xEE, 0x12, 0x34, 0x56, 0x78});
        // With COMM last, the position of the samples must be kept until their size and channel
        // count are known.
        Put(b, "COMM");
        BE32(b, 18);
        BE16(b, 1);
        BE32(b, 2);
        BE16(b, 16);
        b.insert(b.end(), RATE_8000.begin(), RATE_8000.end());
        ASSERT_TRUE(LoadBytes(b, sound));
        EXPECT_EQ(sound.format, 0x8010u);
        EXPECT_EQ(sound.frequency, 8000);
        EXPECT_EQ(SoundBytes(sound), (Bytes{0x34, 0x12, 0x78, 0x56}));
    }
    {
        SCOPED_TRACE("AU size 0xFFFFFFFF reads to the end; 16-bit data turns little-endian");
        Bytes au = Au(0xFFFFFFFF, 3, 8000, 1, 0);
        // Five bytes are two 16-bit samples and a half one; the trailing 0x9A is dropped.
        au.insert(au.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
        ASSERT_TRUE(LoadBytes(au, sound));
        EXPECT_EQ(sound.format, 0x8010u);
        EXPECT_EQ(SoundBytes(sound), (Bytes{0x34, 0x12, 0x78, 0x56}));
    }
}

// A 0 result stands for any rate that cannot be used. For 44100 the exponent is 0x400E - 0x3FFF =
// 15, so the top 16 mantissa bits, 0xAC44, are the integer itself.
TEST(SoundIO, ExtendedRate) {
    const struct {
        unsigned char bytes[10];
        unsigned rate;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100},
        {{0x40, 0x02, 0x80, 0, 0, 0, 0, 0, 0, 0}, 8},
        {{0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}, 2},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},     // 1 Hz: outside the range
        {{0x40, 0x1D, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},     // 2^30: exponent too large
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},  // negative
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZOKSoundIO::IEEE754_u32(c.bytes), c.rate);
}

}  // namespace

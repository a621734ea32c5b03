// Shared pieces of the audio tests: sound files made by real tools (sox, ffmpeg, oggenc) in a temporary directory,
// those tools' own decodings as raw bytes, and small builders for hand-made headers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZOKFile.h"
#include "ZOKMemFile.h"
#include "ZOKMusic.h"
#include "ZOKSound.h"
#include "testutil.h"

namespace zoktest {

using Bytes = std::vector<unsigned char>;

/** A temporary directory where sound files are made by the tools and decoded back by them. */
class AudioDir {
  public:
    const TempDir& Dir() const { return m_dir; }
    std::string operator/(const std::string& name) const { return m_dir / name; }

    /**
     * A test signal made by sox: a different tone on each channel, at 90% of full scale so that conversions and
     * codecs stay away from clipping. \param encoding sox's output options (e.g. "-e signed -b 16")
     * \returns the path, or "" when sox failed
     */
    std::string Tone(const std::string& name, int rate, int channels, const std::string& encoding,
                     double seconds = 0.25) const {
        const std::string path = m_dir / name;
        std::string tones = " sine 440";
        if (channels == 2) tones += " sine 1250";
        const std::string cmd = "sox -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " +
                                encoding + " '" + path + "' synth " + std::to_string(seconds) + tones + " vol 0.9";
        return Run(cmd) ? path : "";
    }

    /** Runs cmd, in which OUT stands for a fresh output path. \returns that file's bytes (empty on failure) */
    Bytes Produce(std::string cmd, const std::string& name) const {
        const std::string out = m_dir / name;
        for (size_t p; (p = cmd.find("OUT")) != std::string::npos;)
            cmd.replace(p, 3, "'" + out + "'");
        if (!Run(cmd)) return Bytes();
        return ReadAll(out);
    }
    /** sox's decoding of path as raw samples with the given sox encoding options. */
    Bytes SoxRaw(const std::string& path, const std::string& encoding = "-e signed -b 16 -L") const {
        return Produce("sox -q '" + path + "' -t raw " + encoding + " OUT", "sox.raw");
    }
    /** ffmpeg's decoding of path as signed 16-bit little-endian. */
    Bytes FfmpegRaw(const std::string& path) const {
        return Produce("ffmpeg -v error -y -i '" + path + "' -f s16le -acodec pcm_s16le OUT", "ffmpeg.raw");
    }
    /** oggdec's decoding of path as signed 16-bit little-endian. */
    Bytes OggdecRaw(const std::string& path) const {
        return Produce("oggdec -Q -R -o OUT '" + path + "'", "oggdec.raw");
    }

  private:
    TempDir m_dir;
};

/** Loads the disk file path into sound with the given file type. */
inline bool LoadFile(const std::string& path, ZOKSound& sound, int type = SOUND_AUTO) {
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    return sound.Load(file, type);
}

/** Loads bytes from a memory file into sound. */
inline bool LoadBytes(const Bytes& bytes, ZOKSound& sound, int type = SOUND_AUTO) {
    if (bytes.empty()) return false;
    Bytes copy = bytes;
    ZOKMemFile file((unsigned)copy.size(), ZOKResFile::READ, copy.data(), false, "mem.snd");
    return sound.Load(file, type);
}

/** The sound's bytes. */
inline Bytes SoundBytes(const ZOKSound& sound) {
    return sound.data ? Bytes(sound.data, sound.data + sound.size) : Bytes();
}

/** Largest difference between two equally long buffers of signed 16-bit little-endian samples; -1 when lengths differ.
 */
inline int MaxDiff16(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        const int x = (int16_t)(a[i] | a[i + 1] << 8), y = (int16_t)(b[i] | b[i + 1] << 8);
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

// Little- and big-endian byte builders for hand-made headers.
inline void Put(Bytes& b, const char* fourcc) {
    b.insert(b.end(), fourcc, fourcc + 4);
}
inline void LE16(Bytes& b, unsigned v) {
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}
inline void LE32(Bytes& b, unsigned v) {
    LE16(b, v & 0xFFFF);
    LE16(b, v >> 16);
}
inline void BE16(Bytes& b, unsigned v) {
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}
inline void BE32(Bytes& b, unsigned v) {
    BE16(b, v >> 16);
    BE16(b, v & 0xFFFF);
}
/** A RIFF chunk: id, little-endian size (given or the payload's), payload, a pad byte after an odd payload. */
inline void Chunk(Bytes& b, const char* id, const Bytes& payload, long size = -1) {
    Put(b, id);
    LE32(b, size < 0 ? (unsigned)payload.size() : (unsigned)size);
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1) b.push_back(0);
}
/** The 16 common bytes of a "fmt " chunk. */
inline Bytes Fmt(unsigned encoding, unsigned channels, unsigned rate, unsigned align, unsigned bits) {
    Bytes f;
    LE16(f, encoding);
    LE16(f, channels);
    LE32(f, rate);
    LE32(f, rate * align);
    LE16(f, align);
    LE16(f, bits);
    return f;
}
/** "RIFF", size, "WAVE" and the given chunks. */
inline Bytes Wav(const Bytes& chunks) {
    Bytes b;
    Put(b, "RIFF");
    LE32(b, (unsigned)chunks.size() + 4);
    Put(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

/** Every block of one music pass, concatenated; the block lengths in lengths. */
inline Bytes MusicPass(ZOKMusic& m, std::vector<unsigned>* lengths = nullptr) {
    Bytes all;
    for (int guard = 0; guard < 100000; ++guard) {
        unsigned char* b = m.NextData();
        if (!b) return all;
        if (lengths) lengths->push_back(m.length);
        all.insert(all.end(), b, b + m.length);
    }
    ADD_FAILURE() << "the stream never ends";
    return all;
}

}  // namespace zoktest

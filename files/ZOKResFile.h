// The byte-stream interface every reader and writer of the library works on.
#pragma once

#include "ZOKString.h"

/**
 * Abstract byte stream: an access mode, a state code and an end-of-file flag kept the same way by every
 * implementation (disk file, memory buffer, window into a file). Reads and writes are refused unless the state
 * is STATE_OK; the first short read or write leaves that state, and only a successful seek restores it.
 */
class ZOKResFile {
  public:
    /** Open mode bits. */
    static constexpr unsigned READ = 1;
    static constexpr unsigned WRITE = 2;
    /** With read/write: start with an empty file. */
    static constexpr unsigned TRUNC = 4;
    /** With write access: refuse a file that already exists. */
    static constexpr unsigned CREATE = 8;
    /** With write access: writes go to the end of the file. */
    static constexpr unsigned APPEND = 16;

    /** State codes. */
    static constexpr unsigned char STATE_OK = 1;
    static constexpr unsigned char STATE_SEEK_ERROR = 3;
    static constexpr unsigned char STATE_WRITE_END = 5;
    static constexpr unsigned char STATE_READ_END = 7;
    static constexpr unsigned char STATE_CLOSED = 16;
    static constexpr unsigned char STATE_BAD_MODE = 32;
    static constexpr unsigned char STATE_OPEN_ERROR = 48;

    /** Constructs closed: mode 0, STATE_CLOSED, eof set. */
    ZOKResFile();
    /** Does not close: each implementation's destructor calls its own Close. */
    virtual ~ZOKResFile();
    ZOKResFile(const ZOKResFile&) = delete;
    ZOKResFile& operator=(const ZOKResFile&) = delete;

    /** Frees the name; mode 0, STATE_CLOSED, eof set. */
    virtual void Close();
    /** True when the stream is at its end. */
    virtual bool Eof() const;
    /** origin 0 from the start, 1 from the current position, 2 from the end. \returns true when the state is OK. */
    virtual bool Seek(int offset, int origin) = 0;
    virtual void SeekStart() = 0;
    virtual void SeekEnd() = 0;
    virtual unsigned GetPos() const = 0;
    virtual void Flush() = 0;
    /**
     * Reads one line into buf (at most max - 1 characters, then a zero byte); the delimiter is consumed, not stored.
     * \returns the characters stored plus 1, or 0 when nothing was read.
     */
    virtual unsigned GetLine(char* buf, unsigned max, char delim = '\n') = 0;
    /**
     * Reads one line into line, consuming at most max bytes (the delimiter included).
     * \returns the number of bytes consumed, 0 when nothing was read.
     */
    virtual unsigned GetLine(ZOKString& line, unsigned max, char delim = '\n') = 0;
    /** \returns the number of bytes delivered. */
    virtual unsigned Read(void* buf, unsigned size) = 0;
    /** \returns the number of bytes stored. */
    virtual unsigned Write(const void* buf, unsigned size) = 0;
    /** Writes the first min(max, s.Length()) characters, no prefix or terminator. \returns Write's result. */
    virtual unsigned WriteStr(const ZOKString& s, unsigned max = ZOKString::ALL);
    /** Multi-line dump through the log. */
    virtual void PrintInfo() const = 0;

    const char* GetName() const { return name; }
    unsigned GetMode() const { return mode; }
    unsigned GetState() const { return state; }

    /** Typed readers: little-endian unless named BE; 0 when the bytes are not all delivered. */
    unsigned char Read8();
    unsigned short Read16();
    unsigned short ReadBE16();
    unsigned Read32();
    unsigned ReadBE32();
    float ReadFl();
    double ReadDbl();
    /** Typed writers: little-endian unless named BE; true when every byte was stored. */
    bool Write8(unsigned char v);
    bool Write16(unsigned short v);
    bool WriteBE16(unsigned short v);
    bool Write32(unsigned v);
    bool WriteBE32(unsigned v);
    bool WriteFl(float v);
    bool WriteDbl(double v);

    /** Text shown for a state code ("OK", "read at end", ..., "unknown"). */
    static const char* StateText(unsigned state);
    /** Text shown for access bits: "read only", "write only", "read/write" or "error". */
    static const char* ModeText(unsigned mode);

  protected:
    /** Replaces the name by a copy of n (null clears it). */
    void SetName(const char* n);

    char* name;
    unsigned char mode;
    unsigned char state;
    unsigned char eof;
};

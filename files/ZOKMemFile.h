// A fixed-size block of memory as a byte stream.
#pragma once

#include "ZOKResFile.h"

/** Stream over a fixed-size memory block; reads and writes stop at its end, the block never grows. */
class ZOKMemFile : public ZOKResFile {
  public:
    /** Constructs closed, then calls Open with the same arguments; check GetState() (1 means open). */
    explicit ZOKMemFile(unsigned size, unsigned mode = READ | WRITE, unsigned char* data = nullptr, bool own = false,
                        const char* name = nullptr);
    ~ZOKMemFile() override;

    /**
     * Opens a block of size bytes: the caller's data (freed with delete[] on close when own), or a new block owned
     * by the stream when data is null. TRUNC or CREATE zero the block. name defaults to "Memory file".
     * \returns false for size 0 (nothing changed) or a failed allocation (state 48).
     */
    bool Open(unsigned size, unsigned mode = READ | WRITE, unsigned char* data = nullptr, bool own = false,
              const char* name = nullptr);

    void Close() override;
    /** The end itself is not a valid target. */
    bool Seek(int offset, int origin) override;
    void SeekStart() override;
    /** Places the stream at its end: state 3 and eof, so reads and writes stop until the next seek. */
    void SeekEnd() override;
    unsigned GetPos() const override { return pos; }
    void Flush() override {}
    unsigned GetLine(char* buf, unsigned max, char delim = '\n') override;
    unsigned GetLine(ZOKString& line, unsigned max, char delim = '\n') override;
    unsigned Read(void* buf, unsigned size) override;
    unsigned Write(const void* buf, unsigned size) override;
    void PrintInfo() const override;

    /** The block (null when closed) and its size. */
    unsigned char* GetData() const { return data; }
    unsigned GetSize() const { return size; }
    bool OwnsData() const { return own; }

  private:
    bool own;
    unsigned char* data;
    unsigned size;
    unsigned pos;
};

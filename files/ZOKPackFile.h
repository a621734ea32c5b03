// A window [start, end) of a disk file as a byte stream.
#pragma once

#include <cstdio>

#include "ZOKResFile.h"

/**
 * Stream over the window [start, end) of a disk file, as archives hand out their members: positions are relative
 * to the window, its end is the end of file, and no byte outside it is ever delivered or overwritten.
 * Each pack file has its own stream on the disk file.
 */
class ZOKPackFile : public ZOKResFile {
  public:
    /** Constructs closed, then calls Open with the same arguments; check GetState() (1 means open). */
    ZOKPackFile(const char* file, unsigned start, unsigned end, unsigned mode = READ, const char* name = nullptr);
    ~ZOKPackFile() override;

    /**
     * Opens the window [start, end) of the disk file file; name is the display name (the path when null).
     * An end beyond the file is lowered to its size. Write access uses the existing file, never creates it.
     * \returns false for a null or empty file (nothing changed), a bad mode (32), or an open error or empty window
     * (48).
     */
    bool Open(const char* file, unsigned start, unsigned end, unsigned mode = READ, const char* name = nullptr);

    void Close() override;
    bool Seek(int offset, int origin) override;
    void SeekStart() override;
    /** Places the stream at the window's end: state 3 and eof, so reads and writes stop until the next seek. */
    void SeekEnd() override;
    /** Position within the window. */
    unsigned GetPos() const override { return pos - start; }
    void Flush() override;
    /** \returns the bytes consumed (the delimiter included, a dropped carriage return not) plus 1, or 0. */
    unsigned GetLine(char* buf, unsigned max, char delim = '\n') override;
    unsigned GetLine(ZOKString& line, unsigned max, char delim = '\n') override;
    unsigned Read(void* buf, unsigned size) override;
    unsigned Write(const void* buf, unsigned size) override;
    void PrintInfo() const override;

    /** The disk file's path (null when closed) and the absolute window bounds. */
    const char* GetPath() const { return path; }
    unsigned GetStart() const { return start; }
    unsigned GetEnd() const { return end; }

  private:
    void UpdateEof();
    bool Reposition(int op);
    void GiveBuffer(long blockSize);
    bool PutOff();
    size_t ReadAt(void* buf, unsigned count, bool& atEnd);

    char* path;
    FILE* stream;
    unsigned start;
    unsigned end;
    unsigned pos;
    // The last transfer direction: a buffered stream needs a seek between a read and a write.
    int lastOp;
    // The stream's buffer, owned here so that stdio need not size one itself.
    char* iobuf;
    // Reads of at least this many bytes bypass the buffer (0: never; the file is not a regular file).
    unsigned direct;
};

// A window [start, end) of a disk file as a byte stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "ZOKResFile.h"

/**
 * One read-only descriptor on a disk file, shared by the windows an archive hands out so that opening a member
 * costs no open of its own. Windows read it with positioned reads, so each keeps its own position. It closes when
 * its last holder releases it.
 */
class ZOKSharedFile {
  public:
    /** Opens path for reading; the caller holds the only reference. Null when the file cannot be opened. */
    static ZOKSharedFile* Open(const char* path);
    ZOKSharedFile(const ZOKSharedFile&) = delete;
    ZOKSharedFile& operator=(const ZOKSharedFile&) = delete;

    void Retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    /** Drops one reference; the last one closes the descriptor and deletes the object. */
    void Release();
    int Descriptor() const { return fd; }
    const char* Path() const { return path; }

  private:
    ZOKSharedFile(int fd, char* path);
    ~ZOKSharedFile();
    int fd;
    char* path;
    std::atomic<unsigned> refs;
};

/**
 * Stream over the window [start, end) of a disk file, as archives hand out their members: positions are relative
 * to the window, its end is the end of file, and no byte outside it is ever delivered or overwritten.
 * Each pack file has its own stream on the disk file, or reads a descriptor shared with the other windows of an
 * archive.
 */
class ZOKPackFile : public ZOKResFile {
  public:
    /** Constructs closed, then calls Open with the same arguments; check GetState() (1 means open). */
    ZOKPackFile(const char* file, unsigned start, unsigned end, unsigned mode = READ, const char* name = nullptr);
    /** Constructs closed, then opens the window on a shared descriptor (see the Open of the same arguments). */
    ZOKPackFile(ZOKSharedFile* shared, unsigned start, unsigned end, const char* name);
    ~ZOKPackFile() override;

    /**
     * Opens the window [start, end) of the disk file file; name is the display name (the path when null).
     * An end beyond the file is lowered to its size. Write access uses the existing file, never creates it.
     * \returns false for a null or empty file (nothing changed), a bad mode (32), or an open error or empty window
     * (48).
     */
    bool Open(const char* file, unsigned start, unsigned end, unsigned mode = READ, const char* name = nullptr);
    /**
     * Opens the window [start, end) of shared's file for reading, holding a reference to it. An end beyond the file
     * is lowered to its size; an empty window (start == end, an archive's 0-byte member) opens as an empty stream.
     * \returns false for a null shared file (nothing changed) or a window that starts beyond the file (48).
     */
    bool Open(ZOKSharedFile* shared, unsigned start, unsigned end, const char* name);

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
    int Descriptor() const;
    bool FillShared();
    unsigned ReadShared(void* buf, unsigned count, bool& atEnd);
    // The byte at file offset at: from the stream (which stands there) or the shared read buffer; EOF when none.
    int NextByte(unsigned at);

    char* path = nullptr;
    FILE* stream = nullptr;
    unsigned start = 0;
    unsigned end = 0;
    unsigned pos = 0;
    // The last transfer direction: a buffered stream needs a seek between a read and a write.
    int lastOp = 0;  // none yet
    // The stream's buffer, owned here so that stdio need not size one itself.
    char* iobuf = nullptr;
    // Reads of at least this many bytes bypass the buffer (0: never; the file is not a regular file).
    unsigned direct = 0;
    // Window on a shared descriptor (stream is null then): reads are positioned, small ones served from rbuf,
    // which holds the file's bytes [rbufAt, rbufAt + rbufLen).
    ZOKSharedFile* shared = nullptr;
    unsigned char* rbuf = nullptr;
    uint64_t rbufAt = 0;
    unsigned rbufLen = 0;
};

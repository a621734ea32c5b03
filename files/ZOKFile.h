// A disk file as a byte stream, through the system library's buffered streams.
#pragma once

#include <cstdio>

#include "ZOKResFile.h"

/** Disk file stream (FILE*-based). */
class ZOKFile : public ZOKResFile {
  public:
    /** Constructs closed, then opens name with mode when name is given; check GetState() (1 means open). */
    explicit ZOKFile(const char* name = nullptr, unsigned mode = READ);
    ~ZOKFile() override;

    /**
     * Opens a disk file. mode: READ, WRITE or both, plus TRUNC, CREATE or APPEND.
     * Read/write without TRUNC creates a missing file. A null or empty name changes nothing.
     * \returns true when the file is open (state 1); on failure errno tells why.
     */
    bool Open(const char* name, unsigned mode);

    void Close() override;
    bool Eof() const override;
    bool Seek(int offset, int origin) override;
    void SeekStart() override;
    void SeekEnd() override;
    unsigned GetPos() const override;
    void Flush() override;
    unsigned GetLine(char* buf, unsigned max, char delim = '\n') override;
    unsigned GetLine(ZOKString& line, unsigned max, char delim = '\n') override;
    unsigned Read(void* buf, unsigned size) override;
    unsigned Write(const void* buf, unsigned size) override;
    void PrintInfo() const override;

    /** The underlying stream, null when closed. */
    FILE* GetFILE() const { return file; }

  private:
    FILE* file;
};

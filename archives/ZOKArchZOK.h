// The library's own archive format, "ZOKA".
#pragma once

#include "ZOKArchive.h"

class ZOKResFile;

/** Native archive: 12-byte header, members back to back, then 44-byte directory records. */
class ZOKArchZOK : public ZOKArchive {
  public:
    ZOKArchZOK();
    ~ZOKArchZOK() override;

    /** Reads the directory of the archive at path; a failure leaves the open archive untouched. */
    bool Open(const char* path) override;
    /** "ZOK Archive v1.00". */
    const char* FormatInfo() const override;
    bool Create(const char* path) override;
    void Close() override;
    ZOKResFile* OpenResFile(unsigned i) const override;
    int AddFile(const char* source, const char* name) override;
    bool RemoveFile(unsigned i) override;
    bool RenameFile(unsigned i, const char* name) override;
    bool UpdateFile(unsigned i, const char* source) override;
    bool ExtractFile(unsigned i, const char* dest) const override;

    /**
     * Writes the in-memory directory at the directory position and the header at offset 0 of file.
     * \returns false when a seek or write fell short.
     */
    bool WriteDirectory(ZOKResFile& file);
    /** Offset just past the last member's data, where the directory starts. */
    unsigned DirPosition() const { return dirPos; }

    /** Longest member name kept. */
    static const unsigned NAME_MAX_LEN = 31;

  private:
    unsigned dirPos;
};

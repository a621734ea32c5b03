// PAK archives, the container of the Quake 1 and Quake 2 games.
#pragma once

#include "ZOKArchive.h"

class ZOKResFile;

/** PAK archive: 12-byte header, member bytes, then 64-byte directory records (no dates). */
class ZOKArchPAK : public ZOKArchive {
  public:
    ZOKArchPAK();
    ~ZOKArchPAK() override;

    /** Reads the directory of the PAK at path (members in any order); a failure leaves the open archive untouched. */
    bool Open(const char* path) override;
    /** "Id Software Quake 1/2 Archive." */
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
    static const unsigned NAME_MAX_LEN = 56;

  private:
    unsigned dirPos;
};

// The base of every archive: a disk file holding named members, listed and
// opened like a directory and edited member by member.
#pragma once

#include <vector>

#include "ZOKFileProvider.h"

class ZOKResFile;
class ZOKSharedFile;

/** One member of an archive: its name (never null), size, start offset and date. */
struct ArchiveEntry : public ZOKSortableItem {
    char* name;
    unsigned size;
    unsigned start;
    unsigned date;

    /** A new entry owning a copy of name (at most maxLen bytes, empty for null); null when out of memory. */
    static ArchiveEntry* Make(const char* name, unsigned maxLen, unsigned size, unsigned start, unsigned date,
                              unsigned index);
    ~ArchiveEntry() { delete[] name; }
    /** Replaces the name by a copy of at most maxLen bytes; false (name kept) when out of memory. */
    bool SetEntryName(const char* newName, unsigned maxLen);

  private:
    ArchiveEntry() : name(nullptr), size(0), start(0), date(0) {}
};

/** Abstract archive file: keeps the in-memory directory and the operations that need nothing else. */
class ZOKArchive : public ZOKFileProvider {
  public:
    /** Format codes returned by FindArchiveFormat. */
    enum {
        ARCH_UNKNOWN = 0,
        ARCH_ZOK = 1,
        ARCH_PAK = 2,
        ARCH_BIFF = 4,
        ARCH_INDEXED = 5,
        ARCH_ENSEMBLE = 6,
        ARCH_RASS = 7,
        ARCH_ZIP = 8
    };

    /** A directory record in the form the formats serialise; the name is borrowed. */
    struct Record {
        const char* name;
        unsigned size;
        unsigned start;
        unsigned date;
    };
    /** Fills a format's 12-byte header and its record bytes; false when offsets do not fit 32 bits. */
    typedef bool (*DirWriter)(const std::vector<Record>& recs, unsigned dirpos, unsigned char hdr[12],
                              std::vector<unsigned char>& dir);

    explicit ZOKArchive(int format);
    ~ZOKArchive() override;
    ZOKArchive(const ZOKArchive&) = delete;
    ZOKArchive& operator=(const ZOKArchive&) = delete;

    // Provider operations.
    bool Open(const char* path) override = 0;
    /** Absolute path of the archive file, or null when none is open. */
    const char* Name() const override;
    unsigned NbFiles() const override;
    /** A new read window on the first member called name (caller deletes), or null. */
    ZOKResFile* OpenFile(const char* name) const override;
    ZOKResFile* OpenFile(const ZOKFileProvider::iterator& it) const override;
    /** Extracts the first member called name to the disk file dest. */
    bool CopyFile(const char* name, const char* dest) const override;
    void PrintInfo() const override;
    const char* FileName(unsigned i) const override;
    unsigned FileSize(unsigned i) const override;
    unsigned FileDate(unsigned i) const override;
    bool FileAccess(unsigned i, unsigned mode) const override;
    bool IsFileHidden(unsigned i) const override;
    bool IsFile(unsigned i) const override;
    bool IsFileLink(unsigned i) const override;
    bool IsFileDir(unsigned i) const override;
    int CompareFunc(const ZOKSortableItem* a, const ZOKSortableItem* b) const override;
    ZOKSortableItem* GetItem(unsigned i) const override;

    // Archive operations.
    /** Fixed description of the format. */
    virtual const char* FormatInfo() const = 0;
    /** Makes a new empty archive at path (never over an existing file) and opens it. */
    virtual bool Create(const char* path) = 0;
    /** Forgets the open archive: no name, empty directory. */
    virtual void Close();
    /** A new read window on member i (caller deletes), or null. */
    virtual ZOKResFile* OpenResFile(unsigned i) const = 0;
    /**
     * Appends the disk file source as a member named by the last path part of name (of source when null).
     * \returns the new member's index, or -1 with the archive file and directory unchanged.
     */
    virtual int AddFile(const char* source, const char* name) = 0;
    /** Index of the first member (in directory order) whose name is exactly name, or -1. */
    virtual int FindFile(const char* name) const;
    /** Rebuilds the archive without member i; false leaves file and directory unchanged. */
    virtual bool RemoveFile(unsigned i) = 0;
    /** Renames member i to the last path part of name. */
    virtual bool RenameFile(unsigned i, const char* name) = 0;
    /** Replaces member i's bytes by the disk file source, keeping its name and place. */
    virtual bool UpdateFile(unsigned i, const char* source) = 0;
    /** Writes member i to the disk file dest (created or emptied); refuses the archive itself. */
    virtual bool ExtractFile(unsigned i, const char* dest) const = 0;
    /** Extracts every member below the existing directory dir, skipping names that would leave it. */
    virtual bool ExtractAll(const char* dir) const;
    /** Sum of the member sizes (wraps at 32 bits). */
    virtual unsigned TotalSize() const;

    /** Keeps path as the archive's name, made absolute against the working directory. */
    void SetName(const char* path);
    /** Logs the content table. */
    void PrintContent() const;
    /** The format code given at construction. */
    int Format() const { return format; }

    /** Format code of the file at path from its first bytes (ARCH_UNKNOWN when unreadable). */
    static int FindArchiveFormat(const char* path);
    /** A new open archive of the detected format (caller deletes), or null. */
    static ZOKArchive* OpenArchive(const char* path);

  protected:
    /** Writes a new archive holding only the header of an empty directory; never replaces a file. */
    bool CreateEmpty(const char* path, DirWriter writer);
    /** Swaps in a freshly read directory (the archive takes the entries) and names the archive path. */
    void Replace(std::vector<ArchiveEntry*>& fresh, const char* path);
    /** The directory as records, for the serialisers. */
    std::vector<Record> Records() const;
    /** Appends source as a member and rewrites the directory; updates dirpos on success. */
    int AppendMember(const char* source, const char* name, unsigned nameMax, bool keepDate, unsigned& dirpos,
                     DirWriter writer);
    /** Renames member i in place. */
    bool RenameMember(unsigned i, const char* name, unsigned nameMax, unsigned dirpos, DirWriter writer);
    /** Rebuilds without member i (source null) or with member i replaced by source. */
    bool RebuildMember(unsigned i, const char* source, bool keepDate, unsigned& dirpos, DirWriter writer);
    /** Copies member i to dest. */
    bool ExtractMember(unsigned i, const char* dest, bool noFollow) const;
    /** A read window on member i. */
    ZOKResFile* OpenMember(unsigned i) const;
    /** Writes the serialised directory at dirpos and the header at 0 of file. */
    bool WriteDirectoryTo(ZOKResFile& file, unsigned dirpos, DirWriter writer) const;
    /** The member name for a path: its last part after '/' or '\\', cut to maxLen bytes; null when empty. */
    static const char* MemberName(const char* path, unsigned maxLen, unsigned& len);
    void InvalidateIndex() { indexValid = false; }
    /** Lets go of the descriptor the member windows share: the file was rewritten or is no longer this archive. */
    void DropShared() const;

    char* archName;
    std::vector<ArchiveEntry*> directory;
    int format;

  private:
    void BuildIndex() const;
    bool ExtractAllEntry(unsigned i, const char* prefix) const;

    // Open-addressing table of entry indices (UINT32 max = empty slot), first match kept.
    mutable std::vector<unsigned> indexSlots;
    mutable bool indexValid;
    // Opened with the first member window and shared by all of them, so that a member costs no open of its own;
    // each window holds a reference, so one outliving the archive keeps reading the file it was opened on.
    mutable ZOKSharedFile* shared;
};

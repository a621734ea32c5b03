// A disk directory as a file provider.
#pragma once

#include "ZOKFileProvider.h"
#include "ZOKString.h"

/** One entry of a listed directory. */
struct ZOKDirEntry : public ZOKSortableItem {
    /** Extra attribute bits beside the POSIX mode word. */
    static const unsigned ATTR_HIDDEN = 0x10000;
    static const unsigned ATTR_LINK = 0x20000;

    char* name;
    /** POSIX mode (of a link's target), plus ATTR_HIDDEN and ATTR_LINK. */
    unsigned attributes;
    unsigned size;
    unsigned date;

    ZOKDirEntry() : name(nullptr), attributes(0), size(0), date(0) {}
    ~ZOKDirEntry() { delete[] name; }
    ZOKDirEntry(const ZOKDirEntry&) = delete;
    ZOKDirEntry& operator=(const ZOKDirEntry&) = delete;
};

/**
 * A disk directory: its entries (with "." and ".."), listed in the system's order, opened as ZOKFile streams.
 * No call changes the process's working directory.
 */
class ZOKDir : public ZOKFileProvider {
  public:
    /** Opens path when given and possible, else the working directory. */
    explicit ZOKDir(const char* path = nullptr);
    ~ZOKDir() override;

    /**
     * Lists path; a relative path is taken from this directory's own path. "." re-reads.
     * \returns false with the previous contents kept when path is no readable directory.
     */
    bool Open(const char* path) override;
    /** The absolute path, null before the first successful open. */
    const char* Name() const override;
    unsigned NbFiles() const override { return count; }
    /** Re-reads the listing. */
    void Update() override;
    /** A new ZOKFile opened for reading (caller deletes), or null; a relative name is taken from the path. */
    ZOKResFile* OpenFile(const char* name) const override;
    ZOKResFile* OpenFile(const iterator& it) const override;
    /** Copies from to to (both relative to the path unless absolute); refuses a file onto itself. */
    bool CopyFile(const char* from, const char* to) const override;
    void PrintInfo() const override;
    const char* FileName(unsigned i) const override;
    unsigned FileSize(unsigned i) const override;
    unsigned FileDate(unsigned i) const override;
    bool FileAccess(unsigned i, unsigned mask) const override;
    bool IsFileHidden(unsigned i) const override;
    bool IsFile(unsigned i) const override;
    bool IsFileLink(unsigned i) const override;
    bool IsFileDir(unsigned i) const override;
    int CompareFunc(const ZOKSortableItem* a, const ZOKSortableItem* b) const override;
    ZOKSortableItem* GetItem(unsigned i) const override;

    /** Lists the process's working directory. */
    bool GoCWD();
    /** Open("/"). */
    bool GoRoot();
    /** Opens the parent directory; nothing at the root or without a path. */
    void GoUp();
    /** Only "." and "..". */
    bool IsEmpty() const;
    /** Frees every entry. */
    void Clear();
    /** Sort mode applied after every re-read (0: none). */
    void SetSortMode(int mode) { sortMode = mode; }
    int GetSortMode() const { return sortMode; }
    /** Number of entries that are directories. */
    unsigned NbSubdirs() const { return subdirs; }
    /** The entry's attribute word. */
    unsigned FileAttributes(unsigned i) const;

  private:
    bool ReadDir(const char* absPath);
    bool FullPath(const char* name, ZOKString& out) const;

    ZOKDirEntry* entries;
    unsigned count;
    unsigned subdirs;
    ZOKString path;
    int sortMode;
};

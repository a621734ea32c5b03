// Listing and opening of named files, shared by directories and archives.
#pragma once

class ZOKResFile;

/** Base record of every provider entry: the sort permutation slot. */
struct ZOKSortableItem {
    /** After Sort, entry k's index is the entry index of the k-th entry in sorted order. */
    unsigned index;

    ZOKSortableItem() : index(0) {}
};

/**
 * Anything holding a list of named files that can be opened as streams (a directory or an archive).
 * Per-entry operations take an entry index, never a sorted position; Sort only rewrites the index permutation.
 */
class ZOKFileProvider {
  public:
    /** Sort modes, combined with OR: one key (low three bits) plus the flags. */
    enum {
        SORT_NONE = 0,
        SORT_NAME = 1,
        SORT_SIZE = 2,
        SORT_DATE = 3,
        SORT_EXT = 4,
        SORT_REVERSE = 16,
        SORT_CASE = 32,
        SORT_DIRSFIRST = 64
    };

    /** Small polymorphic cursor designating one entry of a provider. */
    class iterator {
      public:
        explicit iterator(unsigned i = 0) : idx(i) {}
        virtual ~iterator() {}
        /** The entry index the cursor designates. */
        virtual unsigned Index() const { return idx; }

      protected:
        unsigned idx;
    };

    ZOKFileProvider() : key(0), dirsFirst(0), reverse(0), caseSens(0) {}
    ZOKFileProvider(const ZOKFileProvider&) = delete;
    ZOKFileProvider& operator=(const ZOKFileProvider&) = delete;

    /** Opens (lists) the provider at name. */
    virtual bool Open(const char* name) = 0;
    /** The provider's path or file name, null when none. */
    virtual const char* Name() const = 0;
    virtual unsigned NbFiles() const = 0;
    /** Re-reads the list; does nothing here. */
    virtual void Update() {}
    /** A new stream on the named file (caller deletes), or null. */
    virtual ZOKResFile* OpenFile(const char* name) const = 0;
    /** A new stream on the entry it designates (caller deletes), or null. */
    virtual ZOKResFile* OpenFile(const iterator& it) const = 0;
    /**
     * Rewrites the index permutation so that GetItem(k)->index is the k-th entry in sorted order; entries never
     * move. A mode whose key is SORT_NONE restores the entry order and keeps the other settings.
     */
    virtual void Sort(int mode);
    /** Copies the named file to the disk file to. */
    virtual bool CopyFile(const char* from, const char* to) const = 0;
    virtual void PrintInfo() const = 0;
    virtual ~ZOKFileProvider() {}
    virtual const char* FileName(unsigned i) const = 0;
    virtual unsigned FileSize(unsigned i) const = 0;
    /** Modification time in seconds since 1970. */
    virtual unsigned FileDate(unsigned i) const = 0;
    /** True when every bit of mask is set in the entry's attributes. */
    virtual bool FileAccess(unsigned i, unsigned mask) const = 0;
    virtual bool IsFileHidden(unsigned i) const = 0;
    virtual bool IsFile(unsigned i) const = 0;
    virtual bool IsFileLink(unsigned i) const = 0;
    virtual bool IsFileDir(unsigned i) const = 0;
    /** Negative, zero or positive as a sorts before, with or after b under the current settings. */
    virtual int CompareFunc(const ZOKSortableItem* a, const ZOKSortableItem* b) const = 0;
    /** Entry i, no bounds check. */
    virtual ZOKSortableItem* GetItem(unsigned i) const = 0;

    /** Current sort settings. */
    int SortKey() const { return key; }
    bool SortDirsFirst() const { return dirsFirst != 0; }
    bool SortReversed() const { return reverse != 0; }
    bool SortCaseSensitive() const { return caseSens != 0; }

  protected:
    /**
     * Orders two entries by the sort key (size, date or extension; then the name) and the direction; the
     * directories-first rule is the caller's.
     */
    int CompareByKey(const char* nameA, unsigned sizeA, unsigned dateA, const char* nameB, unsigned sizeB,
                     unsigned dateB) const;

  private:
    void QuickSort(unsigned lo, unsigned hi);
    int ComparePos(unsigned p, const ZOKSortableItem* pivot) const;

    unsigned char key;
    unsigned char dirsFirst;
    unsigned char reverse;
    unsigned char caseSens;
};

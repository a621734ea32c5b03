// String tables: an indexed array of strings, loaded from text or binary files.
#pragma once

#include "ZOKResource.h"

/**
 * Indexed array of owned strings; any entry may be null and the table always has at least one entry.
 * Files: plain text (one entry per line) or binary (magic "ZOKT", a count, then length-prefixed records).
 */
class ZOKText : public ZOKResource {
  public:
    /** The binary magic "ZOKT" read as a little-endian 32-bit value. */
    static const unsigned MAGIC = 0x544B4F5Au;

    /** size null entries (at least 1). */
    explicit ZOKText(unsigned size = 1);
    /** Loads the file at path; on failure one null entry. */
    ZOKText(const char* path, int format);
    /** Loads from an open stream; on failure one null entry. */
    ZOKText(ZOKResFile& file, int format);
    ~ZOKText() override;
    ZOKText(const ZOKText&) = delete;
    ZOKText& operator=(const ZOKText&) = delete;

    /** Number of non-null entries. */
    unsigned Length() const;
    /** Number of entries. */
    unsigned Size() const { return size; }
    /** Entry index, null when empty or out of range. */
    const char* GetString(unsigned index) const { return index < size ? strings[index] : nullptr; }
    const char* operator[](unsigned index) const { return GetString(index); }

    /** Resizes to size entries (0 counts as 1); new entries are null. */
    void ChangeSize(unsigned size);
    /**
     * Sets entry index to at most length bytes of text + start (0xFFFFFFFF: the rest), null for null text or
     * length 0; the table grows to hold index. The index 0xFFFFFFFF is refused.
     */
    void SetString(unsigned index, const char* text, unsigned start = 0, unsigned length = 0xFFFFFFFFu);
    /** Stores into the first null entry (growing by one when none). \returns its index, -1 for null text or length 0.
     */
    int Append(const char* text, unsigned start = 0, unsigned length = 0xFFFFFFFFu);
    /** Frees every string; the size stays. */
    void Clear();

    unsigned MemoryUsed() const override;
    /** format 0 detects, 1 text, 2 binary. */
    bool Load(ZOKResFile& file, int format) override;
    /** format 0 or 1 binary, 2 text; other codes write nothing and succeed. Fails when every entry is null. */
    bool Save(ZOKResFile& file, int format) override;
    void PrintInfo() const;

  private:
    bool LoadText(ZOKResFile& file);
    bool LoadBinary(ZOKResFile& file);
    void Reset();

    char** strings;
    unsigned size;
};

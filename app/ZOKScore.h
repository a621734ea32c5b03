// High-score tables and their small binary file.
#pragma once

class ZOKResFile;

/** One row of a score table. */
struct ZOKScoreEntry {
    char name[20];  ///< at most 19 characters and a zero byte; empty marks an unused row
    int score;      ///< what the table is sorted by
    int level;      ///< carried along, never compared
};

/**
 * A fixed number of rows (at least 3 when there are any) kept sorted so that the best score is row 0. A new result
 * enters only when it beats the last row. Score files may store the names bit-inverted.
 */
class ZOKScore {
  public:
    /** Stored as an unsigned 32-bit value; every non-zero value ranks lower scores first. */
    enum SortOrder : unsigned { SCORE_HIGH_FIRST = 0, SCORE_LOW_FIRST = 1 };

    /** The file's first four bytes, which also mark the byte order. */
    static const unsigned MAGIC = 0x01020304u;

    /** size 0 gives a table without rows; otherwise max(size, 3) rows reset to score. */
    ZOKScore(unsigned size, SortOrder order = SCORE_HIGH_FIRST, int score = 0);
    ~ZOKScore();
    ZOKScore(const ZOKScore&) = delete;
    ZOKScore& operator=(const ZOKScore&) = delete;

    /** Used rows, counted from row 0 up to the first empty name. */
    unsigned Length() const;
    /** Number of rows. */
    unsigned Size() const { return size; }
    SortOrder GetSortOrder() const { return order; }
    /** Row i (not range-tested). */
    const ZOKScoreEntry& operator[](unsigned i) const { return rows[i]; }
    /** A new order reverses the rows, unused ones included. */
    void SetSortOrder(SortOrder order);
    /** Keeps the first min(old, new) rows of max(size, 3); added rows are zero. */
    void Resize(unsigned size);
    /**
     * Inserts a copy of entry (its name cut to 19 bytes) below the rows at least as good.
     * \returns its rank, or -1 when it does not beat the last row.
     */
    int Add(const ZOKScoreEntry* entry);
    /** Every row gets an empty name, score and level 0. */
    void Reset(int score);
    /**
     * Reads a score file; size and order become the file's. A file that is not a score file, that states more
     * rows than it holds or that cannot be read leaves the table as it was. \returns true when every row was read.
     */
    bool Load(const char* path);
    /** Load from an open stream, at its position. */
    bool Load(ZOKResFile& file);
    /**
     * Writes the table (names bit-inverted with obfuscate), replacing path safely.
     * \returns false for a table without rows or when the file could not be written completely.
     */
    bool Save(const char* path, bool obfuscate) const;
    /** The file Save writes, into an open stream. \returns false when the stream is not OK afterwards. */
    bool Save(ZOKResFile& file, bool obfuscate) const;
    /** Logs every row with its rank, name, level and score. */
    void PrintInfo() const;

  private:
    bool HighFirst() const { return order == SCORE_HIGH_FIRST; }

    ZOKScoreEntry* rows;
    unsigned size;
    SortOrder order;
};

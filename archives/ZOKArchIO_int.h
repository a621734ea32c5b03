// What the archive formats share: their little-endian fields and fixed-size
// directory records, and checked file operations (reading ranges, in-place
// edits that are rolled back on failure, and rebuilds through an exclusive
// temporary file that replaces the archive only when complete).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZOKArchive.h"

namespace ZOKArchIO {

typedef ZOKArchive::Record Rec;
typedef ZOKArchive::DirWriter DirWriter;

/** The little-endian 32-bit value at p. */
inline unsigned Get32(const unsigned char* p) {
    return (unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24);
}

/** Stores v at p, little-endian. */
inline void Put32(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/** A 12-byte header: the signature, then two values. */
inline void PutHeader(unsigned char hdr[12], const unsigned char signature[4], unsigned first, unsigned second) {
    for (int i = 0; i < 4; ++i)
        hdr[i] = signature[i];
    Put32(hdr + 4, first);
    Put32(hdr + 8, second);
}

/** Where a format keeps the fields of its fixed-size directory records; the name field is at offset 0. */
struct RecordLayout {
    unsigned length;   ///< bytes per record
    unsigned nameMax;  ///< longest name kept: the field is cut at its first zero byte and after nameMax bytes
    unsigned sizeAt;
    unsigned startAt;
    int dateAt;  ///< -1 when the format keeps no dates (every date is 0)
};

/** Opens a file for reading (close-on-exec); -1 on failure. */
int OpenRead(const char* path);
/** Closes a descriptor; false when the system reports an error. */
bool Close(int fd);
/** Size of an open file, or -1. */
int64_t FileSize(int fd);
/** Reads up to n bytes at off; returns the bytes delivered (short at end of file or on error). */
size_t ReadAt(int fd, uint64_t off, void* buf, size_t n);
/** True when path names the same file (device and inode) as the open descriptor. */
bool SameFile(int fd, const char* path);

/**
 * Opens an archive and reads its 12-byte header: the signature, then two values, each 0 where the file is too
 * short to hold it. \returns the open descriptor and the file's size, or -1 (nothing left open) for a missing or
 * different signature.
 */
int OpenHeader(const char* path, const unsigned char signature[4], unsigned& first, unsigned& second, uint64_t& size);

/**
 * Reads count records at off of fd and makes one entry of each, its sort index its position.
 * \returns false, with out empty, on a short read or when memory runs out.
 */
bool ReadEntries(int fd, uint64_t off, unsigned count, const RecordLayout& layout, std::vector<ArchiveEntry*>& out);

/** The records in layout's form, names zero-padded; false when a directory at dirpos would pass 4 GiB. */
bool PackRecords(const std::vector<Rec>& recs, unsigned dirpos, const RecordLayout& layout,
                 std::vector<unsigned char>& dir);

/** Creates path exclusively (never over an existing file or link) holding data; removed again on failure. */
bool CreateNew(const char* path, const void* data, size_t n);

/** True when the records lie back to back in directory order from offset 12 up to dirpos. */
bool Tiled(const std::vector<Rec>& recs, unsigned dirpos);

/**
 * Appends the disk file source as a new member at dirpos and rewrites the directory behind it.
 * added.name must be set; size, start and date are filled in (date 0 unless keepDate).
 * On any failure the archive file is restored to its former bytes and length.
 */
bool Append(const char* archive, const std::vector<Rec>& recs, unsigned dirpos, const char* source, bool keepDate,
            Rec& added, DirWriter writer);

/** Rewrites the directory and header in place; on failure the former bytes and length are restored. */
bool RewriteDirectory(const char* archive, const std::vector<Rec>& recs, unsigned dirpos, DirWriter writer);

/**
 * Rebuilds the archive without member i (source null) or with member i's bytes replaced by the
 * disk file source, through a temporary in the archive's directory renamed over it at the end.
 * newRecs and newDirpos receive the resulting directory (entry i removed, or resized and, with
 * keepDate, dated). On failure the archive is untouched and the temporary removed.
 */
bool Rebuild(const char* archive, const std::vector<Rec>& recs, unsigned dirpos, unsigned i, const char* source,
             bool keepDate, std::vector<Rec>& newRecs, unsigned& newDirpos, DirWriter writer);

/**
 * Copies member bytes [start, start + size) of the archive to dest (created or emptied).
 * Refuses a dest that is the archive itself; with noFollow a dest that is a symbolic link is refused.
 */
bool Extract(const char* archive, unsigned start, unsigned size, const char* dest, bool noFollow);

}  // namespace ZOKArchIO

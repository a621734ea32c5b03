// The base of everything the library loads from and saves to a stream.
#pragma once

class ZOKResFile;

/**
 * Loadable resource. Load and Save read or write at the stream's current position, leave the stream open,
 * and return false unless the stream is in state 1 (OK) and the whole operation succeeded.
 */
class ZOKResource {
  public:
    ZOKResource() {}
    virtual ~ZOKResource();

    /** Bytes of memory the resource allocated for its data. */
    virtual unsigned MemoryUsed() const = 0;
    /** Reads the resource from file; format is class-specific, 0 means detected from the data. */
    virtual bool Load(ZOKResFile& file, int format) = 0;
    /** Writes the resource to file in the given class-specific format. */
    virtual bool Save(ZOKResFile& file, int format) = 0;
    /** Opens name for reading and calls Load. \returns what Load returned. */
    virtual bool LoadName(const char* name, int format = 0);
    /**
     * Saves into a temporary file beside name and renames it over name only when Save succeeded;
     * on failure name is left untouched. A symbolic link is followed, and the target's permissions are kept.
     * A file that may not be written is refused; a file with several hard links, or in a directory that takes no
     * new files, is overwritten in place once Save has succeeded.
     */
    virtual bool SaveName(const char* name, int format = 0);
};

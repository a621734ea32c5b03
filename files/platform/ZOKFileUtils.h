// Operating-system file services: tests, copies, listings, well-known directories and path dissection.
#pragma once

class ZOKResFile;
class ZOKText;

/** The library's operating-system dependent file functions (Linux). Returned char* copies are freed with delete[]. */
namespace ZOKFileUtils {

/** GetFileList flags, any combination. */
enum {
    FL_NODIRS = 2,     ///< leave out directories
    FL_NOFILES = 4,    ///< leave out everything that is not a directory
    FL_NOCASE = 8,     ///< match the pattern without regard to case
    FL_NODOTS = 16,    ///< leave out "." and ".."
    FL_NOHIDDEN = 32,  ///< leave out names starting with '.'
    FL_NOLINKS = 64    ///< leave out symbolic links
};

/** Whether stat succeeds (false for null or empty). */
bool FileExist(const char* name);
/** Whether name is a directory, links followed. */
bool IsDir(const char* name);
/** Whether the name starts with '.'. */
bool IsHidden(const char* name);
/** Size from stat, 0xFFFFFFFF when it fails. */
unsigned FileSize(const char* name);
bool FileRemove(const char* name);
/** False when to exists and overwrite is false; else whether rename succeeded. */
bool FileRename(const char* from, const char* to, bool overwrite);
/** Copies the disk file from to to; refuses an existing to without overwrite and a file onto itself. */
bool FileCopy(const char* from, const char* to, bool overwrite);
/** Copies up to size bytes from from's position to to. \returns the bytes written. */
unsigned CopyData(ZOKResFile* from, ZOKResFile* to, unsigned size);
/**
 * Names in dir matching the fnmatch pattern, filtered by flags, in the system's order.
 * list receives a new array (null when nothing matched); release it with FreeFileList.
 * The working directory is never changed. \returns the number of names.
 */
unsigned GetFileList(char**& list, const char* dir, const char* pattern, unsigned flags);
/** Frees count names and the array; list becomes null. */
void FreeFileList(char**& list, unsigned count);
/** Whether path is exactly "/". */
bool IsRoot(const char* path);
bool IsAbsolute(const char* path);
bool IsRelative(const char* path);
/** getcwd into the caller's buffer. */
bool GetCWD(char* buf, unsigned size);
/** A new copy of the working directory (empty text when it cannot be read). */
char* GetCWD();
bool SetCWD(const char* path);
/** A new copy of the running executable's directory, or null. */
char* GetExeDir();
/** The user's home directory from HOME (empty when unset or too long), read once. */
const char* GetUserDocDir();
const char* GetUserAppDir();
/** A new list of mounted CD-ROM directories (caller deletes), or null. */
ZOKText* GetCDROMDirs();
/** mkdir with permissions 0700. */
bool DirCreate(const char* path);
/** Pointer into path after its last '/'. */
const char* FileName(const char* path);
/** Pointer into name after its last '.' (not the first character), or null. */
const char* FileExtension(const char* name);
/** Drive letters do not exist here: null. */
ZOKText* DrivesList();
/** 0 here. */
int DriveType(const char* path);

}  // namespace ZOKFileUtils

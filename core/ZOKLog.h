// The library's version and its single process-wide log.
#pragma once

#include <cstdio>

namespace ZOK {

/** Verbosity threshold 0..255: ERR prints from 1, WARN from 10, LOG from 100, DBG from 200. */
extern unsigned log_level;
/** Where messages go: 0 standard output, 1 standard error, 2 a file. */
extern unsigned log_target;
/** The stream every message is written to. */
extern FILE* log_file;

/** Version record: major, minor, patch and a fourth byte, one unsigned byte each. */
const unsigned char* Versionv();
/** Version as major * 10000 + minor * 100 + patch. */
unsigned Versioni();
/** Version text "0.20.0". */
const char* Versiont();

/** Stores the verbosity threshold; values above 255 become 255. */
void SetLogLevel(unsigned level);
unsigned GetLogLevel();
/**
 * Chooses where messages go: 1 standard error, 2 the file at path (created or emptied),
 * anything else standard output.
 * \returns false when target 2 has no path or the file cannot be opened (the log then goes to standard output).
 */
bool SetLogTarget(unsigned target, const char* path);
unsigned GetLogTarget();
/** Closes a log file and returns to standard output. */
void CloseLog();

/** printf-style message printed when level is not 0 and at most the current log level. Adds nothing to the text. */
void LOGL(unsigned level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ERR(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void WARN(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LOG(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void DBG(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ZOK

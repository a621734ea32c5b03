/*
 * Writes printf-style messages to one process-wide stream, filtered by a verbosity threshold. LOGL
 * and the functions made by ZOK_LOG_AT all end in Print, which tests the level against log_level
 * and writes to log_file. SetLogTarget switches that stream and CloseLog returns it to stdout. The
 * globals have no lock, so switch targets while no other thread logs.
 */
#include "ZOKLog.h"

#include <cstdarg>

namespace ZOK {
unsigned log_level = 100;
unsigned log_target = 0;
FILE* log_file = stdout;
}  // namespace ZOK

using ZOK::log_file;
using ZOK::log_level;

namespace {

const unsigned char VERSION[4] = {0, 20, 0, 0};

// Level 0 is rejected first, so a threshold of 0 silences everything.
void Print(unsigned level, const char* fmt, va_list args) {
    if (level == 0 || level > log_level || !fmt) return;
    FILE* out = log_file ? log_file : stdout;
    vfprintf(out, fmt, args);
    // Flushing per message keeps the text already logged if the process aborts later.
    fflush(out);
}

}  // namespace

namespace ZOK {

const unsigned char* Versionv() { return VERSION; }
// {0, 20, 0} gives 0 + 2000 + 0 = 2000.
unsigned Versioni() { return VERSION[0] * 10000u + VERSION[1] * 100u + VERSION[2]; }
const char* Versiont() { return "0.20.0"; }

void SetLogLevel(unsigned level) { log_level = level > 255 ? 255 : level; }
unsigned GetLogLevel() { return log_level; }
unsigned GetLogTarget() { return log_target; }

bool SetLogTarget(unsigned target, const char* path) {
    // Closing first means the previous file is gone even if the new one fails to open.
    if (log_file) CloseLog();
    if (target == 1) {
        log_target = 1;
        log_file = stderr;
        return true;
    }
    if (target == 2) {
        // "wa" reads as write mode: the file is created or emptied.
        FILE* f = path ? fopen(path, "wa") : nullptr;
        if (f) {
            log_target = 2;
            log_file = f;
            return true;
        }
        log_target = 0;
        log_file = stdout;
        return false;
    }
    log_target = 0;
    log_file = stdout;
    return true;
}

void CloseLog() {
    // Only a stream opened by SetLogTarget is owned here; stdout and stderr stay open.
    if (log_target != 2) return;
    if (log_file == stdout || log_file == stderr)
        LOG("LOGClose: file was stdout/err and target was file !\n");
    else if (log_file)
        fclose(log_file);
    log_file = stdout;
    log_target = 0;
}

void LOGL(unsigned level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Print(level, fmt, args);
    va_end(args);
}

#define ZOK_LOG_AT(name, level)        \
    void name(const char* fmt, ...) {  \
        va_list args;                  \
        va_start(args, fmt);           \
        Print(level, fmt, args);       \
        va_end(args);                  \
    }
ZOK_LOG_AT(ERR, 1)
ZOK_LOG_AT(WARN, 10)
ZOK_LOG_AT(LOG, 100)
ZOK_LOG_AT(DBG, 200)
#undef ZOK_LOG_AT

}  // namespace ZOK

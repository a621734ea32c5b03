// zokarc: lists, creates, edits and extracts ZOKA and PAK archives.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ZOKArchOpen.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"

namespace {

// Runs one command on a ZOKA or PAK archive. main sorts the command line into options and plain
// arguments and hands the arguments to one Cmd function, whose return value becomes the exit
// status: 0 for success, 1 from Fail, 2 from Usage. Commands on an existing archive open it
// through OpenOrFail, and those on a single member turn its name into an index with FindOrFail
// before acting on it. create and add share AddFiles, which checks all sources before it changes
// the archive. Errors and progress go to standard error, which leaves standard output to the
// requested data.
const char* const USAGE =
    "usage: zokarc [-q] COMMAND ARCHIVE [ARGUMENTS]\n"
    "\n"
    "  list ARCHIVE                     print the content table\n"
    "  create [--pak] ARCHIVE [FILE...] make a new archive holding the files\n"
    "                                   (PAK with --pak or a name ending in .pak)\n"
    "  add ARCHIVE FILE... [--as NAME]  append files (one file may be stored as NAME)\n"
    "  extract ARCHIVE [DIR]            write every member below DIR (default .)\n"
    "  cat ARCHIVE MEMBER               write a member's bytes to standard output\n"
    "  remove ARCHIVE MEMBER            delete a member\n"
    "  rename ARCHIVE MEMBER NEWNAME    rename a member\n"
    "  update ARCHIVE MEMBER FILE       replace a member's bytes by FILE\n"
    "  --help                           show this text\n"
    "\n"
    "  -q, --quiet                      no progress lines on standard error\n";

// Set by main before a command runs. It silences Progress only: errors and the warning about a cut
// member name still appear.
bool g_quiet = false;

// Returns the exit status so that a caller can report and leave in one statement. CmdExtract
// stores the value instead and goes on with the next member.
int Fail(const std::string& msg) {
    fprintf(stderr, "zokarc: %s\n", msg.c_str());
    return 1;
}

// One line, like every other error; the full text is behind --help.
int Usage(const std::string& msg) {
    // Status 2 tells a malformed command line apart from an operation that failed, which gives 1.
    fprintf(stderr, "zokarc: %s (see zokarc --help)\n", msg.c_str());
    return 2;
}

// A member name from an archive as it may appear in a message: control bytes escaped, so that
// a hostile name can neither break the one-line error nor drive the terminal.
std::string Shown(const std::string& name) {
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would compare below 0x20
    // and be escaped, which would garble UTF-8 names. A line feed in "a\nb" comes out as the four
    // characters \x0A.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// fmt goes to fprintf as the format, so it must hold one %s followed by one %llu, in that order.
// The line feed is added here.
void Progress(const char* fmt, const std::string& a, unsigned long long n) {
    if (!g_quiet) {
        fprintf(stderr, fmt, a.c_str(), n);
        fputc('\n', stderr);
    }
}

// Both separators count, so "dir\a.txt" gives "a.txt". A path that ends in a separator gives an
// empty string, which CheckSource and CmdRename refuse.
std::string BaseName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool EndsWithPak(const std::string& path) {
    // A shorter path would make the subtraction below wrap around, and substr would throw on the
    // huge position.
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = (char)tolower((unsigned char)c);
    return ext == ".pak";
}

// The limit in bytes depends on the archive's format, so names can only be checked once the
// archive object exists.
unsigned NameLimit(const ZOKArchive& a) {
    return a.Format() == ZOKArchive::ARCH_PAK ? ZOKArchPAK::NAME_MAX_LEN : ZOKArchZOK::NAME_MAX_LEN;
}

// On failure the message is already printed, status is 1 and the result is null. On success status
// is left alone, so callers look at it only after a null result.
std::unique_ptr<ZOKArchive> OpenOrFail(const std::string& path, int& status) {
    struct stat st;
    // Asking the system first gives its own reason for a missing or unreachable file, apart from
    // the message for a file that is no archive.
    if (stat(path.c_str(), &st) != 0) {
        status = Fail(path + ": " + strerror(errno));
        return nullptr;
    }
    std::unique_ptr<ZOKArchive> a(ZOKArchive::OpenArchive(path.c_str()));
    if (!a) status = Fail(path + ": not a readable ZOKA or PAK archive");
    return a;
}

// Returns the member's index, or a negative value once the error is printed; callers then just
// return 1.
int FindOrFail(const ZOKArchive& a, const std::string& member, const std::string& path) {
    int i = a.FindFile(member.c_str());
    if (i < 0) Fail(path + ": no member named '" + member + "'");
    return i;
}

// Checks a source and the member name it will get; returns an error text or "".
// taken holds the names that files earlier on the same command line will get.
std::string CheckSource(const ZOKArchive& a, const std::string& file, const std::string& name,
                        std::vector<std::string>& taken) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted as a source.
    if (stat(file.c_str(), &st) != 0) return file + ": " + strerror(errno);
    if (!S_ISREG(st.st_mode)) return file + ": not a regular file";
    // The largest size accepted is 4294967295 bytes, the most that 32 bits can hold; one byte more
    // is refused.
    if ((unsigned long long)st.st_size > 0xFFFFFFFFull) return file + ": too large (4 GiB or more)";
    if (access(file.c_str(), R_OK) != 0) return file + ": " + strerror(errno);
    std::string base = BaseName(name);
    if (base.empty()) return "'" + name + "': no member name";
    // The name is cut before the lookups, so two long names that differ only beyond the limit are
    // found to clash here, before anything is added.
    if (base.size() > NameLimit(a)) base.resize(NameLimit(a));
    if (a.FindFile(base.c_str()) >= 0) return "member '" + Shown(base) + "' already exists (use update)";
    // Nothing has been added yet at this stage, so the archive lookup cannot see a clash within
    // the command line: a/x.txt and b/x.txt both become x.txt.
    for (const std::string& n : taken)
        if (n == base) return file + ": member '" + Shown(base) + "' is given twice";
    taken.push_back(base);
    return "";
}

// Every file is checked before the first is added, so that a missing file or a taken name changes nothing.
// creating: the caller removes the new archive again on failure.
int AddFiles(ZOKArchive& a, const std::string& path, const std::vector<std::string>& files, const char* as,
             bool creating) {
    std::vector<std::string> taken;
    for (const std::string& f : files) {
        // as is either null or the name for a single file; CmdAdd refuses it with more than one.
        std::string err = CheckSource(a, f, as ? std::string(as) : f, taken);
        if (!err.empty()) return Fail(err);
    }
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string& f = files[k];
        std::string name = as ? std::string(as) : f;
        if (BaseName(name).size() > NameLimit(a))
            fprintf(stderr, "zokarc: warning: member name of %s cut to %u bytes\n", f.c_str(), NameLimit(a));
        int i = a.AddFile(f.c_str(), name.c_str());
        if (i < 0) {
            // Files added before the failure are not taken out again, so the message states what
            // is left. If the second of three files fails, k is 1 and one file stays added; when
            // creating, the caller deletes the whole archive instead.
            std::string kept = creating ? std::string("archive not created")
                               : k == 0 ? std::string("archive left unchanged")
                                        : "the " + std::to_string(k) + " file(s) before it were added";
            return Fail("cannot add " + f + " to " + path + " (" + kept + ")");
        }
        // The name is read back from the archive, so the line shows what the member is called
        // there and not the path that was given.
        Progress("added %s (%llu bytes)", a.FileName((unsigned)i), a.FileSize((unsigned)i));
    }
    return 0;
}

// The library's content table, with names shown escaped and, for PAK archives (which keep no dates), an empty
// date column rather than the start of 1970.
void PrintTable(const ZOKArchive& a) {
    if (a.NbFiles() == 0) {
        printf("No files in archive.\n");
        return;
    }
    const char* sep = "+------------------------------------------+------------+------------+------------------+";
    printf("%s\n|                  Files                   |     Size   |    Start   |       Date       |\n%s\n", sep,
           sep);
    const bool dated = a.Format() != ZOKArchive::ARCH_PAK;
    for (unsigned i = 0; i < a.NbFiles(); ++i) {
        const ArchiveEntry* e = static_cast<const ArchiveEntry*>(a.GetItem(i));
        char date[64] = "";
        time_t t = (time_t)e->date;
        struct tm tmv;
        if (dated && localtime_r(&t, &tmv))
            snprintf(date, sizeof date, "%2d/%2d/%4d %2d:%02d", tmv.tm_mday, tmv.tm_mon + 1, tmv.tm_year + 1900,
                     tmv.tm_hour, tmv.tm_min);
        printf("| %-40s | %10u | %10u | %-16s |\n", Shown(e->name).c_str(), e->size, e->start, date);
    }
    printf("%s\n  Total: %u files, %u bytes.\n", sep, a.NbFiles(), a.TotalSize());
}

int CmdList(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("list takes one archive");
    int status = 0;
    std::unique_ptr<ZOKArchive> a = OpenOrFail(args[0], status);
    if (!a) return status;
    PrintTable(*a);
    return fflush(stdout) == 0 ? 0 : Fail("cannot write standard output");
}

int CmdCreate(const std::vector<std::string>& args, bool pak) {
    if (args.empty()) return Usage("create needs an archive name");
    const std::string& path = args[0];
    std::unique_ptr<ZOKArchive> a;
    if (pak || EndsWithPak(path))
        a.reset(new ZOKArchPAK());
    else
        a.reset(new ZOKArchZOK());
    struct stat st;
    // lstat also finds a symbolic link whose target is missing. The test must come before Create,
    // because the unlink below relies on the path being new.
    if (lstat(path.c_str(), &st) == 0) return Fail(path + ": already exists");
    if (!a->Create(path.c_str())) return Fail(path + ": cannot create: " + strerror(errno));
    // With no files given, AddFiles has nothing to do and returns 0, so an archive without members
    // is a valid result.
    int r = AddFiles(*a, path, std::vector<std::string>(args.begin() + 1, args.end()), nullptr, true);
    if (r != 0) unlink(path.c_str());  // it did not exist before
    return r;
}

int CmdAdd(const std::vector<std::string>& args, const char* as) {
    if (args.size() < 2) return Usage("add needs an archive and at least one file");
    // Two arguments are the archive and one file; with more, each file would get the same member
    // name.
    if (as && args.size() != 2) return Usage("--as names a single file");
    int status = 0;
    std::unique_ptr<ZOKArchive> a = OpenOrFail(args[0], status);
    if (!a) return status;
    return AddFiles(*a, args[0], std::vector<std::string>(args.begin() + 1, args.end()), as, false);
}

// A member name that stays below the extraction directory.
bool SafeName(const std::string& name) {
    // A leading slash makes the path absolute, and a trailing one leaves no file name to write to.
    if (name.empty() || name[0] == '/' || name.back() == '/') return false;
    size_t at = 0;
    for (;;) {
        size_t end = name.find('/', at);
        std::string part = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Only a whole component equal to ".." is refused: "a/../b" fails at its second part,
        // while "a..b" passes.
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

// Makes every directory of name below dir; none of them may be a symbolic link.
bool MakeParents(const std::string& dir, const std::string& name) {
    // Each slash ends one parent: for "a/b/c.txt" this makes dir/a, then dir/a/b, and leaves the
    // last part to the extraction.
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
        std::string sub = dir + "/" + name.substr(0, at);
        // An existing entry is no error, since an earlier member may have made it; the check below
        // decides whether it is a directory.
        if (mkdir(sub.c_str(), 0755) != 0 && errno != EEXIST) return false;
        struct stat st;
        // lstat looks at the entry itself, so a link to a directory fails the test. Following it
        // could put files outside dir.
        if (lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

int CmdExtract(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return Usage("extract takes an archive and an optional directory");
    int status = 0;
    std::unique_ptr<ZOKArchive> a = OpenOrFail(args[0], status);
    if (!a) return status;
    std::string dir = args.size() == 2 ? args[1] : ".";
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        std::string path;
        // Makes each missing level in turn: "x/y/z" gives x, x/y and x/y/z. Searching from at + 1
        // steps over a leading slash, so "/tmp/x" starts with /tmp.
        for (size_t at = 0; at != std::string::npos;) {
            size_t end = dir.find('/', at + 1);
            path = dir.substr(0, end);
            // The result is ignored because levels that already exist fail here as a matter of
            // course; the stat after the loop gives the verdict.
            if (!path.empty()) mkdir(path.c_str(), 0755);
            at = end;
        }
    }
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(dir + ": not a directory");
    // Becomes 1 at the first member that fails and stays so, while the remaining members are still
    // extracted.
    int result = 0;
    for (unsigned i = 0; i < a->NbFiles(); ++i) {
        std::string name = a->FileName(i);
        if (!SafeName(name)) {
            result = Fail("skipped member '" + Shown(name) + "': not a relative file name inside " + dir);
            continue;
        }
        if (a->FindFile(name.c_str()) != (int)i) continue;  // an earlier member of that name wins
        if (!MakeParents(dir, name)) {
            result = Fail("skipped member '" + Shown(name) + "': cannot make its directory below " + dir);
            continue;
        }
        std::string dest = dir + "/" + name;
        // Opening a path for writing normally follows a link, so the bytes could land outside dir.
        // MakeParents has checked only the directories above this name.
        if (lstat(dest.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            result = Fail("skipped member '" + Shown(name) + "': " + Shown(dest) + " is a symbolic link");
            continue;
        }
        if (!a->ExtractFile(i, dest.c_str())) {
            result = Fail("cannot extract '" + Shown(name) + "' to " + Shown(dest));
            continue;
        }
        unsigned date = a->FileDate(i);
        if (date != 0) {
            // Keep the member's date; PAK members have none.
            struct utimbuf when = {(time_t)date, (time_t)date};
            // This has to follow the extraction, since writing the file sets its modification time
            // to now. A failure is ignored: the contents are there, only the date differs.
            utime(dest.c_str(), &when);
        }
        Progress("extracted %s (%llu bytes)", Shown(name), a->FileSize(i));
    }
    return result;
}

int CmdCat(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("cat takes an archive and a member");
    int status = 0;
    std::unique_ptr<ZOKArchive> a = OpenOrFail(args[0], status);
    if (!a) return status;
    int i = FindOrFail(*a, args[1], args[0]);
    if (i < 0) return 1;
    unsigned size = a->FileSize((unsigned)i);
    // An empty member has no bytes to copy, so the command succeeds without opening a stream.
    if (size == 0) return 0;
    std::unique_ptr<ZOKResFile> f(a->OpenResFile((unsigned)i));
    if (!f) return Fail(args[0] + ": cannot read member '" + args[1] + "'");
    std::vector<unsigned char> buf(65536);
    unsigned long long total = 0;
    for (;;) {
        unsigned n = f->Read(buf.data(), (unsigned)buf.size());
        if (n == 0) break;
        if (fwrite(buf.data(), 1, n, stdout) != n) return Fail("cannot write standard output");
        total += n;
    }
    if (fflush(stdout) != 0) return Fail("cannot write standard output");
    // The bytes read are already written by now, so the error status is what tells the user that
    // the output is incomplete.
    if (total != size) return Fail(args[0] + ": member '" + args[1] + "' is cut short by the end of the file");
    return 0;
}

int CmdRemove(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("remove takes an archive and a member");
    int status = 0;
    std::unique_ptr<ZOKArchive> a = OpenOrFail(args[0], status);
    if (!a) return status;
    int i = FindOrFail(*a, args[1], args[0]);
    if (i < 0) return 1;
    // Worked out before the removal, while i still stands for this member: a total of 1000 bytes
    // and a member of 300 show 700 left.
    Progress("rewriting %s without one member (%llu bytes left)", args[0], a->TotalSize() - a->FileSize((unsigned)i));
    if (!a->RemoveFile((unsigned)i))
        return Fail("cannot remove '" + args[1] + "' from " + args[0] +
                    " (members not stored back to back, or the archive cannot be rewritten; it is unchanged)");
    return 0;
}

int CmdRename(const std::vector<std::string>& args) {
    if (args.size() != 3) return Usage("rename takes an archive, a member and a new name");
    int status = 0;
    std::unique_ptr<ZOKArchive> a = OpenOrFail(args[0], status);
    if (!a) return status;
    int i = FindOrFail(*a, args[1], args[0]);
    if (i < 0) return 1;
    std::string base = BaseName(args[2]);
    if (base.empty()) return Fail("'" + args[2] + "': no member name");
    const bool cut = base.size() > NameLimit(*a);
    if (cut) base.resize(NameLimit(*a));
    int other = a->FindFile(base.c_str());
    if (other >= 0 && other != i) return Fail("member '" + Shown(base) + "' already exists");
    if (!a->RenameFile((unsigned)i, args[2].c_str()))
        return Fail("cannot rename '" + args[1] + "' in " + args[0] + " (archive left unchanged)");
    if (cut) fprintf(stderr, "zokarc: warning: member name %s cut to %u bytes\n", args[2].c_str(), NameLimit(*a));
    return 0;
}

int CmdUpdate(const std::vector<std::string>& args) {
    if (args.size() != 3) return Usage("update takes an archive, a member and a file");
    int status = 0;
    std::unique_ptr<ZOKArchive> a = OpenOrFail(args[0], status);
    if (!a) return status;
    int i = FindOrFail(*a, args[1], args[0]);
    if (i < 0) return 1;
    struct stat st;
    if (stat(args[2].c_str(), &st) != 0) return Fail(args[2] + ": " + strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail(args[2] + ": not a regular file");
    // Printed before the work starts, so it announces the rewrite and does not confirm it.
    Progress("rewriting %s with %llu new bytes", args[0], (unsigned long long)st.st_size);
    if (!a->UpdateFile((unsigned)i, args[2].c_str()))
        return Fail("cannot update '" + args[1] + "' in " + args[0] +
                    " (members not stored back to back, the file is too large, or the archive cannot be rewritten;"
                    " it is unchanged)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool pak = false;
    const char* as = nullptr;
    // Options may stand before or after the command; whatever is not an option is collected in
    // order.
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--help" || s == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        if (s == "-q" || s == "--quiet") {
            g_quiet = true;
        } else if (s == "--pak") {
            pak = true;
        } else if (s == "--as") {
            // The next argument is taken as the name whatever it looks like, even if it starts
            // with a dash.
            if (++i >= argc) return Usage("--as needs a name");
            as = argv[i];
        } else if (s.size() > 1 && s[0] == '-' && s != "--") {
            return Usage("unknown option " + s);
        } else if (s == "--") {
            // Everything after "--" is taken literally, so a file named "-x" can be given. The
            // inner loop uses up i, which also ends the outer one.
            for (++i; i < argc; ++i)
                args.push_back(argv[i]);
        } else {
            args.push_back(s);
        }
    }
    if (args.empty()) return Usage("no command given");
    std::string cmd = args[0];
    // From here on args[0] is the archive, as each Cmd function expects.
    args.erase(args.begin());
    // An option that does not fit the command is refused, not ignored, before any archive is
    // touched.
    if (pak && cmd != "create") return Usage("--pak is for create");
    if (as && cmd != "add") return Usage("--as is for add");
    ZOK::SetLogTarget(0, nullptr);  // the content table goes to standard output
    // The content table is printed through the log, so the level is raised if it is below 100; a
    // higher one is kept.
    if (ZOK::GetLogLevel() < 100) ZOK::SetLogLevel(100);
    if (cmd == "list") return CmdList(args);
    if (cmd == "create") return CmdCreate(args, pak);
    if (cmd == "add") return CmdAdd(args, as);
    if (cmd == "extract") return CmdExtract(args);
    if (cmd == "cat") return CmdCat(args);
    if (cmd == "remove") return CmdRemove(args);
    if (cmd == "rename") return CmdRename(args);
    if (cmd == "update") return CmdUpdate(args);
    return Usage("unknown command '" + cmd + "'");
}

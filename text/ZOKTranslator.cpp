// Language file, integers little-endian:
//   0       4      magic "LanG"
//   4       1      not interpreted
//   5       1      N, size of the name field (a file with N = 0 is not a language file)
//   6       N      language name, zero-terminated inside the field (or filling it)
//   6+N     4      A, number of strings
//   10+N    4      offset of the length table, from the start of the file
//   14+N    4      offset of the string data
//   18+N    4      D, size of the string data
//   table   2*A    16-bit length of each string in id order, its zero byte included; 0 for no string
//   data    D      the strings back to back in id order
// Both tables must lie inside the file; a string that reaches past the data or does not end with its zero byte
// reads as no string.
#include "ZOKTranslator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

#include "ZOKFile.h"
#include "ZOKFileUtils.h"
#include "ZOKLog.h"

ZOKTranslator* ZOKTranslator::m_instance = nullptr;

namespace {

const unsigned char MAGIC[4] = {'L', 'a', 'n', 'G'};
const unsigned HEADER = 6;
const unsigned FILE_STEP = 4;

unsigned Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
}

// Opens path and reads the fixed start of a language file. \returns N, or -1 when it is not a language file.
int OpenLang(ZOKFile& file, const char* path) {
    if (!path || !*path || !file.Open(path, ZOKResFile::READ)) return -1;
    unsigned char head[HEADER];
    if (file.Read(head, HEADER) != HEADER || memcmp(head, MAGIC, 4) != 0) return -1;
    return head[5];
}

// A new copy of the N name bytes at the stream's position, terminated, or null.
char* ReadName(ZOKFile& file, unsigned n) {
    char* name = new (std::nothrow) char[n + 1];
    if (!name) return nullptr;
    if (file.Read(name, n) != n) {
        delete[] name;
        return nullptr;
    }
    name[n] = 0;
    return name;
}

bool SameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
        if (!x) return true;
    }
}

// Places the stream at pos unless it is there already.
bool SeekTo(ZOKFile& file, unsigned pos) {
    return file.GetPos() == pos || (pos <= 0x7FFFFFFFu && file.Seek(static_cast<int>(pos), 0));
}

}  // namespace

ZOKTranslator::ZOKTranslator() {
    snprintf(placeholder, sizeof placeholder, "String #");
}

ZOKTranslator* ZOKTranslator::Singleton() {
    if (!m_instance) m_instance = new (std::nothrow) ZOKTranslator();
    return m_instance;
}

ZOKTranslator::~ZOKTranslator() {
    DeleteFileArray();
    DeleteStringArray();
    if (m_instance == this) m_instance = nullptr;
}

char* ZOKTranslator::StrCopy(const char* text, unsigned start, unsigned length) const {
    if (!text || !*text || length == 0) return nullptr;
    const size_t total = strlen(text);
    const size_t from = start < total ? start : total;
    size_t n = total - from;
    if (length != 0xFFFFFFFFu && length < n) n = length;
    char* copy = new (std::nothrow) char[n + 1];
    if (!copy) return nullptr;
    memcpy(copy, text + from, n);
    copy[n] = 0;
    return copy;
}

bool ZOKTranslator::IsAbsolute(const char* p) const {
    return p && p[0] == '/';
}

void ZOKTranslator::DeleteFileArray() {
    for (unsigned i = 0; i < fileCount; ++i) {
        delete[] files[i].name;
        delete[] files[i].file;
    }
    delete[] files;
    files = nullptr;
    fileCount = fileCapacity = 0;
    delete[] path;
    path = nullptr;
    initialised = false;
    curIndex = -1;
}

void ZOKTranslator::DeleteStringArray() {
    delete[] strings;
    delete[] data;
    delete[] curFile;
    delete[] curName;
    strings = nullptr;
    data = nullptr;
    curFile = curName = nullptr;
    stringCount = 0;
    curIndex = -1;
}

bool ZOKTranslator::Append(char* name, char* file) {
    if (fileCount == fileCapacity) {
        LangFile* more = new (std::nothrow) LangFile[fileCapacity + FILE_STEP];
        if (!more) return false;
        for (unsigned i = 0; i < fileCount; ++i)
            more[i] = files[i];
        delete[] files;
        files = more;
        fileCapacity += FILE_STEP;
    }
    files[fileCount++] = LangFile{name, file};
    return true;
}

char* ZOKTranslator::CheckLang(const char* p) const {
    ZOKFile file;
    const int n = OpenLang(file, p);
    return n > 0 ? ReadName(file, static_cast<unsigned>(n)) : nullptr;
}

unsigned ZOKTranslator::Init(const char* dir, const char* ext) {
    DeleteFileArray();
    DeleteStringArray();
    if (!dir || !*dir) return 0;

    std::string base;
    if (IsAbsolute(dir)) {
        base = dir;
    } else {
        char* cwd = ZOKFileUtils::GetCWD();
        base = cwd ? cwd : "";
        delete[] cwd;
        if (strcmp(dir, "..") == 0) {
            const size_t slash = base.rfind('/');
            base = slash == std::string::npos || slash == 0 ? "/" : base.substr(0, slash);
        } else if (strcmp(dir, ".") != 0) {
            base += "/";
            base += dir;
        }
    }
    if (base.empty() || base.back() != '/') base += '/';
    path = StrCopy(base.c_str(), 0, 0xFFFFFFFFu);

    char** list = nullptr;
    const unsigned n = ZOKFileUtils::GetFileList(list, dir, "*", 0);
    const size_t extLen = ext ? strlen(ext) : 0;
    for (unsigned i = 0; i < n; ++i) {
        const char* name = list[i];
        const size_t len = strlen(name);
        if (name[0] == '.') continue;
        if (ext && (len < extLen || memcmp(name + len - extLen, ext, extLen) != 0)) continue;
        const std::string full = base + name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        char* lang = CheckLang(full.c_str());
        if (!lang) continue;
        char* copy = StrCopy(full.c_str(), 0, 0xFFFFFFFFu);
        if (!copy || !Append(lang, copy)) {
            delete[] lang;
            delete[] copy;
        }
    }
    ZOKFileUtils::FreeFileList(list, n);
    initialised = fileCount > 0;
    return fileCount;
}

bool ZOKTranslator::Load(const char* file, unsigned index) {
    std::string chosen;
    int newIndex = -1;
    if (!file) {
        if (index >= fileCount) return false;
        chosen = files[index].file;
        newIndex = static_cast<int>(index);
    } else {
        if (!*file) return false;
        if (IsAbsolute(file)) {
            chosen = file;
        } else {
            char* cwd = ZOKFileUtils::GetCWD();
            chosen = std::string(cwd ? cwd : "") + "/" + file;
            delete[] cwd;
        }
        for (unsigned i = 0; i < fileCount; ++i)
            if (SameNoCase(files[i].file, chosen.c_str())) newIndex = static_cast<int>(i);
    }

    ZOKFile in;
    const int size = OpenLang(in, chosen.c_str());
    if (size < 0) return false;
    const unsigned n = static_cast<unsigned>(size);
    char* name = nullptr;
    if (file) {
        name = ReadName(in, n);
        if (!name) return false;
    } else if (!SeekTo(in, HEADER + n)) {
        return false;
    }
    unsigned char head[16] = {};
    const bool headOk = in.Read(head, sizeof head) == sizeof head;
    const unsigned count = Le32(head), tablePos = Le32(head + 4), dataPos = Le32(head + 8), dataSize = Le32(head + 12);

    // Both tables must lie inside the file before anything is allocated.
    in.SeekEnd();
    const uint64_t fileSize = in.GetPos();
    const bool inside =
        headOk && uint64_t(tablePos) + 2 * uint64_t(count) <= fileSize && uint64_t(dataPos) + dataSize <= fileSize;
    unsigned char* lengths = nullptr;
    char** newStrings = nullptr;
    char* newData = nullptr;
    if (inside) {
        lengths = new (std::nothrow) unsigned char[count ? 2 * count : 1];
        newStrings = new (std::nothrow) char*[count ? count : 1]();
        newData = new (std::nothrow) char[dataSize ? dataSize : 1]();
    }
    const bool read = lengths && newStrings && newData &&
                      (count == 0 || (SeekTo(in, tablePos) && in.Read(lengths, 2 * count) == 2 * count)) &&
                      (dataSize == 0 || (SeekTo(in, dataPos) && in.Read(newData, dataSize) == dataSize));
    if (!read) {
        delete[] lengths;
        delete[] name;
        delete[] newStrings;
        delete[] newData;
        return false;
    }
    uint64_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned len = lengths[2 * i] | (lengths[2 * i + 1] << 8);
        if (len && at + len <= dataSize && newData[at + len - 1] == 0) newStrings[i] = newData + at;
        at += len;
    }
    delete[] lengths;

    DeleteStringArray();
    strings = newStrings;
    data = newData;
    stringCount = count;
    curFile = StrCopy(chosen.c_str(), 0, 0xFFFFFFFFu);
    curName = name;
    curIndex = newIndex;
    return true;
}

bool ZOKTranslator::LoadName(const char* name) {
    if (!name || fileCount == 0) return false;
    for (unsigned i = 0; i < fileCount; ++i)
        if (strcmp(files[i].name, name) == 0) return Load(nullptr, i);
    return false;
}

const char* ZOKTranslator::GetString(unsigned id) {
    if (id < stringCount) return strings[id];
    snprintf(placeholder, sizeof placeholder, "String #%d", static_cast<int>(id));
    return placeholder;
}

const char* ZOKTranslator::GetLangName(unsigned i) const {
    return i < fileCount ? files[i].name : nullptr;
}

const char* ZOKTranslator::GetLangFile(unsigned i) const {
    return i < fileCount ? files[i].file : nullptr;
}

const char* ZOKTranslator::GetCurName() const {
    if (curIndex >= 0 && static_cast<unsigned>(curIndex) < fileCount) return files[curIndex].name;
    return curName;
}

void ZOKTranslator::PrintInfo(bool all) const {
    if (fileCount) {
        ZOK::LOG("Path : %s\nFiles:\n", path ? path : "");
        for (unsigned i = 0; i < fileCount; ++i)
            ZOK::LOG("-[%d] %s (%s)\n", i, files[i].name, files[i].file);
    }
    if (!curFile) {
        ZOK::LOG("No file loaded.\n");
        return;
    }
    const char* cur = GetCurName();
    ZOK::LOG("Lang file : %s\nLanguage  : %s\nStrings   : %d\n", curFile, cur ? cur : "", stringCount);
    if (!all) return;
    ZOK::LOG("Strings:\n");
    for (unsigned i = 0; i < stringCount; ++i)
        ZOK::LOG("-[%d] %s\n", i, strings[i] ? strings[i] : "");
}

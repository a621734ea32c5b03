// Configuration files and command lines from arbitrary bytes. Whatever a file sets, the saved table reads back to
// the same booleans, integers, colours (without alpha) and single-line strings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKConfigMgr.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"

namespace {

using V = ZOKConfigMgr::CfgValue;

// The managers whose values are compared must both be declared through here, so that names, types
// and defaults match. The last entry uses the bare type number 9 instead of a CFG_ constant.
void Declare(ZOKConfigMgr& cfg) {
    cfg.AddParameter("flag", CFG_BOOL, V::Bool(false));
    cfg.AddParameter("width", CFG_INT, V::Int(320));
    cfg.AddParameter("gamma", CFG_FLOAT, V::Float(1.0f));
    cfg.AddParameter("title", CFG_STRING, V::String("zok"));
    cfg.AddParameter("bg", CFG_COLOR, V::Color(1, 2, 3));
    cfg.AddParameter("when", CFG_DATE, V::Date(0));
    cfg.AddParameter("odd", 9, V::Int(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size == 0 || size > (1u << 16)) return 0;

    ZOKConfigMgr cfg(0);
    Declare(cfg);
    ZOKMemFile in(static_cast<unsigned>(size), ZOKResFile::READ, const_cast<uint8_t*>(data), false, nullptr);
    cfg.ParseFile(in);

    // The same bytes as a command line, one argument per line.
    std::vector<std::string> words(1, "prog");
    std::string w;
    // A newline ends a word and zero bytes are dropped, since arguments are C strings: "a\n\nb"
    // gives "prog", "a", "" and "b".
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            words.push_back(w);
            w.clear();
        } else if (c) {
            w += c;
        }
    }
    words.push_back(w);
    // These pointers reach into the strings of words, which must not change or grow until ParseCL
    // is done.
    std::vector<char*> argv;
    for (std::string& s : words)
        argv.push_back(&s[0]);
    ZOKConfigMgr cl(4);
    Declare(cl);
    cl.ParseCL(static_cast<int>(argv.size()), argv.data());
    // Passes back the pointer GetValue just returned, so the new value may alias the stored one.
    cl.SetValue("title", CFG_STRING, cl.GetValue("title", CFG_STRING));

    const char* title = cfg.GetValue("title", CFG_STRING).s;
    // Leaving here skips the whole save and compare, not just the title.
    if (title && (strchr(title, '\n') || title[0] == ' ' || title[0] == '\t')) return 0;
    std::vector<unsigned char> out(size + 4096);
    ZOKMemFile file(static_cast<unsigned>(out.size()), ZOKResFile::READ | ZOKResFile::WRITE, out.data(), false,
                    nullptr);
    if (!cfg.Save(file, "fuzz")) abort();
    // The position after Save is the table's length; it keeps the unused rest of out away from the
    // second parse.
    const unsigned written = file.GetPos();
    ZOKMemFile again(written, ZOKResFile::READ, out.data(), false, nullptr);
    ZOKConfigMgr back(4);
    Declare(back);
    back.ParseFile(again);
    const char* t2 = back.GetValue("title", CFG_STRING).s;
    // gamma and when are saved and parsed again but not compared.
    if (back.GetValue("flag", CFG_BOOL).b != cfg.GetValue("flag", CFG_BOOL).b) abort();
    if (back.GetValue("width", CFG_INT).i != cfg.GetValue("width", CFG_INT).i) abort();
    if ((back.GetValue("bg", CFG_COLOR).color & 0xFFFFFFu) != (cfg.GetValue("bg", CFG_COLOR).color & 0xFFFFFFu))
        abort();
    // An empty title may come back as null; only a non-empty one must survive.
    if ((title == nullptr) != (t2 == nullptr) && title && *title) abort();
    if (title && t2 && strcmp(title, t2) != 0) abort();
    return 0;
}

// Small helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ftw.h>
#include <unistd.h>

#include "ZOKLog.h"

namespace zoktest {

/** A fresh directory under /tmp, removed with everything in it when the object goes. */
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/zoktest.XXXXXX";
        const char* p = mkdtemp(tmpl);
        if (p) m_path = p;
    }
    ~TempDir() {
        if (!m_path.empty())
            nftw(m_path.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

inline std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteAll(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

inline bool WriteAll(const std::string& path, const std::vector<unsigned char>& data) {
    return WriteAll(path, data.data(), data.size());
}

inline bool WriteAll(const std::string& path, const std::string& text) {
    return WriteAll(path, text.data(), text.size());
}

/** Runs a shell command; true when it exits 0. */
inline bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

/** What the library logs while fn runs (the log goes to a file meanwhile, then back to standard output). */
template <typename Fn>
std::string CaptureLog(Fn fn) {
    TempDir dir;
    std::string path = dir / "log.txt";
    EXPECT_TRUE(ZOK::SetLogTarget(2, path.c_str()));
    fn();
    ZOK::CloseLog();
    auto bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string DataPath(const std::string& name) { return std::string(ZOK_TEST_DATA) + "/" + name; }

}  // namespace zoktest

// The test program's SDL_OpenAudio: the library's calls land here (the program's definition comes first), are
// forwarded to SDL's, and the library's callback is wrapped so that every buffer it fills on SDL's audio thread is
// also recorded. That gives exact output for every device format, which the disk driver only gives for S16 stereo
// 44100 (sdl12-compat resamples and converts the others underneath).
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "mixtest.h"

namespace {

using OpenFn = int (*)(SDL_AudioSpec*, SDL_AudioSpec*);
using Callback = void (*)(void*, Uint8*, int);

std::mutex g_lock;
std::condition_variable g_more;
zoktest::Bytes g_captured;
Callback g_callback = nullptr;
int g_opens = 0;
SDL_AudioSpec g_desired;
Uint16 g_offer = 0;
int g_fail = 0;
int g_skip = 0;

void Recorder(void* userdata, Uint8* stream, int len) {
    Callback cb;
    {
        std::lock_guard<std::mutex> l(g_lock);
        cb = g_callback;
    }
    if (cb) cb(userdata, stream, len);
    std::lock_guard<std::mutex> l(g_lock);
    g_captured.insert(g_captured.end(), stream, stream + len);
    g_more.notify_all();
}

}  // namespace

extern "C" int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    static const OpenFn real = (OpenFn)dlsym(RTLD_NEXT, "SDL_OpenAudio");
    SDL_AudioSpec want = *desired;
    {
        std::lock_guard<std::mutex> l(g_lock);
        ++g_opens;
        g_desired = *desired;
        if (g_skip > 0) {
            --g_skip;
        } else if (g_fail > 0) {
            --g_fail;
            SDL_SetError("refused by the test");
            return -1;
        }
        g_callback = desired->callback;
        g_captured.clear();
    }
    want.callback = Recorder;
    const int r = real(&want, obtained);
    if (r == 0 && obtained) {
        obtained->callback = desired->callback;
        std::lock_guard<std::mutex> l(g_lock);
        if (g_offer) {
            obtained->format = g_offer;
            g_offer = 0;
        }
    }
    return r;
}

namespace zoktest {
namespace device {

void Reset() {
    std::lock_guard<std::mutex> l(g_lock);
    g_captured.clear();
    g_opens = 0;
    g_offer = 0;
    g_fail = 0;
    g_skip = 0;
    memset(&g_desired, 0, sizeof(g_desired));
}

Bytes Take(size_t n) {
    std::unique_lock<std::mutex> l(g_lock);
    g_more.wait_for(l, std::chrono::seconds(20), [n] { return g_captured.size() >= n; });
    return Bytes(g_captured.begin(), g_captured.begin() + std::min(n, g_captured.size()));
}

int Opens() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_opens;
}

SDL_AudioSpec LastDesired() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_desired;
}

void OfferFormatOnce(Uint16 format) {
    std::lock_guard<std::mutex> l(g_lock);
    g_offer = format;
}

void FailOpens(int count, int skip) {
    std::lock_guard<std::mutex> l(g_lock);
    g_fail = count;
    g_skip = skip;
}

}  // namespace device
}  // namespace zoktest

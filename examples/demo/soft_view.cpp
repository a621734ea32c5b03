// The software screen: an 8-bit window whose palette fades in and out. Each frame is composed in an image of
// the screen's depth (sky, colour-keyed sprites, text) and copied to the screen in one go.
#include <zok.h>

#include "demo_data.h"
#include "view.h"

namespace {

// Open must succeed before anything is drawn. Background, Draw and Text write only to m_frame, and
// Present moves the result to the screen. There is no destructor, so Close has to be called to
// give the resources back.
class SoftView : public View {
  public:
    bool Open(ZOKResMgr& mgr, const ZOKResFinder&, bool fullscreen) override {
        m_screen = ZOKScreen::Singleton();
        if (!m_screen->Init(demo::SCREEN_W, demo::SCREEN_H, fullscreen ? SDL_FULLSCREEN : SDL_SWSURFACE, 8))
            return false;
        m_screen->SetNames("zok demo", nullptr);
        // The cast yields null both for a failed load and for a resource of another type, so the
        // one check below catches either.
        m_pal = dynamic_cast<ZOKPal*>(mgr.Load(ZOKResMgr::RES_PAL, demo::PALETTE, 0, true));
        m_sky = dynamic_cast<ZOKImage*>(mgr.Load(ZOKResMgr::RES_IMAGE, demo::SKY, 0, true));
        m_ship = dynamic_cast<ZOKImage*>(mgr.Load(ZOKResMgr::RES_IMAGE, demo::SHIP, 0, true));
        m_star = dynamic_cast<ZOKImage*>(mgr.Load(ZOKResMgr::RES_IMAGE, demo::STAR, 0, true));
        m_rock = dynamic_cast<ZOKImage*>(mgr.Load(ZOKResMgr::RES_IMAGE, demo::ROCK, 0, true));
        m_font = dynamic_cast<ZOKFont*>(mgr.Load(ZOKResMgr::RES_FONT, demo::FONT, 0, true));
        // The chain stops at the first null, so one missing resource is reported per run. What did
        // load stays in the members for Close to release.
        if (!Have(m_pal, demo::PALETTE) || !Have(m_sky, demo::SKY) || !Have(m_ship, demo::SHIP) ||
            !Have(m_star, demo::STAR) || !Have(m_rock, demo::ROCK) || !Have(m_font, demo::FONT))
            return false;
        m_screen->SetIcon(m_ship, true, demo::KEY);
        m_frame = new ZOKImage(demo::SCREEN_W, demo::SCREEN_H, 8);
        return true;
    }

    // The scene is drawn while the screen is black and then revealed by the palette fade; showing
    // it before BlackOut would flash it at full brightness.
    void FadeIn(const Scene& scene) override {
        m_screen->BlackOut();
        Show(scene);
        m_screen->FadeIn(m_pal, 32);
    }

    void FadeOut(const Scene&) override { m_screen->FadeOut(32); }

    bool Screenshot(const char* prefix) override { return m_screen->BMPScreenshot(prefix); }

    void Close(ZOKResMgr& mgr) override {
        // After a failed Open some of these can be null, hence the test. The casts give the list
        // the single element type it needs.
        for (ZOKResource* r : {(ZOKResource*)m_pal, (ZOKResource*)m_sky, (ZOKResource*)m_ship, (ZOKResource*)m_star,
                               (ZOKResource*)m_rock, (ZOKResource*)m_font})
            if (r) mgr.Release(r);
        delete m_frame;
        m_frame = nullptr;
        delete m_screen;
        m_screen = nullptr;
    }

  protected:
    // The frame is not cleared between pictures; copying the sky over it is what removes the
    // previous one, so this comes before any sprite or text.
    void Background() override { m_frame->CopyImage(0, 0, m_sky, 0, 0, m_sky->width, m_sky->height); }

    void Draw(Sprite s, int x, int y) override {
        ZOKImage* img = s == Sprite::SHIP ? m_ship : s == Sprite::STAR ? m_star : m_rock;
        m_frame->TCopyImage(x, y, demo::KEY, img, 0, 0, img->width, img->height);
    }

    void Text(int x, int y, const char* text) override {
        // The shadow goes first so that the text covers it: for text at (10, 8) it lies at (12,
        // 10).
        m_frame->DrawText(x + 2, y + 2, text, demo::SHADOW, m_font, ALIGN_TOP);
        m_frame->DrawText(x, y, text, demo::TEXT, m_font, ALIGN_TOP);
    }

    int TextWidth(const char* text) const override { return (int)m_font->TextWidth(text); }

    void Present() override {
        m_screen->CopyImage(0, 0, m_frame, 0, 0, m_frame->width, m_frame->height);
        m_screen->Refresh(0, 0, demo::SCREEN_W, demo::SCREEN_H);
    }

  private:
    ZOKScreen* m_screen = nullptr;
    ZOKPal* m_pal = nullptr;
    ZOKImage* m_sky = nullptr;
    ZOKImage* m_ship = nullptr;
    ZOKImage* m_star = nullptr;
    ZOKImage* m_rock = nullptr;
    ZOKFont* m_font = nullptr;
    ZOKImage* m_frame = nullptr;
};

}  // namespace

// The caller owns the new view and must Open it before use.
View* NewSoftView() {
    return new SoftView;
}

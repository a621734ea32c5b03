// The OpenGL screen: the sky and the colour-keyed sprites become textures, the text a GL font drawn from the
// font file's sheet, all under a 2D projection with y growing downwards.
#include <zok.h>

#include <GL/gl.h>

#include "demo_data.h"
#include "view.h"

namespace {

// A 32-bit copy of an 8-bit sprite whose key pixels are fully transparent (the fourth byte of a 32-bit image
// pixel is its transparency, 0 opaque).
ZOKImage* Keyed(const ZOKImage& src, unsigned key) {
    ZOKImage* out = new ZOKImage(src.width, src.height, 32);
    const ZOKPal* pal = src.palette;
    for (unsigned i = 0; i < src.width * src.height; i++) {
        const unsigned char index = src.pixels[i];
        unsigned char* p = out->pixels + 4 * i;
        // A missing palette or an index beyond its end gives black instead of a read outside the
        // colour table.
        const ZOKRGBA* c = pal && index < pal->count ? &pal->colours[index] : nullptr;
        p[0] = c ? c->b : 0;
        p[1] = c ? c->g : 0;
        p[2] = c ? c->r : 0;
        p[3] = index == key ? 255 : 0;
    }
    // The caller owns the new image and has to delete it.
    return out;
}

// Open has to succeed before any drawing call. Close also copes with an Open that stopped halfway,
// because the pointers it uses start as null.
class GLView : public View {
  public:
    bool Open(ZOKResMgr& mgr, const ZOKResFinder& finder, bool fullscreen) override {
        m_screen = Z3DScreen::Singleton();
        if (!m_screen->Init(demo::SCREEN_W, demo::SCREEN_H, SDL_DOUBLEBUF | (fullscreen ? SDL_FULLSCREEN : 0), 32))
            return false;
        m_screen->SetNames("zok demo (OpenGL)", nullptr);
        glViewport(0, 0, demo::SCREEN_W, demo::SCREEN_H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, demo::SCREEN_W, demo::SCREEN_H, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        // Textures can only be made once Init has set up the GL context, so the loading comes
        // after it.
        m_tex = new Z3DTexMgr(finder, 8);
        m_sky = m_tex->LoadFromFile(demo::SKY, GL_NEAREST, false, 0);
        m_ship = Sprite(mgr, demo::SHIP);
        m_star = Sprite(mgr, demo::STAR);
        m_rock = Sprite(mgr, demo::ROCK);
        // The cast gives null both for a failed load and for a resource of another type, so the
        // one check below covers both.
        m_font = dynamic_cast<Z3DFont*>(mgr.Load(ZOKResMgr::RES_3DFONT, demo::FONT, 0, true));
        // The sheet's values are coverage: white ink whose alpha is the value, tinted by the current colour.
        Z3DTexture* sheet = m_tex->LoadFromFile(demo::FONT, GL_NEAREST, false, GL_LUMINANCE_ALPHA);
        if (!Have(m_sky, demo::SKY) || !Have(m_ship, demo::SHIP) || !Have(m_star, demo::STAR) ||
            !Have(m_rock, demo::ROCK) || !Have(m_font, demo::FONT) || !Have(sheet, demo::FONT))
            return false;
        m_font->SetTexture(sheet);
        return true;
    }

    void FadeIn(const Scene& scene) override {
        // Seventeen frames go from fully black (16/16) to a clear picture (0/16); FadeOut runs the
        // same steps the other way.
        for (int i = 16; i >= 0; i--)
            Faded(scene, i / 16.0f);
    }

    void FadeOut(const Scene& scene) override {
        for (int i = 0; i <= 16; i++)
            Faded(scene, i / 16.0f);
    }

    bool Screenshot(const char* prefix) override { return m_screen->BMPScreenshot(prefix); }

    void Close(ZOKResMgr& mgr) override {
        // The font goes back to the manager before the texture manager that made its sheet is
        // deleted, and the screen goes last.
        if (m_font) mgr.Release(m_font);
        delete m_tex;  // deletes the GL textures while the context is still there
        m_tex = nullptr;
        delete m_screen;
        m_screen = nullptr;
    }

  protected:
    void Background() override {
        glClear(GL_COLOR_BUFFER_BIT);
        Quad(m_sky, 0, 0, demo::SCREEN_W, demo::SCREEN_H, false);
    }

    void Draw(::Sprite s, int x, int y) override {
        // The enum needs its leading :: because the member function Sprite hides the name inside
        // this class. A value other than SHIP or STAR is drawn as a rock.
        Z3DTexture* t = s == ::Sprite::SHIP ? m_ship : s == ::Sprite::STAR ? m_star : m_rock;
        const int w = s == ::Sprite::SHIP ? demo::SHIP_W : s == ::Sprite::STAR ? demo::STAR_W : demo::ROCK_W;
        const int h = s == ::Sprite::SHIP ? demo::SHIP_H : s == ::Sprite::STAR ? demo::STAR_H : demo::ROCK_H;
        Quad(t, x, y, w, h, true);
    }

    void Text(int x, int y, const char* text) override {
        // The dark copy, 2 pixels right and down, has to be drawn first so that the bright text
        // covers it. The colour is GL state, so it is set back to white at the end.
        glColor3ub(20, 10, 30);
        m_font->DrawString(x + 2, y + 2, text, 0xFFFFFFFFu, 1.0f, ALIGN_TOP);
        glColor3ub(255, 240, 160);
        m_font->DrawString(x, y, text, 0xFFFFFFFFu, 1.0f, ALIGN_TOP);
        glColor3ub(255, 255, 255);
    }

    int TextWidth(const char* text) const override { return (int)m_font->TextWidth(text); }

    void Present() override { SDL_GL_SwapBuffers(); }

  private:
    Z3DTexture* Sprite(ZOKResMgr& mgr, const char* name) {
        ZOKImage* img = dynamic_cast<ZOKImage*>(mgr.Load(ZOKResMgr::RES_IMAGE, name, 0, true));
        if (!img) return nullptr;
        // The key is a palette index, so only an 8-bit picture can be keyed. The early return
        // still has to release the loaded image.
        if (img->bpp != 8) {
            mgr.Release(img);
            return nullptr;
        }
        ZOKImage* keyed = Keyed(*img, demo::KEY);
        mgr.Release(img);
        // The keyed copy is needed just for this call and is deleted after it, while the texture
        // belongs to m_tex and goes when Close deletes that.
        Z3DTexture* t = m_tex->LoadFromImage(name, keyed, GL_NEAREST, false, 0);
        delete keyed;
        return t;
    }

    // The picture sits at the top-left of its power-of-two texture.
    void Quad(const Z3DTexture* t, int x, int y, int w, int h, bool blend) {
        // A picture 24 pixels wide in a texture 32 wide gives u = 0.75, so the padding to the
        // right and below is never shown.
        const float u = (float)w / t->width, v = (float)h / t->height;
        glEnable(GL_TEXTURE_2D);
        if (blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, t->id);
        // Texels are multiplied by the current colour under GL's default texture mode, so white
        // leaves them unchanged.
        glColor3ub(255, 255, 255);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2i(x, y);
        glTexCoord2f(0, v);
        glVertex2i(x, y + h);
        glTexCoord2f(u, v);
        glVertex2i(x + w, y + h);
        glTexCoord2f(u, 0);
        glVertex2i(x + w, y);
        glEnd();
        // Texturing stays on only for the quad; the plain rectangle in Faded would otherwise be
        // textured too.
        glDisable(GL_TEXTURE_2D);
    }

    void Faded(const Scene& scene, float black) {
        Paint(scene);
        // Background leaves blending off, so it is turned on here whatever Paint drew last;
        // without it the rectangle would hide the whole picture.
        glEnable(GL_BLEND);
        glColor4f(0, 0, 0, black);
        glRecti(0, 0, demo::SCREEN_W, demo::SCREEN_H);
        glColor4f(1, 1, 1, 1);
        Present();
    }

    Z3DScreen* m_screen = nullptr;
    Z3DTexMgr* m_tex = nullptr;
    Z3DTexture* m_sky = nullptr;
    Z3DTexture* m_ship = nullptr;
    Z3DTexture* m_star = nullptr;
    Z3DTexture* m_rock = nullptr;
    Z3DFont* m_font = nullptr;
};

}  // namespace

// The caller owns the view; main keeps it in a unique_ptr.
View* NewGLView() {
    return new GLView;
}

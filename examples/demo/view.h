// Drawing the demo: one scene, painted through either the software screen or OpenGL.
#pragma once

#include <string>
#include <vector>

class Game;
class ZOKResFinder;
class ZOKResMgr;

/** Everything one frame shows. */
struct Scene {
    const Game* game = nullptr;
    const std::vector<std::string>* strings = nullptr;  // in the current language, by demo::StringId
    int best = 0;
    std::vector<std::pair<std::string, int>> table;  // high scores to show on the game-over screen
    bool record = false;                             // the last round entered the table
};

enum class Align { LEFT, CENTRE, RIGHT };
enum class Sprite { SHIP, STAR, ROCK };

class View {
  public:
    virtual ~View() {}
    /** Opens the screen and loads what it draws with. */
    virtual bool Open(ZOKResMgr& mgr, const ZOKResFinder& finder, bool fullscreen) = 0;
    /** Draws the scene and shows it. */
    void Show(const Scene& scene);
    virtual void FadeIn(const Scene& scene) = 0;
    virtual void FadeOut(const Scene& scene) = 0;
    /** The next numbered screenshot PREFIXnnn.bmp. */
    virtual bool Screenshot(const char* prefix) = 0;
    /** Gives back what Open loaded (while the screen is still open). */
    virtual void Close(ZOKResMgr& mgr) = 0;

  protected:
    virtual void Background() = 0;
    virtual void Draw(Sprite s, int x, int y) = 0;
    /** Text from its top row y, in the text colour over a shadow. */
    virtual void Text(int x, int y, const char* text) = 0;
    virtual int TextWidth(const char* text) const = 0;
    virtual void Present() = 0;

    void Paint(const Scene& scene);
    /** Says which resource is missing. \returns whether p is set */
    static bool Have(const void* p, const char* name);
    void Label(int x, int y, const std::string& text, Align align);
};

View* NewSoftView();
View* NewGLView();

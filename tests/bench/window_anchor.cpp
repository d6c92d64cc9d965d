// window_anchor: the window benchmark's anchor, the least an SDL2 program
// does to show a picture without a GPU, started the way the workbench's
// windows are: it waits in its terminal for a key, then opens a window of
// the given size titled "anchor", fills it with one colour through the
// window's own surface (SDL's framebuffer acceleration off, as the workbench
// has it on X11, else SDL would present it through OpenGL) and waits until it
// is closed or ended.
//
// Usage: window_anchor WIDTH HEIGHT
#include <SDL2/SDL.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_anchor WIDTH HEIGHT\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  // One key, not a line, as a full-screen terminal program reads it.
  termios mode {};
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  std::printf("window_anchor: a key opens the window\n");
  std::fflush(stdout);
  char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) return 1;

  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("anchor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   SDL_WINDOW_SHOWN);
  if (w == nullptr) return 1;
  SDL_Surface* s = SDL_GetWindowSurface(w);
  if (s == nullptr) return 1;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 170));
  SDL_UpdateWindowSurface(w);
  for (SDL_Event e; SDL_WaitEvent(&e) && e.type != SDL_QUIT;) {
  }
  SDL_Quit();
  return 0;
}

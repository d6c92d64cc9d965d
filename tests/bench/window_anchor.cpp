// window_anchor: the window benchmark's anchor, the least an SDL2 program
// does to show a picture without a GPU: it opens a 640 x 480 window titled
// "anchor", fills it with one colour through the window's own surface (SDL's
// framebuffer acceleration off, else SDL would present it through OpenGL)
// and waits until it is closed or ended.
#include <SDL2/SDL.h>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("anchor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_SHOWN);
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

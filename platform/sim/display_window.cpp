// --display-window: the panels live in one SDL2 window, side by side, each
// scaled up by a whole factor. One thread of the firmware process owns the
// window and every SDL call; it redraws a panel when its update count moves.
// Without a display the simulator says so and runs on.
#include "display_window.h"

#include <sim/display.h>

#include <SDL.h>
#include <pthread.h>

#include <cstdio>
#include <map>

namespace {

constexpr int MARGIN = 8;         // around and between the panels
constexpr int LARGEST_SIDE = 640; // a panel is scaled up to about this
constexpr int MAX_SCALE = 8;
constexpr int FRAME_MS = 16;
constexpr uint32_t BACKGROUND = 0x303030;

struct Shown {
    std::string name;
    int x, y, scale;
    uint64_t updates;
};

int scale_for(int width, int height) {
    int side = width > height ? width : height;
    int scale = side > 0 ? LARGEST_SIDE / side : 1;
    return scale < 1 ? 1 : scale > MAX_SCALE ? MAX_SCALE : scale;
}

void fill(SDL_Surface *surface, uint32_t rgb) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
}

// The picture scaled up by whole pixels (a software blit scales by nearest
// neighbour, so every screen pixel of a panel pixel has its colour).
void draw(SDL_Surface *surface, const Shown &s, SimPicture &picture) {
    SDL_Surface *source = SDL_CreateRGBSurfaceWithFormatFrom(picture.rgb.data(), picture.width, picture.height, 24,
                                                             picture.width * 3, SDL_PIXELFORMAT_RGB24);
    if (!source) {
        return;
    }
    SDL_Rect to = {s.x, s.y, picture.width * s.scale, picture.height * s.scale};
    SDL_BlitScaled(source, nullptr, surface, &to);
    SDL_FreeSurface(source);
}

void *window_thread(void *) {
    pthread_setname_np(pthread_self(), "window");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "tarnwick: no display for --display-window (%s); running on without the window\n",
                SDL_GetError());
        return nullptr;
    }
    SDL_Window *window = nullptr;
    std::vector<std::string> names;
    std::vector<Shown> shown;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                // Closing the window closes only the window.
                SDL_DestroyWindow(window);
                SDL_Quit();
                return nullptr;
            }
        }
        std::vector<std::string> now = sim_display_names();
        bool relayout = now != names || !window;
        if (relayout) {
            names = now;
            shown.clear();
            int x = MARGIN, height = 0;
            for (const std::string &name : names) {
                SimPicture picture;
                if (!sim_display_picture(name, &picture, nullptr)) {
                    continue;
                }
                int scale = scale_for(picture.width, picture.height);
                shown.push_back({name, x, MARGIN, scale, ~0ull});
                sim_display_set_placement(name, x, MARGIN, scale);
                x += picture.width * scale + MARGIN;
                height = std::max(height, picture.height * scale);
            }
            int w = std::max(x, 2 * MARGIN + 64), h = height + 2 * MARGIN;
            if (!window) {
                window = SDL_CreateWindow("Tarnwick panels", 0, 0, w, h, SDL_WINDOW_SHOWN);
                if (!window) {
                    fprintf(stderr, "tarnwick: cannot open the display window (%s); running on without it\n",
                            SDL_GetError());
                    SDL_Quit();
                    return nullptr;
                }
            } else {
                SDL_SetWindowSize(window, w, h);
            }
            fill(SDL_GetWindowSurface(window), BACKGROUND);
        }
        SDL_Surface *surface = SDL_GetWindowSurface(window);
        bool dirty = relayout;
        for (Shown &s : shown) {
            SimPicture picture;
            uint64_t updates;
            if (sim_display_updates(s.name, &updates) && (updates != s.updates || relayout) &&
                sim_display_picture(s.name, &picture, &updates)) {
                s.updates = updates;
                draw(surface, s, picture);
                dirty = true;
            }
        }
        if (dirty) {
            SDL_UpdateWindowSurface(window);
        }
        SDL_Delay(FRAME_MS);
    }
}

} // namespace

void sim_display_window_start() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, window_thread, nullptr) == 0) {
        pthread_detach(thread);
    }
}

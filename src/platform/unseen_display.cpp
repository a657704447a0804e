/*
 * Decides from SDL's current video driver and its driver hint whether pictures would go to memory
 * unasked, and if so words the explanation from the display variables in the environment.
 */
#include "platform/unseen_display.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

// The drivers that draw into memory only.
bool showsNothing(const char* driver) {
    // SDL gives null while no video driver is running; that counts as false here, so the message
    // below never appends a null name.
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

std::string displayVariables() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty string counts as not set.
    const bool hasX11 = x11 != nullptr && *x11 != '\0';
    const bool hasWayland = wayland != nullptr && *wayland != '\0';
    if (!hasX11 && !hasWayland)
        return "DISPLAY and WAYLAND_DISPLAY are not set (a login over ssh, or no desktop)";
    std::string named;
    if (hasX11) named += std::string("DISPLAY=") + x11;
    // With both set this gives, say, "DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0".
    if (hasWayland) named += std::string(hasX11 ? " and " : "") + "WAYLAND_DISPLAY=" + wayland;
    return "no display answers at " + named;
}

}  // namespace

std::string unseenDisplayMessage() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // The hint reads SDL_VIDEODRIVER from the environment; empty means SDL chooses.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // Any non-empty hint silences the message, whichever driver it names.
    if (!showsNothing(driver) || (asked != nullptr && *asked != '\0')) return {};
    return "melorica: there is no display to show the player on: " + displayVariables() +
           ", so SDL could only draw into memory (its \"" + driver +
           "\" video driver) and nobody would see the screens.\n"
           "Start the player at the venue's desktop, or on a console with SDL_VIDEODRIVER=kmsdrm; "
           "SDL_VIDEODRIVER=offscreen runs it unseen on purpose.\n";
}

// Keeps Mesa's GL libraries loaded until the process ends. SDL_Quit closes
// the display, and Mesa then unloads its driver; the leak checker, which
// runs at exit, could no longer name the driver's own lifetime allocations
// (caches Mesa keeps on purpose) and could not suppress them by library.
#include <dlfcn.h>

#include <initializer_list>

namespace {
struct pingldriver {
    pingldriver()
    {
        for (const char* name : {"libGLX_mesa.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(name, RTLD_LAZY | RTLD_NODELETE);
    }
} pinned;
}  // namespace

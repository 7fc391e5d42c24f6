/*
 * Keeps one process-wide hook table, created on first use with SetupGlState as its GL set-up.
 */
#include "kenginehooks.h"

#include "kwindow.h"

kenginehooks& EngineHooks() {
    static kenginehooks hooks{.setupgl = SetupGlState};
    return hooks;
}

/*
 * Startup and shutdown entry points that every module's descriptor names; neither keeps state.
 */
#include "module_frame.h"

Word moduleStartup(void) {
    // Any non-zero result lets the host keep the module; zero refuses.
    return 4;
}

void moduleShutdown(Word) {}

/*
 * Both activation functions ignore every argument but the version and return a fixed code.
 */
#include "viewer/viewer.h"

int activateViewerHandler(int version, HostLookup, void*, Word) {
    // Version 4 yields 2; any other version, including zero or negative, yields 1.
    return version == 4 ? 2 : 1;
}

int activateViewerInterface(int version, HostLookup, void*, Word) {
    return version == 4 ? 2 : 1;
}

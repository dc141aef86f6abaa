// The histogram viewer's entry points, as the server table names them.
#ifndef VIEWER_VIEWER_H
#define VIEWER_VIEWER_H

#include "frame/host_interface.h"

int activateViewerHandler(int version, HostLookup lookup, void* local, Word serverData);
int activateViewerInterface(int version, HostLookup lookup, void* local, Word serverData);

#endif

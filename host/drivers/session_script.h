// Session scripts: one user action per line, played against the stand-in
// host and a viewer module. Blank lines and lines starting with '#' are
// skipped. A bad line stops the script with "<file>:<line>: <what>".
//
//   image FILE                     load an image file into the image list
//   scene [WxH]                    add the built-in HDR test scene (default 320x180) as
//                                  "HDR test scene", its corner of not-finite pixels left out
//   module [PATH]                  load the viewer module (default: beside the program)
//   instance                       create a viewer instance
//   open                           open its interface (builds and opens the panel)
//   pick N                         pick item N of the image popup (0 "none", 1 the first
//                                  image; a number past the list shows no image)
//   channel bw|r|g|b               choose the channel
//   drag zoom|scale|offset STEPS   step a drag button up (positive) or down (negative)
//   press reset|selection          press a button
//   move X Y                       move the pointer to panel x y, no button
//   down X Y | hold X Y | up X Y   press, move with the button held, release
//   option info|autoupdate|recalc|quickhisto|dismiss
//                                  choose an item of the options menu; the menu is
//                                  printed as shown, switches as "[x]" on, "[ ]" off
//   replace N FILE                 reload image N (1 the first) from a file
//   remove N                       remove image N from the image list
//   edit N X Y R G B [A]           set one pixel of image N
//   save FILE                      save a picture of the panel (PNG)
//   print                          print the panel's High, Low, Pos and Val fields
#ifndef HOST_DRIVERS_SESSION_SCRIPT_H
#define HOST_DRIVERS_SESSION_SCRIPT_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/services/host.h"
#include "host/drivers/viewer_driver.h"

namespace standin {

struct SessionAction {
    std::string verb;
    std::vector<std::string> words;  // the arguments as written
    std::vector<double> numbers;     // the numeric arguments, checked
    ViewerRole role = ViewerRole::Area;
    int lineNumber = 0;
};

// Checks one line; false with the reason (without file and line) when it is
// not a valid action. A blank or comment line gives an action with an empty verb.
bool parseSessionLine(const std::string& line, SessionAction* action, std::string* error);

struct SessionOptions {
    std::string defaultModule;  // used by "module" without a path
    // Saves a picture of a panel; unset: "save" reports that pictures are unavailable.
    std::function<bool(Host& host, PanelImpl& panel, const std::string& path, std::string* error)> savePicture;
    FILE* out = stdout;
};

// Reads and plays a script file. Returns 0 when every line ran, 1 when a line
// failed (reported on stderr with its line number; nothing after it runs),
// 2 when the file cannot be read.
int runSessionScript(const std::string& path, const SessionOptions& options);

// Plays already read script text, for the program and the tests alike.
int runSessionText(const std::string& name, const std::string& text, Host& host, ViewerDriver& viewer,
                   const SessionOptions& options);

}  // namespace standin

#endif

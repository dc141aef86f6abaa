// Session scripts: one user action per line, played against the stand-in
// host and a viewer module. Blank lines and lines starting with '#' are
// skipped. The whole script is checked before anything runs; a line that is
// not a valid action, or that fails while it runs, stops the script with
// "<name>:<line>: <what>".
//
// The actions, their arguments and what each does are one table in
// session_script.cpp; sessionActionHelp() lists it (the README's action table
// is checked against that list).
#ifndef HOST_DRIVERS_SESSION_SCRIPT_H
#define HOST_DRIVERS_SESSION_SCRIPT_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/drivers/viewer_driver.h"
#include "host/services/host.h"

namespace standin {

// Limits on script text, checked before any line is parsed.
constexpr size_t kMaxSessionScriptBytes = size_t(1) << 20;  // 1 MiB
constexpr size_t kMaxSessionLineBytes = 4096;

struct SessionAction {
    std::string verb;                // empty for a blank or comment line
    std::vector<std::string> words;  // the arguments as written
    std::vector<double> numbers;     // one per argument that is not a path: the number, or
                                     // the value of a word of a choice (a viewer role, an item)
    int lineNumber = 0;
};

// One action of the table: how it is written and what it does.
struct SessionActionHelp {
    std::string usage;  // "drag zoom|scale|offset STEPS"
    std::string what;   // "step a drag button up (positive) or down (negative)"
};
const std::vector<SessionActionHelp>& sessionActionHelp();

// Checks one line; false with the reason (without name and line) when it is
// not a valid action. A blank or comment line gives an action with an empty verb.
bool parseSessionLine(const std::string& line, SessionAction* action, std::string* error);

// Checks a whole script without running it or touching any file: its size,
// its lines (no NUL byte, none longer than kMaxSessionLineBytes) and each
// action. On success `actions` holds the actions in order, blank and comment
// lines left out; on failure `error` is "<name>:<line>: <what>" (or
// "<name>: <what>" for the size) and `actions` is empty.
bool parseSessionScript(const std::string& text, const std::string& name, std::vector<SessionAction>* actions,
                        std::string* error);

struct SessionOptions {
    std::string defaultModule;  // used by "module" without a path
    // Saves a picture of a panel; unset: "save" reports that pictures are unavailable.
    std::function<bool(Host& host, PanelImpl& panel, const std::string& path, std::string* error)> savePicture;
    FILE* out = stdout;
    std::string errorPrefix;  // put before every error line ("standin run: ")
};

// Reads a script file of at most kMaxSessionScriptBytes. False with a message
// naming the path when the path is empty, names a folder, cannot be read or
// holds more.
bool readSessionScript(const std::string& path, std::string* text, std::string* error);

// Reads and plays a script file. Returns 0 when every line ran, 1 when the
// file cannot be read or a line is refused or fails (reported on stderr;
// nothing after it runs).
int runSessionScript(const std::string& path, const SessionOptions& options);

// Checks and plays already read script text, for the program and the tests alike.
int runSessionText(const std::string& name, const std::string& text, Host& host, ViewerDriver& viewer,
                   const SessionOptions& options);

}  // namespace standin

#endif

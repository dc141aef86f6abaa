// `standin run SESSION`: plays a session script (see host/drivers/session_script.h).
#include <cstdio>

#include "host/cli/commands.h"
#include "host/drivers/session_script.h"

namespace standin {

// With any operand count but one, prints every session action's usage and description after the
// error; otherwise the session script's own status is the exit status.
int runRunCommand(const CommandLine& line) {
    if (line.operands.size() != 1) {
        reportError("run", "give exactly one session script, one action per line:", kExitUsage);
        for (const SessionActionHelp& action : sessionActionHelp())
            std::fprintf(stderr, "  %s\n      %s\n", action.usage.c_str(), action.what.c_str());
        return kExitUsage;
    }
    SessionOptions options;
    options.defaultModule = defaultModulePath("tonescope");
    // Pictures a script saves go through panelPictureSaver(), and the script's errors start with
    // "standin run: ".
    options.savePicture = panelPictureSaver();
    options.errorPrefix = "standin run: ";
    return runSessionScript(line.operands[0], options);
}

}  // namespace standin

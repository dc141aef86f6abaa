// `standin run SESSION`: plays a session script (see host/drivers/session_script.h).
#include <cstdio>

#include "host/cli/commands.h"
#include "host/drivers/session_script.h"

namespace standin {

int runRunCommand(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "standin run: give exactly one session script, one action per line:\n");
        for (const SessionActionHelp& action : sessionActionHelp())
            std::fprintf(stderr, "  %s\n      %s\n", action.usage.c_str(), action.what.c_str());
        return kExitUsage;
    }
    SessionOptions options;
    options.defaultModule = defaultModulePath("tonescope");
    options.savePicture = panelPictureSaver();
    return runSessionScript(args[0], options);
}

}  // namespace standin

// `standin run SESSION`: plays a session script (see host/session_script.h).
#include <cstdio>

#include "host/cli/commands.h"
#include "host/drivers/session_script.h"

namespace standin {

int runRunCommand(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "standin run: give exactly one session script\n");
        return 2;
    }
    SessionOptions options;
    options.defaultModule = defaultModulePath("tonescope");
    options.savePicture = panelPictureSaver();
    return runSessionScript(args[0], options);
}

}  // namespace standin

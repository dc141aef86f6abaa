// libFuzzer target for session scripts: the whole-script check that runs
// before any action, on any text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/drivers/session_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<standin::SessionAction> actions;
    std::string error;
    if (standin::parseSessionScript(text, "fuzz", &actions, &error)) {
        for (const standin::SessionAction& action : actions)
            if (action.verb.empty() || action.lineNumber < 1) std::abort();
    } else if (error.rfind("fuzz:", 0) != 0 || !actions.empty()) {
        std::abort();  // a refusal names the script, and keeps no actions
    }
    return 0;
}

// The `standin` program's commands. Each takes the arguments after its name
// and returns the process exit status; messages go to stdout and errors to
// stderr, one line each, naming what was wrong.
#ifndef HOST_CLI_COMMANDS_H
#define HOST_CLI_COMMANDS_H

#include <functional>
#include <string>
#include <vector>

namespace standin {

class Host;
struct PanelImpl;

using Args = std::vector<std::string>;

int runModulesCommand(const Args& args);
int runImagesCommand(const Args& args);
int runRunCommand(const Args& args);
int runDemoCommand(const Args& args);
int runRenderCommand(const Args& args);
int runViewCommand(const Args& args);

// The folder the program itself lives in; the modules are built beside it.
std::string programFolder();
// A module file beside the program: "tonescope" -> "<folder>/tonescope.so".
std::string defaultModulePath(const std::string& name);

// Saves a picture of a panel as PNG, or null when this program draws no
// pictures.
std::function<bool(Host& host, PanelImpl& panel, const std::string& path, std::string* error)>
panelPictureSaver();

}  // namespace standin

#endif

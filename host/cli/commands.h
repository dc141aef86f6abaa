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

// Exit statuses of every command besides 0: kExitFailure when something
// failed while working (a file that does not load, a module that cannot be
// used, a picture not written), kExitUsage when the command line itself is
// wrong (unknown command or option, a missing or bad value, an output that
// cannot be written), before any work is done.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int runModulesCommand(const Args& args);
int runImagesCommand(const Args& args);
int runRunCommand(const Args& args);
int runDemoCommand(const Args& args);
int runRenderCommand(const Args& args);
int runViewCommand(const Args& args);
int runWindowCommand(const Args& args);

// The folder the program itself lives in (symbolic links resolved).
std::string programFolder();
// The folders a module is looked for in, in order: each folder of
// STANDIN_MODULE_PATH when set (separated by colons), the program's own folder
// (the build folder's layout) and ../lib/standin from it (the installed
// layout).
std::vector<std::string> moduleFolders();
// The first of moduleFolders() that holds the module file: "tonescope" ->
// "<folder>/tonescope.so". Found nowhere: the path in the installed layout's
// folder when that exists, else beside the program, for the loader to name.
std::string defaultModulePath(const std::string& name);

// Runs `each` on every file named by `args` with one host for all: a file it
// fails on is named on stderr with the reason and the others still run.
// kExitUsage when no file is named ("standin <command>: give at least one
// <what>"), kExitFailure when any file failed, else 0.
int forEachFile(const Args& args, const char* command, const char* what,
                const std::function<bool(Host& host, const std::string& path, std::string* error)>& each);

// Saves a picture of a panel as PNG, or null when this program draws no
// pictures.
std::function<bool(Host& host, PanelImpl& panel, const std::string& path, std::string* error)> panelPictureSaver();

}  // namespace standin

#endif

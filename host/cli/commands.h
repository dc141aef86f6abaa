// The `standin` program's commands. Each takes the arguments after its name
// and returns the process exit status; messages go to stdout and errors to
// stderr, one line each, naming what was wrong.
#ifndef HOST_CLI_COMMANDS_H
#define HOST_CLI_COMMANDS_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/cli/command_line.h"

namespace standin {

class Host;
struct PanelImpl;

int runModulesCommand(const CommandLine& line);
int runImagesCommand(const CommandLine& line);
int runRunCommand(const CommandLine& line);
int runDemoCommand(const CommandLine& line);
int runRenderCommand(const CommandLine& line);
int runViewCommand(const CommandLine& line);
int runWindowCommand(const CommandLine& line);

// Every error of a command is one line on stderr: "standin COMMAND: what was
// wrong", naming the file, option or value at fault. Returns `status`.
int reportError(const char* command, const std::string& message, int status);

// The list of commands, for help and a wrong command line.
void printCommandList(FILE* to);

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

// Runs `each` on every file named by `files` with one host for all: a file it
// fails on is named on stderr with the reason and the others still run.
// kExitUsage when no file is named ("standin <command>: give at least one
// <what>"), kExitFailure when any file failed, else 0.
int forEachFile(const Args& files, const char* command, const char* what,
                const std::function<bool(Host& host, const std::string& path, std::string* error)>& each);

// Saves a picture of a panel as PNG, or null when this program draws no
// pictures.
std::function<bool(Host& host, PanelImpl& panel, const std::string& path, std::string* error)> panelPictureSaver();

}  // namespace standin

#endif

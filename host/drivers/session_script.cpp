/*
 * Reads, checks and runs session scripts, in which each line is a verb followed by words. A static
 * table of Action entries gives, for each verb, its Arg specs and a run function. parseSessionLine
 * turns a line into a SessionAction, appending each parsed value to numbers. The whole script is
 * parsed before anything runs, so one bad line stops it before any action runs. Actions then run
 * in order against a Session that bundles the host, viewer, file watcher and an optional stream
 * receiver. The run stops at the first failure, and module info messages are printed after each
 * success.
 */
#include "host/drivers/session_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>

#include "host/drivers/argument_checks.h"
#include "host/drivers/file_watcher.h"
#include "host/drivers/test_scene.h"
#include "host/services/message_text.h"
#include "host/stream/stream_receiver.h"

namespace standin {

namespace {

// ---- Arguments: how each kind is written and checked ----

enum class ArgKind {
    Text,    // any word (a path)
    Whole,   // a whole number from low to high
    Number,  // a 32-bit float
    Choice,  // one of the words of `choices`; gives the word's value
    Size,    // WIDTHxHEIGHT, each side from 1 to high; gives two numbers
};

// One argument slot of an action. low and high only matter for Whole and Size, and Size always
// uses 1 as low.
struct Arg {
    ArgKind kind = ArgKind::Text;
    std::string shown;      // as the usage writes it: "FILE", "N", "bw|r|g|b"
    const char* what = "";  // as messages name it: "image number"
    bool optional = false;
    long low = INT_MIN;  // Whole and Size: the range taken
    long high = INT_MAX;
    std::vector<NamedValue> choices;  // Choice: the words and their values
};

// Collects the fields shared by every kind; choices are added separately, by choice only.
Arg makeArg(ArgKind kind, std::string shown, const char* what, long low = INT_MIN, long high = INT_MAX) {
    Arg arg;
    arg.kind = kind;
    arg.shown = std::move(shown);
    arg.what = what;
    arg.low = low;
    arg.high = high;
    return arg;
}

// A Text argument names itself in messages by its usage word, such as "FILE".
Arg text(const char* shown) {
    return makeArg(ArgKind::Text, shown, shown);
}
// A whole number from `low` to `high`.
Arg whole(const char* shown, const char* what, long low = INT_MIN, long high = INT_MAX) {
    return makeArg(ArgKind::Whole, shown, what, low, high);
}
// A count or position that cannot be negative.
Arg count(const char* shown, const char* what, long high = INT_MAX) {
    return whole(shown, what, 0, high);
}
Arg number(const char* shown, const char* what) {
    return makeArg(ArgKind::Number, shown, what);
}
Arg choice(const char* what, std::vector<NamedValue> choices) {
    std::string shown;
    // The usage word joins the choice names with "|"; for example, hdr and ldr give "hdr|ldr".
    for (const NamedValue& c : choices) shown += (shown.empty() ? "" : "|") + std::string(c.name);
    Arg arg = makeArg(ArgKind::Choice, shown, what);
    arg.choices = std::move(choices);
    return arg;
}
// A choice of viewer controls, written by their role names.
Arg roles(const char* what, std::initializer_list<ViewerRole> list) {
    std::vector<NamedValue> choices;
    // Each role is stored as its int value, so roleAt can cast the parsed number back to a
    // ViewerRole.
    for (ViewerRole role : list) choices.push_back({viewerRoleName(role), static_cast<int>(role)});
    return choice(what, std::move(choices));
}
Arg size(const char* what, long high) {
    // Size is written as "WxH", with each side limited from 1 to high.
    return makeArg(ArgKind::Size, "WxH", what, 1, high);
}
Arg optional(Arg arg) {
    arg.optional = true;
    return arg;
}

// Appends the parsed values to numbers. Text adds none and Size adds two, so a number's index can
// differ from its word's index when such arguments come earlier.
bool parseArg(const Arg& arg, const std::string& word, std::vector<double>* numbers, std::string* error) {
    // Every error message names the argument and quotes the word, such as: image number "x".
    const std::string quoted = std::string(arg.what) + " \"" + word + "\"";
    switch (arg.kind) {
    case ArgKind::Text: return true;
    case ArgKind::Whole: {
        // errno is cleared so that an ERANGE seen afterwards comes from this strtol call.
        errno = 0;
        char* end = nullptr;
        long value = std::strtol(word.c_str(), &end, 10);
        // The whole word must be consumed, so "12x" and "" are rejected. A long may be wider than
        // int, so values outside int are rejected as well.
        if (word.empty() || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            *error = quoted + " is not a whole number";
            return false;
        }
        if (value < arg.low || value > arg.high) {
            *error = quoted + (arg.high == INT_MAX
                                   ? " is not " + std::to_string(arg.low) + " or more"
                                   : " is not from " + std::to_string(arg.low) + " to " + std::to_string(arg.high));
            return false;
        }
        numbers->push_back(static_cast<double>(value));
        return true;
    }
    case ArgKind::Number: {
        errno = 0;
        char* end = nullptr;
        // strtof also accepts the spellings it knows, such as "inf" and "nan". Only overflow and
        // unparsed text are rejected here.
        float value = std::strtof(word.c_str(), &end);
        if (word.empty() || *end != '\0' || errno == ERANGE) {
            *error = quoted + " is not a number";
            return false;
        }
        numbers->push_back(value);
        return true;
    }
    case ArgKind::Choice: {
        std::string list;
        // The list of names is built up as the search goes, so it is complete only when no name
        // matched, which is the only time it is used.
        for (const NamedValue& c : arg.choices) {
            if (word == c.name) {
                numbers->push_back(c.value);
                return true;
            }
            list += (list.empty() ? "" : ", ") + std::string(c.name);
        }
        *error = quoted + " is not one of " + list;
        return false;
    }
    case ArgKind::Size: {
        long long width = 0, height = 0;
        // Each side must lie in 1..high; "0x5" and "9000x10" with high 8192 are both refused.
        if (!parseSizeText(word, &width, &height) || width < 1 || height < 1 || width > arg.high || height > arg.high) {
            *error = quoted + " is not WIDTHxHEIGHT, each from 1 to " + std::to_string(arg.high);
            return false;
        }
        numbers->push_back(static_cast<double>(width));
        numbers->push_back(static_cast<double>(height));
        return true;
    }
    }
    // Only reached for an ArgKind not handled above.
    return false;
}

// ---- Running: what each action does ----

struct Session {
    // References only; every referent is owned by runSessionText. stream is a reference so that
    // runListen can install the receiver for the rest of the session.
    Host& host;
    ViewerDriver& viewer;
    const SessionOptions& options;
    ImageFileWatcher& watcher;                // every image loaded from a file
    std::unique_ptr<StreamReceiver>& stream;  // renders streamed in, once "listen" ran
};

using Words = std::vector<std::string>;

// Truncates the stored double; numbers were checked as whole ints while parsing.
int intAt(const SessionAction& a, size_t i) {
    return static_cast<int>(a.numbers[i]);
}

// The image list entry numbered by the action's first argument (1 the first).
ImageEntry entryAt(Session& s, const SessionAction& a, std::string* error) {
    // Takes a fresh copy of the list on each call, so earlier removals are reflected. Position 1
    // is entries[0].
    std::vector<ImageEntry> entries = s.host.images().entries();
    int position = intAt(a, 0);
    if (position >= 1 && position <= static_cast<int>(entries.size())) return entries[size_t(position) - 1];
    *error = "image " + a.words[0] + " is not in the image list (" + std::to_string(entries.size()) + " images)";
    return nullptr;
}

PanelImpl* openPanel(Session& s, std::string* error) {
    // error is set only when no panel is open; the caller tests the returned pointer.
    if (!s.viewer.panel()) *error = "no viewer panel is open";
    return s.viewer.panel();
}

bool runImage(Session& s, const SessionAction& a, std::string* error) {
    ImageEntry entry = s.host.images().load(a.words[0], error);
    if (!entry) return false;
    std::string why;
    // Failing to watch the file is printed but does not fail the action.
    if (!s.watcher.watch(entry, a.words[0], &why)) std::fprintf(s.options.out, "not watched: %s\n", why.c_str());
    return true;
}

bool runWait(Session& s, const SessionAction& a, std::string*) {
    // A timeout is reported on out, not treated as a failure, so the script goes on.
    const int timeout = a.numbers.empty() ? 5000 : intAt(a, 0);
    if (!s.watcher.waitAndApply(timeout))
        std::fprintf(s.options.out, "wait: no image file changed in %d ms\n", timeout);
    return true;
}

bool runScene(Session& s, const SessionAction& a, std::string*) {
    const bool sized = !a.numbers.empty();
    // With no size argument the scene is 320x180; it always uses frame number 0.
    FloatImage scene = testSceneImage(sized ? intAt(a, 0) : 320, sized ? intAt(a, 1) : 180, 0);
    s.host.images().add("HDR test scene", std::move(scene));
    return true;
}

bool runModule(Session& s, const SessionAction& a, std::string* error) {
    // With no PATH, the viewer loads the module named by the session options.
    return s.viewer.loadModule(a.words.empty() ? s.options.defaultModule : a.words[0], error);
}

bool runInstance(Session& s, const SessionAction&, std::string* error) {
    return s.viewer.createInstance(error);
}

bool runOpen(Session& s, const SessionAction&, std::string* error) {
    return s.viewer.openInterface(error);
}

bool runPick(Session& s, const SessionAction& a, std::string* error) {
    // Any position from 0 goes to the popup as it is: past the list shows no image.
    return s.viewer.pickImage(intAt(a, 0), error, true);
}

// The Choice value for a role argument is the ViewerRole's int value, set by roles.
ViewerRole roleAt(const SessionAction& a, size_t i) {
    return static_cast<ViewerRole>(intAt(a, i));
}

bool runChannel(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.choose(ViewerRole::Channel, intAt(a, 0), error);
}

bool runRange(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.choose(ViewerRole::Range, intAt(a, 0), error);
}

bool runDrag(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.stepDrag(roleAt(a, 0), intAt(a, 1), error);
}

bool runPress(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.press(roleAt(a, 0), error);
}

bool runMove(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.pointerMove(intAt(a, 0), intAt(a, 1), false, error);
}

bool runDown(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.pointerButton(intAt(a, 0), intAt(a, 1), true, error);
}

bool runHold(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.pointerMove(intAt(a, 0), intAt(a, 1), true, error);
}

bool runUp(Session& s, const SessionAction& a, std::string* error) {
    return s.viewer.pointerButton(intAt(a, 0), intAt(a, 1), false, error);
}

bool runOption(Session& s, const SessionAction& a, std::string* error) {
    // The number of menu showings is taken before choosing, so a showing added by this choice can
    // be told apart from older ones.
    size_t shown = s.host.menus().showings().size();
    if (!s.viewer.chooseOption(intAt(a, 0), error)) return false;
    // The menu as the user saw it, and what was chosen.
    const std::vector<MenuShowing>& showings = s.host.menus().showings();
    if (showings.size() > shown) {
        const MenuShowing& showing = showings.back();
        const std::string items = menuLine(showing.items);
        // A chosen index below 0 means the menu was dismissed, as with "dismiss" (-1).
        std::string chosen = showing.chosen < 0 ? "nothing" : labelAsText(showing.items[showing.chosen]);
        std::fprintf(s.options.out, "menu: %s -> %s\n", items.c_str(), chosen.c_str());
    }
    return true;
}

bool runReplace(Session& s, const SessionAction& a, std::string* error) {
    ImageEntry entry = entryAt(s, a, error);
    // Short-circuits: replace runs only when the entry was found.
    return entry && s.host.images().replace(entry, a.words[1], error);
}

bool runRemove(Session& s, const SessionAction& a, std::string* error) {
    ImageEntry entry = entryAt(s, a, error);
    if (!entry) return false;
    // The watcher forgets the entry before the image list removes it.
    s.watcher.forget(entry);
    return s.host.images().remove(entry);
}

bool runEdit(Session& s, const SessionAction& a, std::string* error) {
    ImageEntry entry = entryAt(s, a, error);
    if (!entry) return false;
    const FloatImage* image = s.host.images().image(entry);
    int x = intAt(a, 1), y = intAt(a, 2);
    // The count arguments already exclude negatives; this checks x and y against the image's own
    // size. numbers holds N, x, y, r, g, b and an optional alpha at 0..6.
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) {
        *error = "pixel " + a.words[1] + " " + a.words[2] + " is outside image " + a.words[0] + " (" +
                 std::to_string(image->width) + " x " + std::to_string(image->height) + ")";
        return false;
    }
    // A seventh number exists only when the optional alpha was written.
    const float alpha = a.numbers.size() > 6 ? float(a.numbers[6]) : 1.0f;
    const float rgba[4] = {float(a.numbers[3]), float(a.numbers[4]), float(a.numbers[5]), alpha};
    return s.host.images().setPixel(entry, x, y, rgba);
}

bool runSave(Session& s, const SessionAction& a, std::string* error) {
    PanelImpl* panel = openPanel(s, error);
    if (!panel) return false;
    // savePicture is an optional callback of the session options; without it, save fails.
    if (!s.options.savePicture) {
        *error = "panel pictures are not available in this host";
        return false;
    }
    return s.options.savePicture(s.host, *panel, a.words[0], error);
}

bool runPrint(Session& s, const SessionAction&, std::string* error) {
    if (!openPanel(s, error)) return false;
    printFields(s.options.out, s.viewer);
    std::fprintf(s.options.out, "Image: %s\n", s.viewer.shownImage().c_str());
    return true;
}

bool runListen(Session& s, const SessionAction& a, std::string* error) {
    // Only one receiver per session; a second "listen" is refused.
    if (s.stream) {
        *error = "already listening on " + s.stream->address();
        return false;
    }
    FILE* out = s.options.out;
    // Each line the receiver reports is printed on out.
    auto stream = std::make_unique<StreamReceiver>(
        s.host.images(), [out](const std::string& line) { std::fprintf(out, "%s\n", line.c_str()); },
        StreamServerOptions{processImageLimits()});
    // A client asking for focus gets its image picked, as a user would, once a panel is open.
    stream->setFocusHandler([&s](ImageEntry entry) {
        // Finds the entry's list position and adds 1, because pickImage counts 1 as the first
        // image. Nothing happens without a panel or for an entry no longer listed.
        const std::vector<ImageEntry> entries = s.host.images().entries();
        const auto at = std::find(entries.begin(), entries.end(), entry);
        std::string ignored;
        if (s.viewer.panel() && at != entries.end()) s.viewer.pickImage(int(at - entries.begin()) + 1, &ignored);
    });
    // With no ADDR word an empty address is passed.
    if (!stream->listen(a.words.empty() ? "" : a.words[0], error)) return false;
    // The receiver is kept only once listen has succeeded, so a failed listen can be tried again.
    s.stream = std::move(stream);
    return true;
}

bool runWaitClients(Session& s, const SessionAction& a, std::string* error) {
    // The default wait is 10000 ms when MS is left out.
    const int clients = intAt(a, 0), timeout = a.numbers.size() > 1 ? intAt(a, 1) : 10000;
    if (!s.stream) {
        *error = "not listening: a \"listen\" action goes first";
        return false;
    }
    if (s.stream->waitForEndedClients(clients, timeout)) return true;
    *error = std::to_string(s.stream->endedClients()) + " of " + std::to_string(clients) + " clients ended in " +
             std::to_string(timeout) + " ms";
    return false;
}

// ---- The actions ----

constexpr long kMaxDragSteps = 100000;
// Upper bounds for the wait and wait-clients arguments.
constexpr long kMaxWaitMs = 600000;
constexpr long kMaxClientsAwaited = 1000000;

// An image of the image list, 1 the first.
Arg imageNumber() {
    // There is no upper bound here; entryAt checks the position against the current list.
    return whole("N", "image number", 1);
}

// Words match args by position, so optional args must come last for a short line to leave only
// those out.
struct Action {
    const char* verb;
    std::vector<Arg> args;  // optional ones last
    const char* what;       // as the README's action table says it
    bool (*run)(Session& s, const SessionAction& a, std::string* error);
};

// Built once on first use and shared by parsing, running and help.
const std::vector<Action>& actions() {
    static const std::vector<Action> table = {
        {"image", {text("FILE")}, "load an image file into the host's image list", runImage},
        {"scene",
         {optional(size("scene size", 8192))},
         "add the built-in HDR test scene (default 320x180), not-finite corner included, as \"HDR test scene\"",
         runScene},
        {"module",
         {optional(text("PATH"))},
         "load the viewer module (default: tonescope.so where the program finds its modules)",
         runModule},
        {"instance", {}, "create a viewer instance", runInstance},
        {"open", {}, "open its interface: builds and opens the \"Tonescope v3.0\" panel", runOpen},
        {"pick",
         {count("N", "image number")},
         "pick item N of the image popup (0 is \"none\", 1 the first image; past the list: no image)",
         runPick},
        {"channel",
         {choice("channel", {std::begin(kChannelNames), std::end(kChannelNames)})},
         "choose the channel",
         runChannel},
        {"range", {choice("range", {{"hdr", 0}, {"ldr", 1}})}, "choose the range, \"HDR\" or \"LDR\"", runRange},
        {"drag",
         {roles("drag button", {ViewerRole::ZoomDrag, ViewerRole::ScaleDrag, ViewerRole::OffsetDrag}),
          whole("STEPS", "step count", -kMaxDragSteps, kMaxDragSteps)},
         "step a drag button up (positive) or down (negative)",
         runDrag},
        {"press", {roles("button", {ViewerRole::Reset, ViewerRole::Selection})}, "press a button", runPress},
        {"move",
         {whole("X", "coordinate"), whole("Y", "coordinate")},
         "move the pointer to panel x y, no button held",
         runMove},
        {"down", {whole("X", "coordinate"), whole("Y", "coordinate")}, "press the button at panel x y", runDown},
        {"hold",
         {whole("X", "coordinate"), whole("Y", "coordinate")},
         "move the pointer with the button held",
         runHold},
        {"up", {whole("X", "coordinate"), whole("Y", "coordinate")}, "release the button at panel x y", runUp},
        {"option",
         // The menu's items in order, then "dismiss" (-1: no item chosen).
         {choice("option", {{"info", 0}, {"autoupdate", 1}, {"recalc", 2}, {"quickhisto", 3}, {"dismiss", -1}})},
         "choose an item of the options menu or dismiss it; prints the menu as shown (switches as [x] on, "
         "[ ] off) and what was chosen",
         runOption},
        {"replace", {imageNumber(), text("FILE")}, "reload image N (1 the first) from a file", runReplace},
        {"remove", {imageNumber()}, "remove image N from the image list", runRemove},
        {"edit",
         {imageNumber(), count("X", "x"), count("Y", "y"), number("R", "red"), number("G", "green"),
          number("B", "blue"), optional(number("A", "alpha"))},
         "set one pixel of image N (alpha 1 when left out)",
         runEdit},
        {"wait",
         {optional(count("MS", "wait time", kMaxWaitMs))},
         "wait up to MS milliseconds (default 5000) for image files to change on disk, reload those that did",
         runWait},
        {"save", {text("FILE")}, "save a picture of the panel as PNG", runSave},
        {"print",
         {},
         "print the \"High: \", \"Low : \", \"Pos: \" and \"Val: \" fields, then \"Image: \" and the image the "
         "popup names (none for none)",
         runPrint},
        {"listen",
         {optional(text("ADDR"))},
         "serve renders for the rest of the session as a tev display server (default 127.0.0.1:14158)",
         runListen},
        {"wait-clients",
         {whole("N", "client count", 1, kMaxClientsAwaited), optional(count("MS", "wait time", kMaxWaitMs))},
         "wait until N clients have left and all they sent is applied (fail after MS, default 10000)",
         runWaitClients},
    };
    return table;
}

// A linear search by exact verb; an unknown verb gives nullptr.
const Action* findAction(const std::string& verb) {
    for (const Action& action : actions()) {
        if (verb == action.verb) return &action;
    }
    return nullptr;
}

// Optional args are bracketed; for example, "edit N X Y R G B [A]".
std::string usageOf(const Action& action) {
    std::string usage = action.verb;
    for (const Arg& arg : action.args) usage += " " + (arg.optional ? "[" + arg.shown + "]" : arg.shown);
    return usage;
}

// Prints the info messages modules showed since the last call.
void printNewMessages(Host& host, FILE* out, size_t* shown) {
    // shown moves past each printed message, so each one is printed only once.
    const std::vector<InfoMessage>& all = host.messages().all();
    for (; *shown < all.size(); ++*shown) {
        std::fprintf(out, "%s\n", messageLine(all[*shown]).c_str());
    }
}

// Shared by the text check and the file read, so both give the same message.
std::string tooLong(const std::string& name) {
    return name + ": longer than 1 MiB (" + std::to_string(kMaxSessionScriptBytes) +
           " bytes), the most a session script may hold";
}

}  // namespace

// Built once, in the table's order, from each action's usage and description.
const std::vector<SessionActionHelp>& sessionActionHelp() {
    static const std::vector<SessionActionHelp> help = [] {
        std::vector<SessionActionHelp> list;
        for (const Action& action : actions()) list.push_back({usageOf(action), action.what});
        return list;
    }();
    return help;
}

// The action is reset first, so a blank or comment line returns true with an empty verb.
bool parseSessionLine(const std::string& line, SessionAction* action, std::string* error) {
    *action = SessionAction{};
    const size_t first = line.find_first_not_of(" \t\r\v\f");
    // A '#' counts as a comment only as the first non-blank character.
    if (first == std::string::npos || line[first] == '#') return true;
    std::istringstream stream(line);
    std::string verb;
    // The verb is the first whitespace-separated word. The stream also treats '\r' as blank, so
    // CRLF lines parse.
    stream >> verb;
    const Action* known = findAction(verb);
    if (!known) {
        *error = "unknown action \"" + verb + "\"";
        return false;
    }
    Words words;
    for (std::string word; stream >> word;) words.push_back(word);
    size_t required = 0;
    // edit has 6 required args and 7 in all, so 5 or 8 words are refused with its usage.
    for (const Arg& arg : known->args) required += arg.optional ? 0 : 1;
    if (words.size() < required || words.size() > known->args.size()) {
        *error = "\"" + verb + "\" takes: " + usageOf(*known);
        return false;
    }
    std::vector<double> numbers;
    // Each word is parsed against the arg at the same position; the first bad word stops the line.
    for (size_t i = 0; i < words.size(); ++i) {
        if (!parseArg(known->args[i], words[i], &numbers, error)) return false;
    }
    action->verb = verb;
    action->words = std::move(words);
    action->numbers = std::move(numbers);
    return true;
}

bool parseSessionScript(const std::string& text, const std::string& name, std::vector<SessionAction>* actions,
                        std::string* error) {
    // Emptied first, so a failure never leaves actions from an earlier call.
    actions->clear();
    if (text.size() > kMaxSessionScriptBytes) {
        *error = tooLong(name);
        return false;
    }
    int lineNumber = 0;
    // Every failure clears actions, so a partly parsed script is never returned.
    auto refuse = [&](const std::string& what) {
        *error = name + ":" + std::to_string(lineNumber) + ": " + what;
        actions->clear();
        return false;
    };
    // Lines are split on '\n'. A trailing newline adds no empty line: "a\nb\n" gives two lines,
    // because start reaches the end.
    for (size_t start = 0; start < text.size();) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > kMaxSessionLineBytes)
            return refuse("longer than " + std::to_string(kMaxSessionLineBytes) + " bytes");
        if (line.find('\0') != std::string::npos) return refuse("holds a NUL byte; a session script is text");
        SessionAction action;
        std::string reason;
        if (!parseSessionLine(line, &action, &reason)) return refuse(reason);
        // Blank and comment lines are skipped but still counted, so lineNumber matches the file.
        if (action.verb.empty()) continue;
        action.lineNumber = lineNumber;
        actions->push_back(std::move(action));
    }
    return true;
}

int runSessionText(const std::string& name, const std::string& text, Host& host, ViewerDriver& viewer,
                   const SessionOptions& options) {
    std::vector<SessionAction> script;
    std::string error;
    // A parse error stops the run before any action has touched the host.
    if (!parseSessionScript(text, name, &script, &error)) {
        std::fprintf(stderr, "%s%s\n", options.errorPrefix.c_str(), error.c_str());
        return 1;
    }
    ImageFileWatcher watcher(host,
                             [&options](const std::string& line) { std::fprintf(options.out, "%s\n", line.c_str()); });
    std::unique_ptr<StreamReceiver> stream;
    Session session{host, viewer, options, watcher, stream};
    // Messages shown before the script starts are not printed.
    size_t messagesShown = host.messages().all().size();
    for (const SessionAction& action : script) {
        error.clear();
        // findAction cannot fail here, because parsing accepted only known verbs.
        bool ok = findAction(action.verb)->run(session, action, &error);
        if (!ok) {
            // A run function may fail without a message; the verb is named instead.
            if (error.empty()) error = "\"" + action.verb + "\" failed";
            // out is flushed before writing to stderr, so output appears in the order it happened.
            std::fflush(options.out);
            std::fprintf(stderr, "%s%s:%d: %s\n", options.errorPrefix.c_str(), name.c_str(), action.lineNumber,
                         error.c_str());
            return 1;
        }
        printNewMessages(host, options.out, &messagesShown);
        std::fflush(options.out);
    }
    return 0;
}

bool readSessionScript(const std::string& path, std::string* text, std::string* error) {
    if (path.empty()) {
        *error = "the session script's path is empty";
        return false;
    }
    // O_CLOEXEC keeps the descriptor from passing to any child process.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path +
                 (errno == ENOENT ? ": no such file" : ": cannot be read (" + std::string(std::strerror(errno)) + ")");
        return false;
    }
    struct stat info {};
    // A failing fstat is not fatal; only a confirmed folder is refused here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        *error = path + ": is a folder, not a session script";
        return false;
    }
    // Read one byte past the limit to tell a full script from a longer one;
    // a device such as /dev/zero stops there too.
    text->clear();
    char buffer[65536];
    // A script of exactly the limit reads once more and gets 0. One chunk can overshoot by up to
    // 64 KiB, which still exceeds the limit and is refused below.
    while (text->size() <= kMaxSessionScriptBytes) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = path + ": cannot be read (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text->append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (text->size() > kMaxSessionScriptBytes) {
        *error = tooLong(path);
        text->clear();
        return false;
    }
    return true;
}

int runSessionScript(const std::string& path, const SessionOptions& options) {
    std::string text, error;
    if (!readSessionScript(path, &text, &error)) {
        std::fprintf(stderr, "%s%s\n", options.errorPrefix.c_str(), error.c_str());
        return 1;
    }
    // Each script runs against a fresh Host and ViewerDriver, so no state carries over between
    // scripts.
    Host host;
    ViewerDriver viewer(host);
    return runSessionText(path, text, host, viewer, options);
}

}  // namespace standin

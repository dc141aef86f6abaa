#include "host/drivers/session_script.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/drivers/argument_checks.h"
#include "host/services/control_metrics.h"
#include "host/drivers/test_scene.h"

namespace standin {

namespace {

struct Verb {
    const char* name;
    int minArgs;
    int maxArgs;
    const char* usage;
};

const Verb kVerbs[] = {
    {"image", 1, 1, "image FILE"},
    {"scene", 0, 1, "scene [WxH]"},
    {"module", 0, 1, "module [PATH]"},
    {"instance", 0, 0, "instance"},
    {"open", 0, 0, "open"},
    {"pick", 1, 1, "pick N"},
    {"channel", 1, 1, "channel bw|r|g|b"},
    {"drag", 2, 2, "drag zoom|scale|offset STEPS"},
    {"press", 1, 1, "press reset|selection"},
    {"move", 2, 2, "move X Y"},
    {"down", 2, 2, "down X Y"},
    {"hold", 2, 2, "hold X Y"},
    {"up", 2, 2, "up X Y"},
    {"option", 1, 1, "option info|autoupdate|recalc|quickhisto|dismiss"},
    {"replace", 2, 2, "replace N FILE"},
    {"remove", 1, 1, "remove N"},
    {"edit", 6, 7, "edit N X Y R G B [A]"},
    {"save", 1, 1, "save FILE"},
    {"print", 0, 0, "print"},
};

bool parseInt(const std::string& word, const char* what, double* value, std::string* error) {
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        *error = std::string(what) + " \"" + word + "\" is not a whole number";
        return false;
    }
    *value = static_cast<double>(parsed);
    return true;
}

bool parseFloat(const std::string& word, const char* what, double* value, std::string* error) {
    errno = 0;
    char* end = nullptr;
    float parsed = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != '\0' || errno == ERANGE) {
        *error = std::string(what) + " \"" + word + "\" is not a number";
        return false;
    }
    *value = parsed;
    return true;
}

int optionIndex(const std::string& word) {
    const char* names[] = {"info", "autoupdate", "recalc", "quickhisto"};
    if (word == "dismiss") return -1;
    for (int i = 0; i < 4; ++i) {
        if (word == names[i]) return i;
    }
    return -2;
}

ImageEntry imageAt(Host& host, int position) {
    std::vector<ImageEntry> entries = host.images().entries();
    if (position < 1 || position > static_cast<int>(entries.size())) return nullptr;
    return entries[static_cast<size_t>(position) - 1];
}

// Prints the info messages modules showed since the last call.
void printNewMessages(Host& host, FILE* out, size_t* shown) {
    const std::vector<InfoMessage>& all = host.messages().all();
    for (; *shown < all.size(); ++*shown) {
        const InfoMessage& m = all[*shown];
        std::fprintf(out, "%s: %s%s%s\n", m.kind.c_str(), m.text1.c_str(), m.text2.empty() ? "" : " | ",
                     m.text2.c_str());
    }
    std::fflush(out);
}

}  // namespace

bool parseSessionLine(const std::string& line, SessionAction* action, std::string* error) {
    std::istringstream stream(line);
    std::string verb;
    *action = SessionAction{};
    if (!(stream >> verb) || verb[0] == '#') return true;
    const Verb* known = nullptr;
    for (const Verb& v : kVerbs) {
        if (verb == v.name) known = &v;
    }
    if (!known) {
        *error = "unknown action \"" + verb + "\"";
        return false;
    }
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    if (static_cast<int>(words.size()) < known->minArgs || static_cast<int>(words.size()) > known->maxArgs) {
        *error = "\"" + verb + "\" takes: " + known->usage;
        return false;
    }
    action->verb = verb;
    action->words = words;
    double number = 0;
    if (verb == "pick" || verb == "remove" || verb == "replace") {
        if (!parseInt(words[0], "image number", &number, error)) return false;
        action->numbers.push_back(number);
    } else if (verb == "move" || verb == "down" || verb == "hold" || verb == "up") {
        for (const std::string& word : words) {
            if (!parseInt(word, "coordinate", &number, error)) return false;
            action->numbers.push_back(number);
        }
    } else if (verb == "channel") {
        if (channelFromName(words[0]) < 0) {
            *error = "channel \"" + words[0] + "\" is not one of bw, r, g, b";
            return false;
        }
        action->numbers.push_back(channelFromName(words[0]));
    } else if (verb == "option") {
        if (optionIndex(words[0]) < -1) {
            *error = "option \"" + words[0] + "\" is not one of info, autoupdate, recalc, quickhisto, dismiss";
            return false;
        }
        action->numbers.push_back(optionIndex(words[0]));
    } else if (verb == "drag") {
        if (!viewerRoleFromName(words[0], &action->role) ||
            (action->role != ViewerRole::ZoomDrag && action->role != ViewerRole::ScaleDrag &&
             action->role != ViewerRole::OffsetDrag)) {
            *error = "drag button \"" + words[0] + "\" is not one of zoom, scale, offset";
            return false;
        }
        if (!parseInt(words[1], "step count", &number, error)) return false;
        if (std::fabs(number) > 100000) {
            *error = "step count " + words[1] + " is more than 100000 steps";
            return false;
        }
        action->numbers.push_back(number);
    } else if (verb == "press") {
        if (!viewerRoleFromName(words[0], &action->role) ||
            (action->role != ViewerRole::Reset && action->role != ViewerRole::Selection)) {
            *error = "button \"" + words[0] + "\" is not one of reset, selection";
            return false;
        }
    } else if (verb == "scene") {
        int width = 320, height = 180;
        if (!words.empty()) {
            long long w = 0, h = 0;
            if (!parseSizeText(words[0], &w, &h) || w < 1 || h < 1 || w > 8192 || h > 8192) {
                *error = "scene size \"" + words[0] + "\" is not WIDTHxHEIGHT, each from 1 to 8192";
                return false;
            }
            width = static_cast<int>(w);
            height = static_cast<int>(h);
        }
        action->numbers = {double(width), double(height)};
    } else if (verb == "edit") {
        const char* what[] = {"image number", "x", "y", "red", "green", "blue", "alpha"};
        for (size_t i = 0; i < words.size(); ++i) {
            bool ok = i < 3 ? parseInt(words[i], what[i], &number, error)
                            : parseFloat(words[i], what[i], &number, error);
            if (!ok) return false;
            action->numbers.push_back(number);
        }
        if (words.size() == 6) action->numbers.push_back(1.0);
    }
    return true;
}

int runSessionText(const std::string& name, const std::string& text, Host& host, ViewerDriver& viewer,
                   const SessionOptions& options) {
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    size_t messagesShown = host.messages().all().size();
    auto stop = [&](const std::string& what) {
        std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), lineNumber, what.c_str());
        return 1;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        SessionAction action;
        std::string error;
        if (!parseSessionLine(line, &action, &error)) return stop(error);
        const std::string& verb = action.verb;
        if (verb.empty()) continue;
        const std::vector<std::string>& w = action.words;
        const std::vector<double>& n = action.numbers;
        bool ok = true;
        if (verb == "image") {
            ok = host.images().load(w[0], &error) != nullptr;
        } else if (verb == "scene") {
            FloatImage scene = testSceneImage(static_cast<int>(n[0]), static_cast<int>(n[1]), 0);
            zeroNotFinite(scene.rgba.data(), scene.rgba.size());
            host.images().add("HDR test scene", std::move(scene));
        } else if (verb == "module") {
            ok = viewer.loadModule(w.empty() ? options.defaultModule : w[0], &error);
        } else if (verb == "instance") {
            ok = viewer.createInstance(&error);
        } else if (verb == "open") {
            ok = viewer.openInterface(&error);
        } else if (verb == "pick") {
            // Any number goes to the popup as it is: one past the list
            // shows no image.
            ok = viewer.pickImage(static_cast<int>(n[0]), &error, true);
        } else if (verb == "channel") {
            ok = viewer.chooseChannel(static_cast<int>(n[0]), &error);
        } else if (verb == "drag") {
            ok = viewer.stepDrag(action.role, static_cast<int>(n[0]), &error);
        } else if (verb == "press") {
            ok = viewer.press(action.role, &error);
        } else if (verb == "move" || verb == "hold") {
            ok = viewer.pointerMove(static_cast<int>(n[0]), static_cast<int>(n[1]), verb == "hold", &error);
        } else if (verb == "down") {
            ok = viewer.pointerPress(static_cast<int>(n[0]), static_cast<int>(n[1]), &error);
        } else if (verb == "up") {
            ok = viewer.pointerRelease(static_cast<int>(n[0]), static_cast<int>(n[1]), &error);
        } else if (verb == "option") {
            size_t shown = host.menus().showings().size();
            ok = viewer.chooseOption(static_cast<int>(n[0]), &error);
            // The menu as the user saw it, and what was chosen.
            const std::vector<MenuShowing>& showings = host.menus().showings();
            if (ok && showings.size() > shown) {
                const MenuShowing& showing = showings.back();
                std::string items;
                for (const std::string& item : showing.items) items += (items.empty() ? "" : " | ") + labelAsText(item);
                std::string chosen = showing.chosen < 0 ? "nothing" : labelAsText(showing.items[showing.chosen]);
                std::fprintf(options.out, "menu: %s -> %s\n", items.c_str(), chosen.c_str());
            }
        } else if (verb == "replace" || verb == "remove" || verb == "edit") {
            ImageEntry entry = imageAt(host, static_cast<int>(n[0]));
            if (!entry) {
                error = "image " + w[0] + " is not in the image list (" +
                        std::to_string(host.images().entries().size()) + " images)";
                ok = false;
            } else if (verb == "replace") {
                ok = host.images().replace(entry, w[1], &error);
            } else if (verb == "remove") {
                ok = host.images().remove(entry);
            } else {
                const FloatImage* image = host.images().image(entry);
                int x = static_cast<int>(n[1]), y = static_cast<int>(n[2]);
                if (x < 0 || y < 0 || x >= image->width || y >= image->height) {
                    error = "pixel " + w[1] + " " + w[2] + " is outside image " + w[0] + " (" +
                            std::to_string(image->width) + " x " + std::to_string(image->height) + ")";
                    ok = false;
                } else {
                    const float rgba[4] = {float(n[3]), float(n[4]), float(n[5]), float(n[6])};
                    ok = host.images().setPixel(entry, x, y, rgba);
                }
            }
        } else if (verb == "save") {
            if (!viewer.panel()) {
                error = "no viewer panel is open";
                ok = false;
            } else if (!options.savePicture) {
                error = "panel pictures are not available in this host";
                ok = false;
            } else {
                ok = options.savePicture(host, *viewer.panel(), w[0], &error);
            }
        } else if (verb == "print") {
            if (!viewer.panel()) {
                error = "no viewer panel is open";
                ok = false;
            } else {
                const ViewerRole fields[] = {ViewerRole::High, ViewerRole::Low, ViewerRole::Pos, ViewerRole::Val};
                for (ViewerRole field : fields) {
                    ControlImpl* c = viewer.control(field);
                    if (c) std::fprintf(options.out, "%s%s\n", c->label.c_str(), c->text.c_str());
                }
                std::fflush(options.out);
            }
        }
        if (!ok) return stop(error.empty() ? "\"" + verb + "\" failed" : error);
        printNewMessages(host, options.out, &messagesShown);
    }
    return 0;
}

int runSessionScript(const std::string& path, const SessionOptions& options) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    Host host;
    ViewerDriver viewer(host);
    return runSessionText(path, text.str(), host, viewer, options);
}

}  // namespace standin

// The README as the tests read it: its tables, cell by cell, and its code
// blocks, so that the tests can hold the program to what it says.
#ifndef TESTS_SUPPORT_README_TABLES_H
#define TESTS_SUPPORT_README_TABLES_H

#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> readmeLines() {
    std::ifstream readme(std::string(TEST_SOURCE_DIR) + "/../README.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(readme, line);) lines.push_back(line);
    return lines;
}

// A cell of a Markdown table as plain text: code marks dropped, "\|" as "|",
// outer spaces trimmed.
inline std::string plainCell(const std::string& cell) {
    std::string text;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '`') continue;
        if (cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '|') continue;
        text += cell[i];
    }
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The rows of the README's table whose header line is `header`, each as its
// plain cells (split at every "|" not written "\|").
inline std::vector<std::vector<std::string>> readmeTable(const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (const std::string& line : readmeLines()) {
        if (line == header) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("|---", 0) == 0) continue;
        if (line.empty() || line[0] != '|') break;
        std::vector<std::string> cells;
        size_t start = 1;
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|' && line[i - 1] != '\\') {
                cells.push_back(plainCell(line.substr(start, i - start)));
                start = i + 1;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

// The text of the README's code block that opens with "```" + `kind`.
inline std::string readmeBlock(const std::string& kind) {
    std::string text;
    bool inside = false;
    for (const std::string& line : readmeLines()) {
        if (line == "```" + kind) {
            inside = true;
        } else if (inside && line == "```") {
            break;
        } else if (inside) {
            text += line + "\n";
        }
    }
    return text;
}

}  // namespace testsupport

#endif

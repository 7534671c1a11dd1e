// A table of a documentation page between two marker comments, for the tests
// that perform every row: first column -> the other columns, trimmed.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace doc {

// The rows between the line that starts with begin and the one that starts
// with end, after the header and the rule under it.
inline std::map<std::string, std::vector<std::string>> table(const char* path,
                                                             const std::string& begin,
                                                             const std::string& end) {
    std::ifstream in(path);
    std::map<std::string, std::vector<std::string>> rows;
    std::string line;
    bool inside = false;
    int header = 0;
    while (std::getline(in, line)) {
        if (line.rfind(begin, 0) == 0) {
            inside = true;
            continue;
        }
        if (inside && line.rfind(end, 0) == 0) break;
        if (!inside || line.empty()) continue;
        if (header < 2) {  // the column names and the rule under them
            ++header;
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream cellStream(line.substr(1));
        std::string cell;
        while (std::getline(cellStream, cell, '|')) {
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        if (cells.size() >= 3) {
            rows[cells[0]] = std::vector<std::string>(cells.begin() + 1, cells.end());
        }
    }
    return rows;
}

}  // namespace doc

// A standard's table of allowed calls, typed in as the FMI notes give it, held
// against a version's own table of calls (src/fmi/fmiN/calls.h): every
// function a row names that the FMU provides must be allowed exactly in the
// row's columns of the phases the FMU has, and every function of the FMU's
// table must be named by a row.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "fmi/common/call_rules.h"

namespace calltable {

using quaystone::callAllowed;
using quaystone::CallRule;

// Functions as a row names them: "A, B" and "Get{Real,Integer}" expand to
// the names they stand for, each with the version's prefix.
inline std::vector<std::string> namesOf(const std::string& row, const std::string& prefix) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < row.size()) {
        std::size_t end = at;
        int depth = 0;
        while (end < row.size() && (depth > 0 || row[end] != ',')) {
            depth += row[end] == '{' ? 1 : row[end] == '}' ? -1 : 0;
            ++end;
        }
        std::string item = row.substr(at, end - at);
        item.erase(0, item.find_first_not_of(' '));
        const auto open = item.find('{');
        if (open == std::string::npos) {
            names.push_back(prefix + item);
        } else {
            const std::string head = item.substr(0, open);
            const std::string tail = item.substr(item.find('}') + 1);
            std::string inner = item.substr(open + 1, item.find('}') - open - 1);
            std::size_t from = 0;
            while (from <= inner.size()) {
                const std::size_t comma = std::min(inner.find(',', from), inner.size());
                names.push_back(prefix + head + inner.substr(from, comma - from) + tail);
                from = comma + 1;
            }
        }
        at = end + 1;
    }
    return names;
}

// A cell that allows the call: "x", a condition's number or letter. An empty
// one does not; one the notes leave open (it starts with "(") may be either.
enum class Cell { allowed, refused, open };
inline Cell cellOf(const std::string& cell) {
    if (cell.empty()) return Cell::refused;
    return cell[0] == '(' ? Cell::open : Cell::allowed;
}

struct NotesRow {
    std::string functions;
    std::vector<std::string> cells;  // one per column of the notes' table
};

// columnOfPhase[p]: the notes' column of the FMU's phase p. provided: the
// function has a row in the FMU's table (otherwise it must have none, and is
// answered with its reason in every phase).
template <std::size_t n>
void holdAgainstNotes(const CallRule (&rules)[n], const std::vector<NotesRow>& notes,
                      const std::vector<std::size_t>& columnOfPhase, const std::string& prefix,
                      const std::set<std::string>& notProvided) {
    std::set<std::string> named;
    for (const NotesRow& row : notes) {
        for (const std::string& name : namesOf(row.functions, prefix)) {
            SCOPED_TRACE(name);
            named.insert(name);
            const CallRule* rule = nullptr;
            for (const CallRule& r : rules) {
                if (name == r.name) rule = &r;
            }
            if (notProvided.count(name) != 0) {
                EXPECT_EQ(rule, nullptr) << "a function the FMU does not provide has a row";
                continue;
            }
            ASSERT_NE(rule, nullptr) << "no row in the FMU's table";
            for (std::size_t p = 0; p < columnOfPhase.size(); ++p) {
                const Cell cell = cellOf(row.cells.at(columnOfPhase[p]));
                if (cell == Cell::open) continue;
                EXPECT_EQ(callAllowed(*rule, static_cast<std::uint32_t>(p)), cell == Cell::allowed)
                    << "phase " << p << ", the notes' cell \"" << row.cells[columnOfPhase[p]]
                    << "\"";
            }
        }
    }
    for (const CallRule& r : rules) {
        EXPECT_EQ(named.count(r.name), 1u) << r.name << " is named by no row of the notes";
    }
}

}  // namespace calltable

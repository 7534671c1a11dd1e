// What a bad-input test sees of the variants of one documented row: each call's
// status, and its one logged message against the row's template with its
// placeholders (<call>, <vr>, ...) filled in as that variant calls for. All
// variants of a row must agree; the first that does not is what the row
// reads. The rows of the tables in docs/testing.md are keyed by short ids;
// checkRow holds one performed case against its row (one test per row), and
// checkCoverage that every row has a case and every case a row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/master/test_master.h"
#include "tests/support/doc_table.h"

namespace badinput {

using Subs = std::vector<std::pair<std::string, std::string>>;
inline const char* const none = "—";

inline std::string expand(std::string text, const Subs& subs) {
    for (const auto& [from, to] : subs) {
        for (auto at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

struct Row {
    std::string result;
    std::string logged;
};

class Seen {
public:
    // logged: the table's cell (a template in backticks, or "—"); category
    // and status: what every message of the row is logged under.
    Seen(std::string logged, std::string category, int status)
        : logged_(std::move(logged)), category_(std::move(category)), status_(status) {}

    // One variant's result (as the table writes it); its messages are taken
    // from the records, which are cleared for the next variant.
    void add(const std::string& result, const Subs& subs) {
        results_.push_back(result);
        const auto records = testmaster::logRecords();
        std::string got = none;
        if (records.size() > 1) {
            got = "more than one message";
        } else if (records.size() == 1) {
            const auto& r = records[0];
            got = "`" + r.message + "`";
            if (r.category != category_ || static_cast<int>(r.status) != status_) {
                got = "not under " + category_ + ": " + got;
            } else if (got == expand(logged_, subs)) {
                got = logged_;
            }
        }
        logs_.push_back(got);
        testmaster::resetRecords();
    }

    Row row() const {
        for (std::size_t i = 1; i < results_.size(); ++i) {
            if (results_[i] != results_[0] || logs_[i] != logs_[0]) {
                return Row{"variant " + std::to_string(i) + ": " + results_[i], logs_[i]};
            }
        }
        return results_.empty() ? Row{"no variant", ""} : Row{results_[0], logs_[0]};
    }

private:
    std::string logged_;
    std::string category_;
    int status_;
    std::vector<std::string> results_;
    std::vector<std::string> logs_;
};

using Cases = std::map<std::string, std::function<Row(const std::string&)>>;

// Where a page's table lies: the page and the marker comments around it.
struct Table {
    const char* page;
    const char* begin;
    const char* end;
};

// The table's rows by their id (the first column, without its backticks):
// the sentence, the result, the logged message and what comes afterwards.
inline std::map<std::string, std::vector<std::string>> rowsOf(const Table& t) {
    std::map<std::string, std::vector<std::string>> rows;
    for (auto& [cell, rest] : doc::table(t.page, t.begin, t.end)) {
        std::string id = cell;
        id.erase(std::remove(id.begin(), id.end(), '`'), id.end());
        rows[id] = rest;
    }
    return rows;
}

inline std::vector<std::string> rowIds(const Table& t) {
    std::vector<std::string> ids;
    for (const auto& [id, rest] : rowsOf(t)) ids.push_back(id);
    return ids;
}

// A test's name for a row: its id with '_' for '-'.
struct RowName {
    std::string operator()(const ::testing::TestParamInfo<std::string>& info) const {
        std::string name = info.param;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    }
};

// The row's case performed with its logged cell, its result and message
// compared with the row's.
inline void checkRow(const Table& t, const std::string& id, const Cases& performed) {
    const auto rows = rowsOf(t);
    const auto row = rows.find(id);
    ASSERT_NE(row, rows.end()) << "no row " << id << " in " << t.page;
    const auto perform = performed.find(id);
    ASSERT_NE(perform, performed.end()) << "row " << id << " of " << t.page << " has no case";
    ASSERT_GE(row->second.size(), 3u) << "row " << id << " has too few columns";
    testmaster::resetRecords();
    const Row seen = perform->second(row->second[2]);
    EXPECT_EQ(seen.result, row->second[1]) << row->second[0];
    EXPECT_EQ(seen.logged, row->second[2]) << row->second[0];
    testmaster::failAllocation(0);
}

// A case without a row and a row without a case both fail.
inline void checkCoverage(const Table& t, const Cases& performed) {
    const auto rows = rowsOf(t);
    ASSERT_FALSE(rows.empty()) << "no table after " << t.begin << " in " << t.page;
    for (const auto& [id, perform] : performed) {
        EXPECT_EQ(rows.count(id), 1u) << "a case with no row in " << t.page << ": " << id;
    }
    for (const auto& [id, row] : rows) {
        EXPECT_EQ(performed.count(id), 1u) << "a row of " << t.page << " that no test performs: " << id;
    }
}

}  // namespace badinput

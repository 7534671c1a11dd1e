// What a bad-input test sees of the variants of one documented row: each call's
// status, and its one logged message against the row's template with its
// placeholders (<call>, <vr>, ...) filled in as that variant calls for. All
// variants of a row must agree; the first that does not is what the row
// reads. checkTable holds every performed case against the table in docs/testing.md.
#pragma once

#include <gtest/gtest.h>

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

// Every case performed with its row's logged cell, its result and message
// compared with the row's; a case without a row and a row without a case
// both fail.
inline void checkTable(const char* page, const std::string& begin, const std::string& end,
                       const Cases& performed) {
    const auto table = doc::table(page, begin, end);
    ASSERT_FALSE(table.empty()) << "no table after " << begin << " in " << page;
    for (const auto& [what, perform] : performed) {
        SCOPED_TRACE(what);
        testmaster::resetRecords();
        const auto row = table.find(what);
        if (row == table.end()) {
            ADD_FAILURE() << "no row in " << page << " for: " << what;
            continue;
        }
        const Row seen = perform(row->second[1]);
        EXPECT_EQ(seen.result, row->second[0]);
        EXPECT_EQ(seen.logged, row->second[1]);
        testmaster::failAllocation(0);
    }
    for (const auto& [what, row] : table) {
        EXPECT_TRUE(performed.count(what) == 1)
            << "row of " << page << " that no test performs: " << what;
    }
}

}  // namespace badinput

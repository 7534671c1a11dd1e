// What a bad-input test sees of the variants of one README row: each call's
// status, and its one logged message against the row's template with its
// placeholders (<call>, <vr>, ...) filled in as that variant calls for. All
// variants of a row must agree; the first that does not is what the row
// reads. Plain C++ over the test master's log records.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/master/test_master.h"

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
    // logged: the README's cell (a template in backticks, or "—"); category
    // and status: what every message of the row is logged under.
    Seen(std::string logged, std::string category, int status)
        : logged_(std::move(logged)), category_(std::move(category)), status_(status) {}

    // One variant's result (as the README writes it); its messages are taken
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

}  // namespace badinput

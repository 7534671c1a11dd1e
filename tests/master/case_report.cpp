/*
 * Prints a line for each case as it is reported, counts passes and failures, and turns the failure
 * count into the exit code.
 */
#include "tests/master/case_report.h"

#include <cstdio>

#include "tests/support/bits.h"

namespace testmaster {

void CaseReport::operator()(bool ok, const std::string& name, const std::string& detail) {
    ++(ok ? passed_ : failed_);
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
}

int CaseReport::finish() const {
    std::printf("%d passed, %d failed\n", passed_, failed_);
    // A run with no cases also returns 0.
    return failed_ == 0 ? 0 : 1;
}

std::string quoted(const char* s) {
    // The null check comes first because std::string cannot be built from a null pointer.
    return s == nullptr ? "null" : "\"" + std::string(s) + "\"";
}

std::string fixtureDifference(const FixtureResult& r, const char* recorded) {
    return "step " + std::to_string(r.step) + ", value reference " +
           std::to_string(r.valueReference) + ": " + recorded + " " + hex16(r.expected) +
           ", here " + hex16(r.actual) + " (line " + std::to_string(r.line) + ")";
}

}  // namespace testmaster

// How the plain masters report (the Windows master under wine, the FMI 3.0
// platform master natively, under qemu and under wine): one line per case,
// "ok" or "FAIL" with its detail, and "N passed, N failed" at the end.
#pragma once

#include <string>

#include "tests/master/fixture_runner.h"

namespace testmaster {

class CaseReport {
public:
    void operator()(bool ok, const std::string& name, const std::string& detail = "");
    // The closing line; the exit code, non-zero when a case failed.
    int finish() const;

private:
    int passed_ = 0;
    int failed_ = 0;
};

// A string as the report shows it: in quotes, or null.
std::string quoted(const char* s);

// Where a recorded scenario first differs, against the platform that
// recorded it: step, value reference and both values' bits.
std::string fixtureDifference(const FixtureResult& r, const char* recorded);

}  // namespace testmaster

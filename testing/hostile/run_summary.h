// The hostile run's summary: cases, commands, failures (each with its case, mutation, command and
// the line that reproduces it), warnings and notes, and whether the run covered what it should.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "case_walk.h"

namespace hostile {

struct RunTotals {
    int targetedCases = 0;       // in the catalogue
    int targetedRun = 0;         // of those, run
    int randomRun = 0;
    bool selectedOnly = false;   // only the cases named with --case ran
    double seconds = 0;
    double secondsBound = 0;
    uint64_t seed = 0;
    std::string reproduce;       // the command line that reruns a case, ending before the case number
};

// One line per failure as soon as a case ends (the run's log).
void printCaseFailures(std::ostream& out, const CaseReport& report, const std::string& reproduce);
// The whole summary; returns true when the run passed (no failure, every targeted case run).
bool writeSummary(std::ostream& out, const std::vector<CaseReport>& reports, const RunTotals& totals);

}  // namespace hostile

// Writes the run's summary and the failure lines of each case.
#include "run_summary.h"

#include <cstdio>

namespace hostile {
namespace {

// Maps a finding kind to the four-letter tag that opens its line. The empty string after the
// switch is returned only for a value outside the three enumerators.
const char* kindText(FindingKind kind) {
    switch (kind) {
    case FindingKind::Failure: return "FAIL";
    case FindingKind::Warning: return "WARN";
    case FindingKind::Note: return "NOTE";
    }
    return "";
}

// Writes the tagged line with the case number and name, then the case's mutation. The command
// appears only when the finding recorded one. Only failures get a reproduce line, which joins the
// RunTotals prefix with "--case" and the case number, e.g. "<prefix> --case 12".
void printFinding(std::ostream& out, const CaseReport& report, const Finding& finding, const std::string& reproduce) {
    const Case& hostileCase = report.hostileCase;
    out << kindText(finding.kind) << " case " << hostileCase.number << " " << hostileCase.name << ": " << finding.what << "\n"
        << "     mutation: " << hostileCase.description << "\n";
    if (!finding.command.empty()) out << "     command:  " << finding.command << "\n";
    if (finding.kind == FindingKind::Failure) out << "     reproduce: " << reproduce << " --case " << hostileCase.number << "\n";
}

void printKind(std::ostream& out, const std::vector<CaseReport>& reports, FindingKind kind, const char* heading,
               const std::string& reproduce) {
    // The count is summed over every report before any finding is printed, so the heading shows
    // the same number as the lines that follow. For example, reports holding 2 and 1 warnings
    // print "Warnings (3):" and then three findings in report order.
    int total = 0;
    for (const CaseReport& report : reports) total += report.count(kind);
    out << "\n" << heading << " (" << total << "):\n";
    for (const CaseReport& report : reports)
        for (const Finding& finding : report.findings)
            if (finding.kind == kind) printFinding(out, report, finding, reproduce);
}

}  // namespace

// Prints the same failure lines as the Failures section of writeSummary, but for one report, so
// the log can show them as soon as a case ends.
void printCaseFailures(std::ostream& out, const CaseReport& report, const std::string& reproduce) {
    for (const Finding& finding : report.findings)
        if (finding.kind == FindingKind::Failure) printFinding(out, report, finding, reproduce);
}

bool writeSummary(std::ostream& out, const std::vector<CaseReport>& reports, const RunTotals& totals) {
    int commands = 0, failures = 0, warnings = 0, unread = 0, unparsed = 0, failedCases = 0;
    for (const CaseReport& report : reports) {
        commands += report.commands;
        failures += report.count(FindingKind::Failure);
        warnings += report.count(FindingKind::Warning);
        // Adds the comparison as 0 or 1, so this counts cases with at least one failure. A case
        // with three failures adds 1 here and 3 to failures.
        failedCases += report.count(FindingKind::Failure) > 0;
        unread += report.unreadFiles;
        unparsed += report.unparsedLines;
    }
    char time[96];
    // For example, seconds 37.6 and bound 600 give "38 s (bound 600 s)", because %.0f rounds to
    // whole seconds.
    std::snprintf(time, sizeof time, "%.0f s (bound %.0f s)", totals.seconds, totals.secondsBound);
    out << "hostile run summary\n"
        << "  cases:    " << reports.size() << " (" << totals.targetedRun << " of " << totals.targetedCases
        << " targeted, " << totals.randomRun << " random, seed " << totals.seed << ")\n"
        << "  commands: " << commands << "\n"
        << "  failures: " << failures << " in " << failedCases << " cases\n"
        << "  warnings: " << warnings << "\n"
        << "  files listed but not read (per-directory bound): " << unread << "\n"
        << "  listing lines that could not be read: " << unparsed << "\n"
        << "  time:     " << time << "\n";
    // A run limited to --case cases counts as complete whatever the targeted counts say. Otherwise
    // every catalogued targeted case must have run.
    const bool complete = totals.selectedOnly || totals.targetedRun == totals.targetedCases;
    // The message numbers the cases not run from targetedRun to targetedCases - 1. For example, 7
    // of 10 prints "cases 7 to 9 did not run".
    if (!complete)
        out << "  PARTIAL: the time bound ended the run after " << totals.targetedRun << " of " << totals.targetedCases
            << " targeted cases; cases " << totals.targetedRun << " to " << totals.targetedCases - 1 << " did not run\n";
    out << "\nCases with failures:";
    for (const CaseReport& report : reports)
        if (report.count(FindingKind::Failure) > 0) out << " " << report.hostileCase.number << " (" << report.hostileCase.name << ")";
    out << "\n";
    printKind(out, reports, FindingKind::Failure, "Failures", totals.reproduce);
    printKind(out, reports, FindingKind::Warning, "Warnings (exit 0 where a read error or a damaged structure was involved)",
              totals.reproduce);
    printKind(out, reports, FindingKind::Note, "Notes", totals.reproduce);
    // A partial run never passes, even with zero failures; it prints "FAILED (partial)". A
    // complete run with failures prints "FAILED".
    const bool passed = complete && failures == 0;
    out << "\nhostile run: " << (passed ? "passed" : complete ? "FAILED" : "FAILED (partial)") << "\n";
    return passed;
}

}  // namespace hostile

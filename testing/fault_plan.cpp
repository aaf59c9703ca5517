// Reading and writing fault plans; a line that does not read as a fault is an error, so a
// mistyped plan never runs a test against a drive without the faults it meant.
#include "fault_plan.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace nvrtest {
namespace {

// A decimal number that fits 64 bits; nothing else (no sign, no spaces, no overflow).
std::optional<uint64_t> parseNumber(const std::string& word) {
    // Twenty digits is the most a 64-bit value can have (18446744073709551615); longer words and
    // the empty word are no numbers.
    if (word.empty() || word.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (char digit : word) {
        if (digit < '0' || digit > '9') return std::nullopt;
        const uint64_t next = value * 10 + static_cast<uint64_t>(digit - '0');
        // For example, 1844674407370955161 followed by 6 gives 2^64, which wraps to 0, and 0 / 10
        // differs from the value.
        if (next / 10 != value) return std::nullopt;  // wrapped past 64 bits
        value = next;
    }
    return value;
}

std::vector<std::string> wordsOf(const std::string& line) {
    // Everything from '#' on is dropped; without a '#', find gives npos and substr keeps the whole
    // line. Words are split at any whitespace.
    std::istringstream stream(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// Applies one line's fault to `plan`; false when the line is not a fault.
bool applyLine(const std::vector<std::string>& words, FaultPlan& plan) {
    // Every fault needs a name, a kind and a number.
    if (words.size() < 3) return false;
    const std::string& kind = words[1];
    const auto first = parseNumber(words[2]);
    if (!first) return false;
    // The name's entry is made before the kind is checked; a line rejected after this leaves it in
    // the copy, which parseFaultPlan then discards.
    DriveFaults& faults = plan[words[0]];
    // Range faults take exactly four words: name, kind, first sector and count.
    if ((kind == "read" || kind == "write") && words.size() == 4) {
        const auto count = parseNumber(words[3]);
        if (!count) return false;
        (kind == "read" ? faults.failingReads : faults.failingWrites).push_back({*first, *count});
        return true;
    }
    if (words.size() != 3) return false;
    if (kind == "reads-before-failure") {
        faults.readsBeforeFailure = *first;
        return true;
    }
    // The clamp keeps a huge value from turning negative in the signed microsecond count:
    // 18446744073709551615 becomes INT64_MAX.
    if (kind == "read-delay-us" || kind == "fail-delay-us") {
        (kind == "read-delay-us" ? faults.readDelay : faults.failDelay) = std::chrono::microseconds(
            static_cast<std::chrono::microseconds::rep>(std::min<uint64_t>(*first, static_cast<uint64_t>(INT64_MAX))));
        return true;
    }
    return false;
}

void appendRanges(std::ostringstream& out, const std::string& name, const char* kind,
                  const std::vector<SectorRange>& ranges) {
    for (const SectorRange& range : ranges) out << name << ' ' << kind << ' ' << range.first << ' ' << range.count << '\n';
}

}  // namespace

std::optional<std::string> parseFaultPlan(const std::string& text, FaultPlan& plan) {
    // Working on a copy that starts from plan adds the text's faults to the existing ones and
    // leaves plan untouched when any line fails.
    FaultPlan parsed = plan;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment-only lines still count, so the number in the message matches the line in
    // the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto words = wordsOf(line);
        if (words.empty()) continue;
        if (!applyLine(words, parsed)) return "fault plan line " + std::to_string(number) + " is not a fault: " + line;
    }
    plan = std::move(parsed);
    return std::nullopt;
}

std::string formatFaultPlan(const FaultPlan& plan) {
    std::ostringstream out;
    for (const auto& [name, faults] : plan) {
        appendRanges(out, name, "read", faults.failingReads);
        appendRanges(out, name, "write", faults.failingWrites);
        if (faults.readsBeforeFailure) out << name << " reads-before-failure " << *faults.readsBeforeFailure << '\n';
        // Zero delays are the default and are left out, so reading the text back leaves them zero.
        if (faults.readDelay.count() > 0) out << name << " read-delay-us " << faults.readDelay.count() << '\n';
        if (faults.failDelay.count() > 0) out << name << " fail-delay-us " << faults.failDelay.count() << '\n';
    }
    return out.str();
}

DriveFaults faultsOfFile(const FaultPlan& plan, const std::string& name) {
    DriveFaults combined;
    // "*" is visited first and the file's own entry second. For example, "*" with a limit of 10
    // and the file with 4 combine to 4, and the ranges of both are simply appended.
    for (const std::string& key : {std::string("*"), name}) {
        const auto found = plan.find(key);
        if (found == plan.end()) continue;
        const DriveFaults& faults = found->second;
        combined.failingReads.insert(combined.failingReads.end(), faults.failingReads.begin(), faults.failingReads.end());
        combined.failingWrites.insert(combined.failingWrites.end(), faults.failingWrites.begin(), faults.failingWrites.end());
        if (faults.readsBeforeFailure && (!combined.readsBeforeFailure || *faults.readsBeforeFailure < *combined.readsBeforeFailure))
            combined.readsBeforeFailure = faults.readsBeforeFailure;
        combined.readDelay = std::max(combined.readDelay, faults.readDelay);
        combined.failDelay = std::max(combined.failDelay, faults.failDelay);
        if (key == name) break;  // a file named "*" takes its faults once
    }
    return combined;
}

}  // namespace nvrtest

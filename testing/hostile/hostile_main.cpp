// nvr_hostile: the bounded hostile run. Writes the sample device directory with the nvrdisk under
// test, makes damaged copies of it (targeted cases, then random flips until the time bound) and
// walks each with nvrdisk; prints every failure with its case number, mutation and command, and
// writes a summary. Exit status 0: passed; 1: a failure or a partial run; 2: the run could not start.
#include <cstdint>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "case_directory.h"
#include "case_walk.h"
#include "hostile_case.h"
#include "run_summary.h"

namespace hostile {
namespace {

using Clock = std::chrono::steady_clock;
// Used when --seed is absent; a run with the same seed repeats the same random cases.
constexpr uint64_t kDefaultSeed = 20261213;
constexpr double kDefaultSeconds = 300;

struct Options {
    std::string nvrdisk;
    std::string work;
    std::string summary;
    double seconds = kDefaultSeconds;
    int jobs = 1;
    uint64_t seed = kDefaultSeed;
    // Converted to milliseconds for the walk's stall limit.
    int stallSeconds = 10;
    // When non-empty, only these case numbers run, in the order given, and the time bound does not
    // stop them.
    std::vector<int> selected;
    // Random cases after the targeted ones: at most this many, and only while the time bound lasts.
    size_t randomCases = SIZE_MAX;
    bool list = false;
    bool keep = false;
};

// Exits with status 2, the same status as a run that could not start.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "nvr_hostile: " << problem << "\n"
              << "usage: nvr_hostile --nvrdisk PROGRAM --work DIR [--seconds N] [--jobs N] [--seed N]\n"
              << "                   [--stall-seconds N] [--random-cases N] [--case N]... [--keep] [--summary FILE] [--list]\n"
              << "  --seconds defaults to $NVRDISK_HOSTILE_SECONDS or 300, --random-cases to $NVRDISK_HOSTILE_RANDOM_CASES or\n"
              << "  as many as the time allows, --jobs to $NVRDISK_JOBS or the cores; --case runs only the named cases\n"
              << "  and keeps their directories under DIR\n";
    std::exit(2);
}

// Environment variables are read first so that command-line options override them. `atof` and
// `atoi` give 0 on text they cannot parse, so a bad bound of 0 seconds skips the run. Jobs are
// clamped to at least 1, which also covers `hardware_concurrency` returning 0.
Options parseOptions(int argc, char** argv) {
    Options options;
    if (const char* bound = std::getenv("NVRDISK_HOSTILE_SECONDS")) options.seconds = std::atof(bound);
    if (const char* random = std::getenv("NVRDISK_HOSTILE_RANDOM_CASES")) options.randomCases = std::strtoull(random, nullptr, 10);
    if (const char* jobs = std::getenv("NVRDISK_JOBS")) options.jobs = std::max(1, std::atoi(jobs));
    else options.jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        // Consumes the next argument as this option's value and advances `index` past it.
        auto value = [&]() -> std::string {
            if (index + 1 >= argc) usage(option + " needs a value");
            return argv[++index];
        };
        if (option == "--nvrdisk") options.nvrdisk = value();
        else if (option == "--work") options.work = value();
        else if (option == "--summary") options.summary = value();
        else if (option == "--seconds") options.seconds = std::atof(value().c_str());
        else if (option == "--jobs") options.jobs = std::max(1, std::atoi(value().c_str()));
        else if (option == "--seed") options.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (option == "--stall-seconds") options.stallSeconds = std::max(1, std::atoi(value().c_str()));
        else if (option == "--case") options.selected.push_back(std::atoi(value().c_str()));
        else if (option == "--random-cases") options.randomCases = std::strtoull(value().c_str(), nullptr, 10);
        else if (option == "--keep") options.keep = true;
        else if (option == "--list") options.list = true;
        else usage("unknown option " + option);
    }
    if (options.nvrdisk.empty() || options.work.empty()) usage("--nvrdisk and --work are required");
    // Made absolute against the current directory, so the environment, the commands and the
    // reproduce line all carry full paths.
    options.nvrdisk = std::filesystem::absolute(options.nvrdisk).string();
    options.work = std::filesystem::absolute(options.work).string();
    if (options.summary.empty()) options.summary = options.work + "/hostile-summary.txt";
    return options;
}

// Every command gets only this fixed environment. PATH falls back to "/usr/bin:/bin" when unset,
// and HOME and the runtime directory point inside the work directory.
std::vector<std::string> commandEnvironment(const Options& options) {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
            "HOME=" + options.work,
            "LC_ALL=C",
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1",
            "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1",
            "NVRDISK_RUNTIME_DIR=" + options.work + "/runtime"};
}

// Gives the walk each volume's inode count from the clean sample, keyed by its RName.
WalkSettings walkSettings(const Options& options, const Sample& sample) {
    WalkSettings settings;
    settings.inodeCounts = {{"/1/0/", sample.main.inodeCount()},
                            {"/2/0/", sample.secondMain.inodeCount()},
                            {"/2/2/", sample.wideBlocks.inodeCount()},
                            {"/2/3/", sample.empty.inodeCount()}};
    settings.nvrdisk = options.nvrdisk;
    settings.environment = commandEnvironment(options);
    settings.limits.stallMilliseconds = options.stallSeconds * 1000;
    return settings;
}

// The clean sample, written by the program under test itself.
void writeSample(const Options& options, const std::string& directory) {
    // Removes any sample left by an earlier run before writing a new one.
    std::filesystem::remove_all(directory);
    WatchLimits limits;
    // A fixed 60-second stall limit for writing the sample, independent of --stall-seconds.
    limits.stallMilliseconds = 60000;
    const WatchedRun run = runWatched({options.nvrdisk, "sample", directory}, commandEnvironment(options), {}, limits);
    // A nonzero exit throws; main then reports that the run could not start and returns 2.
    if (run.exitCode != 0) throw std::runtime_error("nvrdisk sample failed: " + run.errors);
}

// Carries only the program, work directory and seed, which together fix the targeted list and the
// random cases.
std::string reproduceLine(const Options& options) {
    return "nvr_hostile --nvrdisk " + options.nvrdisk + " --work " + options.work + " --seed " + std::to_string(options.seed);
}

// Worker threads share the atomic `next_` counter to claim cases, and share `reports_` and
// standard output under `mutex_`. The runner keeps references to the options and sample, so both
// must outlive it, as they do in main.
class Runner {
public:
    Runner(const Options& options, const Sample& sample)
        : options_(options), sample_(sample), targeted_(targetedCases(sample)), regions_(metadataRegions(sample)),
          settings_(walkSettings(options, sample)), start_(Clock::now()) {}

    bool run() {
        std::vector<std::thread> workers;
        // Each worker keeps claiming cases until `next()` returns nothing.
        for (int job = 0; job < options_.jobs; ++job) workers.emplace_back([this] { work(); });
        for (std::thread& worker : workers) worker.join();
        // Workers finish in any order, so reports are sorted by case number before the summary.
        std::sort(reports_.begin(), reports_.end(),
                  [](const CaseReport& left, const CaseReport& right) { return left.hostileCase.number < right.hostileCase.number; });
        RunTotals totals;
        totals.targetedCases = static_cast<int>(targeted_.size());
        for (const CaseReport& report : reports_) {
            // Case numbers from `kFirstRandomCase` upward count as random.
            const bool random = report.hostileCase.number >= kFirstRandomCase;
            totals.randomRun += random;
            totals.targetedRun += !random;
        }
        totals.selectedOnly = !options_.selected.empty();
        totals.seconds = elapsed();
        totals.secondsBound = options_.seconds;
        totals.seed = options_.seed;
        totals.reproduce = reproduceLine(options_);
        // The summary goes to the file first and then to standard output. Only the second call's
        // result decides the exit status.
        std::ofstream file(options_.summary);
        writeSummary(file, reports_, totals);
        std::cout << "\n";
        return writeSummary(std::cout, reports_, totals);
    }

    const std::vector<Case>& targeted() const { return targeted_; }

private:
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    // The next case to run, or nothing when the list or the time is used up.
    std::optional<Case> next() {
        // The atomic increment gives out each index once across all threads. With selected cases,
        // the index walks that list instead.
        const size_t index = next_++;
        if (!options_.selected.empty()) {
            if (index >= options_.selected.size()) return std::nullopt;
            return caseNumbered(options_.selected[index]);
        }
        // Elapsed time is checked only when a case is claimed, so a case started before the bound
        // runs to its end. Targeted cases can also be cut off by the bound.
        if (elapsed() >= options_.seconds) return std::nullopt;
        if (index < targeted_.size()) return targeted_[index];
        if (index - targeted_.size() >= options_.randomCases) return std::nullopt;
        // Random cases are numbered from `kFirstRandomCase` by their index past the targeted list.
        // With 150 targeted cases, index 152 becomes case 1002.
        return randomCase(regions_, kFirstRandomCase + static_cast<int>(index - targeted_.size()), options_.seed);
    }

    // Numbers at or above `kFirstRandomCase` are regenerated from the seed. Numbers outside the
    // targeted list become a case named "unknown", which `runCase` turns into a failure.
    Case caseNumbered(int number) const {
        if (number >= kFirstRandomCase) return randomCase(regions_, number, options_.seed);
        if (number < 0 || number >= static_cast<int>(targeted_.size())) {
            Case missing;
            missing.number = number;
            missing.name = "unknown";
            missing.description = "no case with this number";
            return missing;
        }
        return targeted_[number];
    }

    void work() {
        while (std::optional<Case> hostileCase = next()) {
            CaseReport report = runCase(*hostileCase);
            // The lock keeps one case's lines together in the output and guards `reports_`.
            std::lock_guard<std::mutex> lock(mutex_);
            std::cout << "case " << report.hostileCase.number << " " << report.hostileCase.name << ": " << report.commands
                      << " commands, " << report.count(FindingKind::Failure) << " failures, "
                      << report.count(FindingKind::Warning) << " warnings\n";
            printCaseFailures(std::cout, report, reproduceLine(options_));
            std::cout.flush();
            reports_.push_back(std::move(report));
        }
    }

    CaseReport runCase(const Case& hostileCase) {
        // Each case gets its own directory named by its number, so parallel workers never share
        // files.
        const std::string directory = options_.work + "/case-" + std::to_string(hostileCase.number);
        CaseReport report;
        try {
            std::filesystem::remove_all(directory);
            // Thrown so that an unknown number reaches the catch below and is reported as a
            // failure.
            if (hostileCase.name == "unknown") throw std::runtime_error("no case numbered " + std::to_string(hostileCase.number));
            buildCaseDirectory(sample_, hostileCase, directory + "/devices");
            std::filesystem::create_directories(directory + "/scratch");
            report = walkCase(settings_, hostileCase, directory + "/devices", directory + "/scratch");
        } catch (const std::exception& problem) {
            // Any error during setup or the walk still yields a report for this case, holding one
            // failure.
            report.hostileCase = hostileCase;
            report.findings.push_back({FindingKind::Failure, "", std::string("the case could not be set up: ") + problem.what()});
        }
        // Directories are kept with --keep or whenever cases were chosen with --case.
        if (!options_.keep && options_.selected.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        } else {
            std::cout << "kept " << directory << "\n";
        }
        return report;
    }

    const Options& options_;
    const Sample& sample_;
    std::vector<Case> targeted_;
    std::vector<Region> regions_;
    WalkSettings settings_;
    Clock::time_point start_;
    // Index of the next case to claim, shared by all workers.
    std::atomic<size_t> next_{0};
    // Guards standard output and `reports_`.
    std::mutex mutex_;
    std::vector<CaseReport> reports_;
};

void listCases(const std::vector<Case>& cases) {
    for (const Case& hostileCase : cases)
        std::cout << hostileCase.number << "  " << hostileCase.name << ": " << hostileCase.description << "\n";
    // Random cases are not listed one by one, only their starting number.
    std::cout << kFirstRandomCase << "...  random byte flips in metadata areas\n";
}

}  // namespace
}  // namespace hostile

int main(int argc, char** argv) {
    using namespace hostile;
    const Options options = parseOptions(argc, argv);
    // A bound of zero or less skips the run with status 0, unless cases were chosen with --case.
    if (options.seconds <= 0 && options.selected.empty()) {
        std::cout << "hostile run: skipped (time bound " << options.seconds << " s)\n";
        return 0;
    }
    try {
        std::filesystem::create_directories(options.work + "/runtime");
        const std::string sampleDirectory = options.work + "/sample";
        writeSample(options, sampleDirectory);
        const Sample sample = readSample(sampleDirectory);
        Runner runner(options, sample);
        // Listing still writes and reads the sample, because the targeted cases are built from it.
        if (options.list) {
            listCases(runner.targeted());
            return 0;
        }
        return runner.run() ? 0 : 1;
    } catch (const std::exception& problem) {
        std::cerr << "nvr_hostile: the run could not start: " << problem.what() << "\n";
        return 2;
    }
}

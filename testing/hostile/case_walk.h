// Walks a case's device directory with nvrdisk the way a user would: list, ls of the drive and
// recursively of what it lists, cat and dump of files, info and export of recordings. Each
// command runs under the watchdog and is judged: a signal, a sanitizer report, a hang, a memory
// bomb fail the case; a success that hides a short read is a warning.
#pragma once

#include <string>
#include <vector>

#include "hostile_case.h"
#include "watched_process.h"

namespace hostile {

struct WalkSettings {
    std::string nvrdisk;                  // the program under test
    std::vector<std::string> environment; // the environment every command starts with
    WatchLimits limits;
    size_t filesPerDirectory = 1;         // files read per directory besides the case's own (recordings: all served)
    size_t maximumDirectories = 16;       // listed per scope
    int maximumDepth = 4;
    int hangsBeforeGivingUp = 2;          // a case stops after this many hangs
    // Inode counts of the clean volumes by RName ("/1/0/"): a listed inode beyond is a damaged entry.
    std::vector<std::pair<std::string, uint64_t>> inodeCounts;
};

enum class FindingKind { Failure, Warning, Note };

struct Finding {
    FindingKind kind = FindingKind::Note;
    std::string command;  // as a user would type it (empty for the case as a whole)
    std::string what;
};

struct CaseReport {
    Case hostileCase;
    int commands = 0;
    int unreadFiles = 0;     // listed, not read (per-directory bound)
    int unparsedLines = 0;   // ls lines whose fields could not be read
    double seconds = 0;
    std::vector<Finding> findings;
    int count(FindingKind kind) const;
};

// Runs the walk over `devices` (the case's device directory, absolute), with `scratch` for
// output files. Never throws for what nvrdisk does; a case that could not be set up is a failure.
CaseReport walkCase(const WalkSettings& settings, const Case& hostileCase, const std::string& devices,
                    const std::string& scratch);

// One `ls` line: type, size ("?" when unknown), inode and name (without "/" or the times; empty
// when the entry has none).
struct ListedEntry {
    std::string type;
    std::string size;
    uint64_t inode = 0;
    std::string name;
};
// Returns false when the line has not the fields of an entry.
bool parseListingLine(const std::string& line, ListedEntry& entry);

}  // namespace hostile

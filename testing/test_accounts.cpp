/*
 * Makes real local groups and users by running groupadd and useradd, records their names, and
 * deletes them with userdel and groupdel when the object is destroyed. make is the only way to get
 * an object, and it first checks for root and the needed tools. Names join the process id and a
 * caller's tag, so each tag can be used once per process. asUser wraps a command in setpriv to run
 * it as a made account.
 */
#include "test_accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "run_process.h"

namespace nvrtest {
namespace {

void run(const std::vector<std::string>& command) {
    const ProcessResult result = runProcess(command);
    // Throws with the program's path and the output that runProcess returned.
    if (!result.succeeded()) throw std::runtime_error(command[0] + " failed: " + result.output);
}

bool programExists(const char* path) { return ::access(path, X_OK) == 0; }

}  // namespace

std::unique_ptr<TestAccounts> TestAccounts::make(std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "test users can be made only as root";
        return nullptr;
    }
    for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/groupadd", "/usr/bin/setpriv"}) {
        if (!programExists(tool)) {
            whyNot = std::string(tool) + " is missing";
            return nullptr;
        }
    }
    return std::unique_ptr<TestAccounts>(new TestAccounts);
}

TestAccounts::~TestAccounts() {
    // Users are removed first, since groupdel refuses a group that is still some user's primary
    // group. Failures are ignored so that the destructor never throws.
    for (const std::string& user : users_) (void)runProcess({"/usr/sbin/userdel", "--remove", user});
    for (const std::string& group : groups_) (void)runProcess({"/usr/sbin/groupdel", group});
}

std::string TestAccounts::uniqueName(const std::string& tag) const {
    // Example: process 4242 and tag "r" give "nt4242r". A repeated tag repeats the name, so the
    // second add fails and throws.
    return "nt" + std::to_string(::getpid()) + tag;
}

std::string TestAccounts::addGroup(const std::string& tag) {
    const std::string name = uniqueName(tag);
    run({"/usr/sbin/groupadd", name});
    groups_.push_back(name);
    return name;
}

TestAccount TestAccounts::addUser(const std::string& tag, const std::vector<std::string>& groups) {
    const std::string name = uniqueName(tag);
    std::vector<std::string> command = {"/usr/sbin/useradd", "--create-home", "--user-group"};
    if (!groups.empty()) {
        std::string list;
        // The groups are joined by commas: {"a", "b"} gives "a,b".
        for (const std::string& group : groups) list += (list.empty() ? "" : ",") + group;
        command.insert(command.end(), {"--groups", list});
    }
    command.push_back(name);
    run(command);
    users_.push_back(name);
    groups_.push_back(name);  // --user-group made it; userdel leaves it when others share it
    // The ids and the home folder come from the user database after useradd, not from the command.
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) throw std::runtime_error("useradd made no user " + name);
    return {name, static_cast<int>(entry->pw_uid), static_cast<int>(entry->pw_gid), entry->pw_dir};
}

std::vector<std::string> asUser(const TestAccount& account, const std::vector<std::string>& command) {
    // --reuid and --regid set the real and effective ids, --init-groups loads the user's
    // supplementary groups, and "--" keeps the command's own options away from setpriv.
    std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=" + std::to_string(account.uid),
                                        "--regid=" + std::to_string(account.gid), "--init-groups", "--"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

std::string ownGroupName() {
    const group* entry = ::getgrgid(::getegid());
    // Falls back to the numeric group id when the database has no entry for it.
    return entry != nullptr ? entry->gr_name : std::to_string(::getegid());
}

}  // namespace nvrtest

// Real local users and groups for tests of who may do what: made with groupadd and useradd when
// the test program runs as root, removed again when the object goes. A program runs as one of
// them through setpriv, with the user's groups from the group database.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace nvrtest {

struct TestAccount {
    std::string name;
    int uid = -1;
    int gid = -1;
    std::string home;  // made with the user, owned by it
};

class TestAccounts {
public:
    // Nothing, with `whyNot` set, when accounts cannot be made here (not root, tools missing).
    static std::unique_ptr<TestAccounts> make(std::string& whyNot);
    ~TestAccounts();
    TestAccounts(const TestAccounts&) = delete;
    TestAccounts& operator=(const TestAccounts&) = delete;

    // A new group; its name is unique to this program ("nt<pid><tag>"). Throws on failure.
    std::string addGroup(const std::string& tag);
    // A new user with a home folder, in `groups` besides its own. Throws on failure.
    TestAccount addUser(const std::string& tag, const std::vector<std::string>& groups = {});

private:
    TestAccounts() = default;
    std::string uniqueName(const std::string& tag) const;
    std::vector<std::string> users_;
    std::vector<std::string> groups_;
};

// `command` run as `account`: its user, primary group and every group the database gives it.
std::vector<std::string> asUser(const TestAccount& account, const std::vector<std::string>& command);
// The name of this process's primary group.
std::string ownGroupName();

}  // namespace nvrtest

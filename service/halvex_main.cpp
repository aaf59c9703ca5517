// halvex: the disk service. Runs in the foreground (systemd starts it, or a user by hand),
// one instance per runtime directory, until SIGTERM or SIGINT; then it stops the sessions and
// the command socket in order and exits 0.
#include <cstdio>
#include <cstdlib>

#include "platform/runtime_dir.h"
#include "platform/service_host.h"
#include "runtime_directory_check.h"
#include "service_options.h"
#include "shake_hands.h"

namespace {

constexpr const char* kServiceName = "halvex";
constexpr const char* kAlreadyRunning = "NVR磁盘服务已经运行";

// A group's id; a named group that does not exist stops the service, a missing default only
// leaves its members out.
bool resolveGroup(const std::string& name, bool named, int& group) {
    group = platform::groupIdOf(name);
    if (group >= 0 || !named) return true;
    std::fprintf(stderr, "halvex: no group named %s (create it with `groupadd --system %s`)\n", name.c_str(),
                 name.c_str());
    return false;
}

// Who may do what, and the rule for the command socket: 0660, owned by the service group (the
// administrators' group when the service group is missing), with an ACL for the administrators.
bool settingsFor(const halvex::ServiceOptions& options, halvex::ServiceSettings& settings) {
    halvex::AccessGroups& groups = settings.groups;
    groups.membersName = options.group;
    groups.administratorsName = options.adminGroup;
    if (!resolveGroup(options.group, options.groupNamed, groups.members) ||
        !resolveGroup(options.adminGroup, options.adminGroupNamed, groups.administrators))
        return false;
    if (groups.members < 0) {
        std::fprintf(stderr, "halvex: no group named %s: only root and members of %s may use the service\n",
                     options.group.c_str(), options.adminGroup.c_str());
    }
    const int socketGroup = groups.members >= 0 ? groups.members : groups.administrators;
    settings.access = {socketGroup >= 0 ? 0660u : 0600u, socketGroup, -1};
    // The administrators may connect without joining the service group, where ACLs are kept.
    if (groups.administrators >= 0 && groups.administrators != socketGroup) settings.access.secondGroup = groups.administrators;
    settings.sectionsForPeerOnly = platform::runningAsRoot();
    return true;
}

int serve(const halvex::ServiceSettings& settings) {
    halvex::CShakeHands server(settings);
    const int32_t started = server.Start();
    if (started != 0) {
        std::fprintf(stderr, "halvex: the command socket cannot be created (0x%08X)\n", static_cast<unsigned>(started));
        return 1;
    }
    platform::waitForStopSignal();
    server.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = halvex::parseOptions(argc, argv, error);
    if (options && options->version) {
        std::printf("halvex %s\n", NVRDISK_VERSION);
        return 0;
    }
    if (!options || options->help) {
        if (!options) std::fprintf(stderr, "halvex: %s\n", error.c_str());
        std::fputs(halvex::kUsage, options ? stdout : stderr);
        return options ? 0 : 2;
    }
    if (!options->runtimeDirectory.empty()) setenv("NVRDISK_RUNTIME_DIR", options->runtimeDirectory.c_str(), 1);
    if (!platform::catchStopSignals()) {
        platform::systemLog(kServiceName, "Handler not installed");
        return 1;
    }
    const std::string directory = platform::runtimeDirectory();
    if (const std::string problem = halvex::prepareRuntimeDirectory(directory); !problem.empty()) {
        std::fprintf(stderr, "halvex: %s\n", problem.c_str());
        return 1;
    }
    const platform::InstanceLock lock = platform::InstanceLock::acquire(directory + "/halvex.lock");
    if (!lock.held()) {
        std::printf("%s\n", kAlreadyRunning);
        return 0;
    }
    halvex::ServiceSettings settings;
    return settingsFor(*options, settings) ? serve(settings) : 2;
}

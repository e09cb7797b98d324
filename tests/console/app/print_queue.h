// A print server of a test's own: cupsd in the foreground on 127.0.0.1 and a free port,
// its configuration, spool and logs in a folder the test owns, and one raw queue
// "Receipts" (the default) whose backend copies each job's bytes into
// <folder>/out/job-<id>.pdf, so that what a program prints can be read back as the file
// it sent. Programs reach it through CUPS_SERVER=Address(). Needs root (cupsd) and the
// cups-daemon and cups-client packages; Ready() is false without them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/forked_child.h"

namespace orlo::console::test {

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

class PrintQueue {
  public:
    explicit PrintQueue(const std::string& folder) : folder_(folder) {
        namespace fs = std::filesystem;
        const int port = FreeLoopbackPort();
        if (port == 0 || !fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/daemon"))
            return;
        for (const char* sub : {"spool", "cache", "state", "log", "out", "bin/backend"})
            fs::create_directories(folder + "/" + sub);
        fs::create_symlink("/usr/lib/cups/daemon", folder + "/bin/daemon");
        address_ = "127.0.0.1:" + std::to_string(port);
        std::ofstream(folder + "/cupsd.conf") << "Listen " << address_ << "\n"
                                              << "LogLevel warn\nWebInterface No\nBrowsing No\n"
                                                 "DefaultAuthType None\n"
                                                 "<Location />\n  Order allow,deny\n"
                                                 "  Allow all\n</Location>\n"
                                                 "<Location /admin>\n  Order allow,deny\n"
                                                 "  Allow all\n</Location>\n"
                                                 "<Policy default>\n  <Limit All>\n"
                                                 "    Order deny,allow\n  </Limit>\n"
                                                 "</Policy>\n";
        std::ofstream(folder + "/cups-files.conf")
            << "ServerRoot " << folder << "\nServerBin " << folder << "/bin\n"
            << "RequestRoot " << folder << "/spool\nCacheDir " << folder << "/cache\n"
            << "StateDir " << folder << "/state\nTempDir " << folder << "/spool\n"
            << "ErrorLog " << folder << "/log/error_log\nAccessLog " << folder
            << "/log/access_log\nPageLog " << folder << "/log/page_log\n";
        // Mode 0700: cupsd runs such a backend as root, which may write into the folder.
        const std::string backend = folder + "/bin/backend/tofile";
        std::ofstream(backend)
            << "#!/bin/sh\n"
               "[ $# -eq 0 ] && { echo 'file tofile \"Unknown\" \"Copy to a file\"'; exit 0; }\n"
               "out=\"${DEVICE_URI#tofile:}/job-$1.pdf\"\n"
               "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$out.part\" && "
               "mv \"$out.part\" \"$out\"\n";
        fs::permissions(backend, fs::perms::owner_all);
        server_.emplace([&](const orlo::test::ChildChannel&) {
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (folder + "/cupsd.conf").c_str(), "-s",
                  (folder + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        // The queue is made once the server answers: lpadmin's success is the sign that it
        // listens. Polled, since cupsd -f gives no other; up to a minute on a loaded machine.
        for (int attempt = 0; attempt < 300 && !ready_; ++attempt) {
            ready_ = Run("lpadmin -p Receipts -E -v tofile:" + folder + "/out -m raw") &&
                     Run("lpadmin -d Receipts");
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    bool Ready() const { return ready_; }
    // host:port for CUPS_SERVER.
    const std::string& Address() const { return address_; }
    // The jobs printed so far, in the order of their ids.
    std::vector<std::string> Jobs() const {
        std::vector<std::pair<int, std::string>> jobs;
        for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/out")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("job-") && name.ends_with(".pdf"))
                jobs.emplace_back(std::stoi(name.substr(4)), entry.path().string());
        }
        std::sort(jobs.begin(), jobs.end());
        std::vector<std::string> files;
        for (auto& [id, file] : jobs) files.push_back(std::move(file));
        return files;
    }

  private:
    bool Run(const std::string& command) const {
        return orlo::test::CommandOutput("CUPS_SERVER=" + address_ + " " + command + " 2>&1")
            .has_value();
    }

    std::string folder_;
    std::string address_;
    std::optional<orlo::test::ForkedChild> server_;
    bool ready_ = false;
};

}  // namespace orlo::console::test

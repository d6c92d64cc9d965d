// qv5-web --lab: the network side of the lab server (see lab_front.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv::lab {

// The default place of the lab's settings.
constexpr const char* kLabConfigPath = "/etc/qv5/lab.conf";

// Serves the lab with the settings of args ("--lab [CONFIG]") and the page of
// page_dir until SIGTERM or SIGINT; the exit status.
int run_lab(const std::vector<std::string>& args, const std::string& page_dir,
            const std::function<void(const std::string&)>& log);

}  // namespace qv::lab

#include "modules/system/childenvironment.h"

#include "core/environment.h"

// Taken under the environment's lock (qel.Application.setEnvVar may change it meanwhile).
launcher::Environment ChildEnvironment() {
    const std::vector<std::string> entries = QEL::GetEnvironment();
    return launcher::Environment(entries.begin(), entries.end());
}

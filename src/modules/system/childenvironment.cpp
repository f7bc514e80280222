#include "modules/system/childenvironment.h"

extern char** environ;

launcher::Environment ChildEnvironment() {
    launcher::Environment copy;
    for (char** entry = environ; entry && *entry; ++entry) copy.emplace_back(*entry);
    return copy;
}

// Command families of players that do not exist on this platform: every command answers at
// once with a constant, reads no argument and touches no state. One table per family drives
// both its registration and its tests.
#pragma once

#include "core/module.h"

#include <cstddef>

namespace inert {

// The constant a command answers.
enum class Answer { MinusOne, Zero, False, EmptyText };

struct Command {
    const char* name;
    Answer answer;
};

// The command function that answers a.
command_fn CommandFor(Answer answer);

// Registers every command of the table, in its order.
void Register(module_t& module, const Command* commands, size_t count);

}  // namespace inert

// The script language subset: source text to a program, and the program run against a script's
// properties and variables.
#pragma once

#include "platform/scriptcomponent/scriptvalue.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace scriptcomponent {

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Handler {
    std::string name;  // folded
    std::vector<std::string> parameters;  // folded
    std::vector<NodePtr> body;
};

struct Program {
    std::vector<std::pair<std::string, Value>> properties;  // folded names, initial values
    std::map<std::string, Handler> handlers;                 // by folded name
    std::vector<NodePtr> body;
    Program();
    ~Program();
};

// Throws ScriptFault (a compile error) for source outside the subset.
std::unique_ptr<Program> CompileProgram(const std::string& source);

// A compiled script with its state between runs.
struct Script {
    std::unique_ptr<Program> program;
    std::unordered_map<std::string, Value> properties;  // declared and set from outside
    std::unordered_map<std::string, Value> variables;   // set by the top level
    void Reset();  // properties to their initial values, no variables
};

// Runs the top level (texts and lists of at most maxSize characters or items); the run's value (Type::None when it has none). Throws ScriptFault.
Value RunScript(Script& script, const std::function<bool()>& cancelled, size_t maxSize);
// Calls a handler by folded name with the arguments. Throws ScriptFault (-1708 when there is
// no such handler, -1721 for a wrong count of arguments).
Value CallHandler(Script& script, const std::string& name, const std::vector<Value>& arguments,
                  const std::function<bool()>& cancelled, size_t maxSize);

}  // namespace scriptcomponent

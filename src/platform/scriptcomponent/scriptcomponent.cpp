/*
 * Keeps compiled scripts and the values they yield in two maps keyed by integer ids, and answers
 * each request with a result code. Compile fills the script map, Execute and ExecuteSubroutine run
 * a stored script and file its result, and the property and text calls then work on filed values
 * by id. Faults thrown while compiling or running are caught here and become kScriptError, with
 * number and message held for the caller. Both maps draw ids from one counter, so an id names a
 * script or a value but not both.
 */
#include "platform/scriptcomponent/scriptcomponent.h"

#include "platform/scriptcomponent/scriptlanguage.h"

namespace scriptcomponent {

// Defined here rather than in the header because the maps own Script and Value objects, which the
// header only forward-declares; destroying them needs the complete types.
ScriptComponent::ScriptComponent() = default;
ScriptComponent::~ScriptComponent() = default;

int ScriptComponent::Fail(int number, const std::string& message) {
    m_errorNumber = number;
    m_errorMessage = message;
    return kScriptError;
}

// A run without a value gets id 0 and takes no map entry, so there is nothing to dispose of.
ValueId ScriptComponent::Keep(const Value& value) {
    if (value.type == Value::Type::None) return 0;
    const ValueId id = m_nextId++;
    m_values[id] = std::make_unique<Value>(value);
    return id;
}

// The new script is built completely before the map is touched, which is why a fault leaves the
// old one in place. Replacing the whole Script also drops variables that earlier runs set.
int ScriptComponent::Compile(const std::string& source, int, ScriptId& scriptId) {
    if (scriptId != 0 && !m_scripts.count(scriptId)) return kInvalidId;
    std::unique_ptr<Program> program;
    try {
        program = CompileProgram(source);
    } catch (const ScriptFault& fault) {
        return Fail(fault.number, fault.message);
    } catch (const std::bad_alloc&) {
        return Fail(kErrTooLarge, "Out of memory.");
    }
    auto script = std::make_unique<Script>();
    script->program = std::move(program);
    script->Reset();
    if (scriptId == 0) scriptId = m_nextId++;
    m_scripts[scriptId] = std::move(script);
    m_errorNumber = 0;
    m_errorMessage.clear();
    return kNoError;
}

// A successful run does not clear the stored error; that happens in Compile alone.
int ScriptComponent::Execute(ScriptId scriptId, ValueId& valueId) {
    valueId = 0;
    const auto it = m_scripts.find(scriptId);
    if (it == m_scripts.end()) return kInvalidId;
    try {
        valueId = Keep(RunScript(*it->second, m_cancelled, m_maxSize));
    } catch (const ScriptFault& fault) {
        return Fail(fault.number, fault.message);
    } catch (const std::bad_alloc&) {
        return Fail(kErrTooLarge, "Out of memory.");
    }
    return kNoError;
}

int ScriptComponent::Display(ValueId valueId, std::string& text) {
    const auto it = m_values.find(valueId);
    if (it == m_values.end()) return kInvalidId;
    text = DisplayText(*it->second);
    return kNoError;
}

int ScriptComponent::GetProperty(ScriptId scriptId, const std::string& name, ValueId& valueId) {
    valueId = 0;
    const auto it = m_scripts.find(scriptId);
    if (it == m_scripts.end()) return kInvalidId;
    const std::string folded = FoldCase(name);
    const Script& script = *it->second;
    // Properties are searched before variables, the same order in which running code resolves a
    // name.
    auto found = script.properties.find(folded);
    if (found == script.properties.end()) {
        found = script.variables.find(folded);
        if (found == script.variables.end()) return kErrCantGet;
    }
    valueId = Keep(found->second);
    return kNoError;
}

int ScriptComponent::SetProperty(ScriptId scriptId, const std::string& name, ValueId valueId) {
    const auto it = m_scripts.find(scriptId);
    const auto value = m_values.find(valueId);
    if (it == m_scripts.end() || value == m_values.end()) return kInvalidId;
    const std::string folded = FoldCase(name);
    Script& script = *it->second;
    const auto variable = script.variables.find(folded);
    // A variable is overwritten only if no property has that name, since the property would hide
    // the change.
    if (variable != script.variables.end() && !script.properties.count(folded)) {
        variable->second = *value->second;
    } else {
        script.properties[folded] = *value->second;
    }
    return kNoError;
}

int ScriptComponent::CoerceToText(ValueId valueId, std::string& text) {
    const auto it = m_values.find(valueId);
    if (it == m_values.end()) return kInvalidId;
    const Value& value = *it->second;
    if (value.type == Value::Type::List || value.type == Value::Type::None) return kErrCantMake;
    text = ToText(value);
    return kNoError;
}

int ScriptComponent::CoerceFromText(const std::string& text, ValueId& valueId) {
    valueId = Keep(Value::Text(text));
    return kNoError;
}

int ScriptComponent::ExecuteSubroutine(ScriptId scriptId, const std::string& name, const std::vector<std::string>& arguments,
                                       ValueId& valueId) {
    valueId = 0;
    const auto it = m_scripts.find(scriptId);
    if (it == m_scripts.end()) return kInvalidId;
    const std::string folded = FoldCase(name);
    // Tested before the run so that a missing handler gives its own result code. A missing handler
    // called from inside the script surfaces as kScriptError instead.
    if (!it->second->program->handlers.count(folded)) return kEventNotHandled;
    std::vector<Value> values;
    values.reserve(arguments.size());
    for (const std::string& argument : arguments) values.push_back(Value::Text(argument));
    try {
        valueId = Keep(CallHandler(*it->second, folded, values, m_cancelled, m_maxSize));
    } catch (const ScriptFault& fault) {
        return Fail(fault.number, fault.message);
    } catch (const std::bad_alloc&) {
        return Fail(kErrTooLarge, "Out of memory.");
    }
    return kNoError;
}

int ScriptComponent::Dispose(int id) {
    if (m_values.erase(id) || m_scripts.erase(id)) return kNoError;
    return kInvalidId;
}

}  // namespace scriptcomponent

// The script component: compiles and runs scripts written in a subset of the script language,
// keeps compiled scripts and values under small integer ids (0 means none) and answers with the
// result codes of a scripting component. Text is UTF-8 throughout.
//
// The subset: properties, handlers with positional parameters, set, return, if / else if / else,
// repeat (forever, times, while, until, with ... from ... to ... by, with ... in), exit repeat,
// integers, reals, texts, booleans and lists, the operators or, and, not, = is ≠ "is not" < > <=
// >= ≤ ≥, &, + - * / div mod ^, item ... of, count / length of. Lines end with CR, LF or CR LF;
// "--" comments to the line end and nestable "(* *)" comments. Anything else does not compile.
//
// Limits, each an error and never a crash: handler calls nested deeper than 256 (-2706), texts
// and lists beyond 16 Mi characters or items (-2708); a run asks the cancel check at every loop
// pass and handler call and ends with -128 once it says so.
//
// Not thread-safe: the caller serialises every call on one instance.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scriptcomponent {

using ScriptId = int;
using ValueId = int;

// Result codes.
constexpr int kNoError = 0;
constexpr int kScriptError = -1753;       // the script did not compile or raised an error
constexpr int kInvalidId = -1751;         // no script or value under that id
constexpr int kEventNotHandled = -1708;   // no such handler; a property read without a script
constexpr int kParameterError = -50;      // no component
// Error numbers behind kScriptError (ScriptErrorNumber).
constexpr int kErrExpected = -2741;        // "Expected … but found …"
constexpr int kErrCantGoAfter = -2740;     // "… can't go after …"
constexpr int kErrHandlerTwice = -2752;
constexpr int kErrPropertyTwice = -2751;
constexpr int kErrUndefined = -2753;       // variable not defined
constexpr int kErrDivisionByZero = -2701;
constexpr int kErrCantMake = -1700;        // cannot make a value into a number or text
constexpr int kErrCantGet = -1728;         // cannot get item
constexpr int kErrParameterCount = -1721;
constexpr int kErrStackOverflow = -2706;
constexpr int kErrTooLarge = -2708;
constexpr int kErrCancelled = -128;

constexpr int kMaxCallDepth = 256;
constexpr size_t kMaxSize = size_t(16) * 1024 * 1024;

struct Value;
struct Program;
struct Script;

class ScriptComponent {
public:
    ScriptComponent();
    ~ScriptComponent();
    ScriptComponent(const ScriptComponent&) = delete;
    ScriptComponent& operator=(const ScriptComponent&) = delete;

    // Asked at every loop pass and handler call of a run; true ends the run with -128.
    void SetCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // The most characters of a text and items of a list a run may make (kMaxSize; lower for
    // tests).
    void SetSizeLimit(size_t maxSize) { m_maxSize = maxSize; }

    // Compiles source into scriptId: a new script when it is 0, else the same script anew (its
    // properties start again). On an error the script under the id is left as it was.
    int Compile(const std::string& source, int mode, ScriptId& scriptId);
    // Runs the script's top level; valueId is the value of the run (0 when it has none).
    int Execute(ScriptId scriptId, ValueId& valueId);
    // The value in source form: 3, 2.5, "a\"b", {1, "x"}, true.
    int Display(ValueId valueId, std::string& text);
    // The number and message of the last compile or run error.
    int ScriptErrorNumber() const { return m_errorNumber; }
    const std::string& ScriptErrorMessage() const { return m_errorMessage; }
    // A property, or a variable the top level set in a run.
    int GetProperty(ScriptId scriptId, const std::string& name, ValueId& valueId);
    // Sets a property (or such a variable); a new name makes a new property.
    int SetProperty(ScriptId scriptId, const std::string& name, ValueId valueId);
    // The plain text of a text, number or boolean; a list has none (kErrCantMake as result).
    int CoerceToText(ValueId valueId, std::string& text);
    int CoerceFromText(const std::string& text, ValueId& valueId);
    // Calls a handler (any letter case) with text arguments.
    int ExecuteSubroutine(ScriptId scriptId, const std::string& name, const std::vector<std::string>& arguments,
                          ValueId& valueId);
    // Frees a script or a value.
    int Dispose(int id);

private:
    int Fail(int number, const std::string& message);
    ValueId Keep(const Value& value);

    std::function<bool()> m_cancelled;
    size_t m_maxSize = kMaxSize;
    std::map<ScriptId, std::unique_ptr<Script>> m_scripts;
    std::map<ValueId, std::unique_ptr<Value>> m_values;
    int m_nextId = 1;
    int m_errorNumber = 0;
    std::string m_errorMessage;
};

}  // namespace scriptcomponent

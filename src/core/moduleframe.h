// The shared frame of the command modules: object tables, argument readers and result makers,
// so that each command is a few lines.
//
//   qelVariant Unzip(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
//       auto zipper = argc == 3 ? g_zippers.Find(ArgInt(argv[0])) : nullptr;
//       if (!zipper) return qelVariantNewInt(0);
//       return NewBool(zipper->Unzip(ArgString(argv[1]), ArgString(argv[2])));
//   }
#pragma once

#include "core/module.h"
#include "core/variant.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// ---- The module record ----
// A built-in module is one table of command rows, in registration order, and what it must do at
// start and at shut-down beyond registering and clearing its commands. The frame gives its record:
//
//   constexpr CommandRow kCommands[] = {
//       {"qel.Zip.create", Create},
//       {"qel.Zip.zip", ZipFolder},
//   };
//   void Stop() { g_zippers.Clear(); }
//
//   module_t* qelZip::GetModule() { return ModuleFrame<kCommands, NoStart, Stop>::Get(); }

// One command: its name (written here once) and its function, called through proxy.
struct CommandRow {
    const char* name;
    command_fn command;
    proxy_fn proxy = ProxyCallback;
};

// Registers every row of the table, in its order, into a module whose commands are cleared first
// (a second start without a shut-down registers each command once).
void RegisterCommandRows(module_t& module, const CommandRow* rows, size_t count);

// The hooks of a module with nothing to do at start or at shut-down.
inline bool NoStart() { return true; }
inline void NoStop() {}

// The record of the module whose commands are kCommands. Start runs after the commands are
// registered (false fails the module's start); Stop runs at shut-down before they are cleared.
// The record is filled again after a shut-down, so that the module can start again.
template <const auto& kCommands, bool (*Start)() = NoStart, void (*Stop)() = NoStop>
class ModuleFrame {
public:
    static module_t* Get() {
        if (!s_module.Initialise) s_module = {Initialise, Shutdown, nullptr, 0};
        return &s_module;
    }

private:
    static bool Initialise() {
        RegisterCommandRows(s_module, std::data(kCommands), std::size(kCommands));
        return Start();
    }
    static void Shutdown() {
        Stop();
        ModuleClear(s_module);
    }
    static inline module_t s_module{};
};

// ---- Constant answers ----
// The commands that answer a constant whatever their arguments and touch nothing: the families
// of players and devices this platform does not have, and single commands of that kind.
namespace answer {
qelVariant MinusOne(const vorn4CallInfo_t*, int, qelVariant*);
qelVariant Zero(const vorn4CallInfo_t*, int, qelVariant*);
qelVariant False(const vorn4CallInfo_t*, int, qelVariant*);
qelVariant True(const vorn4CallInfo_t*, int, qelVariant*);
qelVariant EmptyText(const vorn4CallInfo_t*, int, qelVariant*);
qelVariant EmptyArray(const vorn4CallInfo_t*, int, qelVariant*);
}  // namespace answer

// One family of module objects: ids from 0 in the order of the creates, never reused; look-ups
// never insert. One lock per table; an object is found under it and used outside it.
template <class T>
class ObjectTable {
public:
    int Add(std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int id = m_nextId++;
        m_objects.emplace(id, std::move(object));
        return id;
    }
    // Takes the next id without entering an object (for objects that need their id to be made).
    int NextId() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nextId++;
    }
    void Insert(int id, std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects[id] = std::move(object);
    }
    std::shared_ptr<T> Find(int id) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(id);
        return it == m_objects.end() ? nullptr : it->second;
    }
    // The object named by the first argument of a call that has exactly count arguments (at least
    // the id), none of whose texts at the places given holds a NUL; null for anything else.
    //   auto zipper = g_zippers.FromFirstArg(argc, 3, argv, {1, 2});
    std::shared_ptr<T> FromFirstArg(int argc, int count, qelVariant* argv, std::initializer_list<int> texts = {}) const;
    bool Remove(int id) {
        std::shared_ptr<T> released;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(id);
        if (it == m_objects.end()) return false;
        released = std::move(it->second);
        m_objects.erase(it);
        return true;
    }
    // Every object, in id order, for work outside the lock.
    std::vector<std::pair<int, std::shared_ptr<T>>> Snapshot() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_objects.begin(), m_objects.end()};
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_objects.size();
    }
    // Empties the table (module shut-down); the counter goes on, so ids are never reused.
    void Clear() {
        std::map<int, std::shared_ptr<T>> released;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            released.swap(m_objects);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<T>> m_objects;
    int m_nextId = 0;
};

// Argument readers, by the conversions of the variant functions. A null argument or text that
// is not valid UTF-8 reads as the empty string.
inline int ArgInt(qelVariant v) { return qelVariantGetInt(v); }
inline bool ArgBool(qelVariant v) { return qelVariantGetBoolean(v); }
inline double ArgDouble(qelVariant v) { return qelVariantGetDouble(v); }
inline std::string ArgUtf8(qelVariant v) {
    const char* text = qelVariantGetString(v);
    return text ? text : "";
}
// The same text read where it stands, without a copy: valid while the command runs, for a command
// that only reads it.
inline const char* ArgView(qelVariant v) {
    const char* text = qelVariantGetString(v);
    return text ? text : "";
}
inline wxString ArgString(qelVariant v) {
    const char* text = qelVariantGetString(v);
    return text ? wxString::FromUTF8(text) : wxString();
}
// True for a string argument that holds a NUL byte ("\u0000" in the call). The readers above end
// such a text at the NUL, so it must never reach an argument vector, a file path or a shell,
// where it would name another program, file or command: a command refuses it with its neutral
// result.
//
//   if (argc != 2 || ArgHoldsNul(argv[1])) return NewInt(0);
bool ArgHoldsNul(qelVariant v);
// True when one of the arguments at the given places holds a NUL (after the count is checked):
//   auto fs = argc == 3 && !ArgsHoldNul(argv, {1, 2}) ? g_table.Find(ArgInt(argv[0])) : nullptr;
bool ArgsHoldNul(qelVariant* argv, std::initializer_list<int> places);
// The elements of an array argument read as strings (empty for anything but an array).
std::vector<wxString> ArgStringArray(qelVariant v);

// Result makers.
inline qelVariant NewInt(int value) { return qelVariantNewInt(value); }
inline qelVariant NewBool(bool value) { return qelVariantNewBoolean(value ? 1 : 0); }
inline qelVariant NewDouble(double value) { return qelVariantNewDouble(value); }
inline qelVariant NewString(const wxString& value) { return qelVariantNewString(value.utf8_str()); }
inline qelVariant NewString(const std::string& utf8) { return qelVariantNewString(utf8.c_str()); }
// A long text is taken over, not copied.
inline qelVariant NewString(std::string&& utf8) { return qelVariantTakeString(std::move(utf8)); }
inline qelVariant NewString(const char* utf8) { return qelVariantNewString(utf8 ? utf8 : ""); }
qelVariant NewStringArray(const std::vector<wxString>& values);
qelVariant NewStringArray(const wxArrayString& values);

// The JSON text of event data: "{ }" and { "result": value }.
std::string EmptyEventData();
// Takes ownership of value.
std::string ResultEventData(qelVariant value);
// Takes ownership of object and returns its JSON text.
std::string TakeJson(qelVariant object);

template <class T>
std::shared_ptr<T> ObjectTable<T>::FromFirstArg(int argc, int count, qelVariant* argv, std::initializer_list<int> texts) const {
    if (argc != count || count < 1 || !argv || ArgsHoldNul(argv, texts)) return nullptr;
    return Find(ArgInt(argv[0]));
}

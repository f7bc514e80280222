// The pieces of the loader-movie build, shared by the tool and its tests: the registered
// command names, their mapping to wrapper classes, and the movie itself.
#pragma once

#include <string>
#include <vector>

namespace loaderbuild {

struct WrapperClass {
    std::string name;                   // "qelZip"
    std::string prefix;                 // "qel.Zip.", empty for a class without an object
    std::string base;                   // "InternalBase" or the class it extends
    std::vector<std::string> commands;  // full names, in registration order
};

struct ClassTable {
    std::vector<WrapperClass> classes;  // parents before their children
};

// The names the built-in modules register, in the runtime's order, each once.
std::vector<std::string> RegisteredCommands();

// Reads the class table ("prefix class" or "extends class base" a line, "#" comments) and maps
// each name to the class of its longest prefix. False when a name's prefix has no class (or the
// table is malformed), with the reason.
bool MapCommands(const std::string& tableText, const std::vector<std::string>& names, ClassTable& table,
                 std::string& error);

// The assembly lines that define the classes (they stand in for "; @classes").
std::string ClassSource(const ClassTable& table);

// The source with the class lines in place of "; @classes"; empty when the line is missing.
std::string FullSource(const std::string& source, const ClassTable& table);

// The stand-in plug-in's script carried in the movie's binary tag.
extern const char kStandInScript[];

// The whole movie: CWS, version 8, 550 x 400, 12 fps, three frames.
bool BuildMovie(const std::string& source, const ClassTable& table, std::vector<unsigned char>& movie, std::string& error);

}  // namespace loaderbuild
